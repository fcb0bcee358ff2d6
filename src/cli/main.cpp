/*
 * Starts servoctl. It blocks termination signals before the Qt application exists, fills a
 * ServoctlEnvironment with the process's standard streams and terminal checks, turns each argument
 * into a file name, and hands them to runServoctl. A signal received during the command replaces
 * the command's own status with the signal's exit status.
 */
#include "safefile.h"
#include "servoctl.h"
#include "terminationsignals.h"

#include <QCoreApplication>

#include <cstdio>

#include <unistd.h>

namespace {

// Each line is flushed at once, so lines on standard output and standard error keep their order
// when both reach one terminal.
void printLine(std::FILE* stream, const QString& line) {
    std::fputs(line.toLocal8Bit().constData(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

} // namespace

int main(int argc, char** argv) {
    // Before anything else: a Ctrl+C must end the command at a safe point, not mid-exchange.
    servoprog::TerminationSignals::block();
    QCoreApplication app(argc, argv);
    servoprog::TerminationSignals termination;
    QCoreApplication::setApplicationName(QStringLiteral("servoctl"));
    QCoreApplication::setOrganizationName(QStringLiteral("servoprog"));
    QCoreApplication::setApplicationVersion(QStringLiteral("0.1"));

    servoprog::ServoctlEnvironment environment;
    environment.signalReceived = [&termination] { return termination.received(); };
    environment.progress = [](const QString& text) {
        std::fputs(text.toLocal8Bit().constData(), stderr);
        std::fflush(stderr);
    };
    // Interactive only when both are terminals: the question goes out on standard error and the
    // answer is read from standard input.
    environment.interactive = [] { return isatty(STDIN_FILENO) && isatty(STDERR_FILENO); };
    environment.readInput = [](qint64 limit) {
        QByteArray bytes;
        char buffer[4096];
        std::size_t n = 0;
        // Stops once more than limit bytes are held, so it can overshoot by up to one buffer. With
        // limit 95 and a first read of 4096 bytes, the loop ends at 4096 and the caller's size >
        // limit test reports the stream as too large.
        while (bytes.size() <= limit && (n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0)
            bytes.append(buffer, static_cast<qsizetype>(n));
        return bytes;
    };
    // True only when every byte was written and the flush succeeded.
    environment.writeOutput = [](const QByteArray& bytes) {
        return std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout) ==
                   std::size_t(bytes.size()) &&
               std::fflush(stdout) == 0;
    };
    // Empty on end of input or a read error. A line longer than 255 characters yields only its
    // first part.
    environment.readAnswer = [] {
        char line[256] = {};
        return std::fgets(line, sizeof line, stdin) ? QString::fromLocal8Bit(line) : QString();
    };
    environment.out = [](const QString& line) { printLine(stdout, line); };
    environment.err = [](const QString& line) { printLine(stderr, line); };
    // Names are used exactly as given: one that can't be carried through unchanged would make
    // the command read or write some other file.
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        QString argument;
        QString error;
        // The first argument that can't be carried through ends the program with usage status,
        // before any command runs.
        if (!servoprog::fileNameFromArgument(QByteArray(argv[i]), &argument, &error)) {
            environment.err(QStringLiteral("servoctl: ") + error);
            return servoprog::ExitUsage;
        }
        arguments << argument;
    }
    const int status = servoprog::runServoctl(arguments, environment);
    // received() is the signal's number, and nonzero only when one arrived.
    if (const int signal = termination.received())
        return servoprog::TerminationSignals::exitStatus(signal);
    return status;
}
