// An idle window: servoprog with a simulated servo, polling it every 300 ms, measured from
// outside for a minute. CPU share of one core, wake-ups per second counted as the context
// switches of all its threads, and how much its --trace grows while nothing but polls happen
// (the simulator answers at once, as fast as a trace can fill).

#include "benchtable.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace servoprog::bench;

namespace {

/// utime + stime of the process, in clock ticks.
long long cpuTicks(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // The command name may hold spaces: fields are counted after its closing parenthesis.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.value(11).toLongLong() + fields.value(12).toLongLong();
}

/// Context switches of every thread of the process.
long long switches(pid_t pid) {
    long long total = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(tasks.filePath(task) + QStringLiteral("/status"));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.contains("ctxt_switches:"))
                total += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
    }
    return total;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Table table(QCoreApplication::arguments());
    const int seconds = qEnvironmentVariableIsSet("SERVOPROG_IDLE_SECONDS")
                            ? qEnvironmentVariableIntValue("SERVOPROG_IDLE_SECONDS")
                            : 60;
    if (!getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    QTemporaryDir dir;
    const QString tracePath = dir.filePath(QStringLiteral("idle.trace"));
    QByteArray traceArgument = QFile::encodeName(tracePath);
    char* argvChild[] = {const_cast<char*>(SERVOPROG_PATH), const_cast<char*>("--simulate"),
                         const_cast<char*>("--trace"), traceArgument.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, SERVOPROG_PATH, &actions, nullptr, argvChild, environ) != 0) {
        std::fprintf(stderr, "can't start servoprog\n");
        return 1;
    }
    posix_spawn_file_actions_destroy(&actions);
    QThread::sleep(2); // past the start and the servo's arrival
    const long long cpuBefore = cpuTicks(pid);
    const long long switchesBefore = switches(pid);
    const qint64 traceBefore = QFileInfo(tracePath).size();
    QThread::sleep(static_cast<unsigned long>(seconds));
    const long long cpuAfter = cpuTicks(pid);
    const long long switchesAfter = switches(pid);
    const qint64 traceAfter = QFileInfo(tracePath).size();
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    if (cpuBefore < 0 || cpuAfter < 0) {
        std::fprintf(stderr, "servoprog ended early\n");
        return 1;
    }
    const double cpuPercent =
        double(cpuAfter - cpuBefore) / double(sysconf(_SC_CLK_TCK)) / seconds * 100.0;
    const double wakeups = double(switchesAfter - switchesBefore) / seconds;
    table.add(QStringLiteral("idle CPU, polling a simulated servo (% of a core)"), {cpuPercent},
              0.1, QStringLiteral("%"));
    // The poll itself wakes the I/O thread about 3.3 times a second.
    table.add(QStringLiteral("idle wake-ups per second, all threads"), {wakeups}, 10.0,
              QStringLiteral("1/s"));
    // Written whole, a minute of polls is some 53 KB; counted, a line a minute.
    const double traceBytesPerMinute = double(traceAfter - traceBefore) * 60.0 / seconds;
    table.add(QStringLiteral("idle --trace growth per minute (bytes)"), {traceBytesPerMinute},
              4096.0, QStringLiteral("B/min"));
    return table.finish(QStringLiteral("idle"));
}
