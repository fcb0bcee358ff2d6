#include "servoctl.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

void printLine(std::FILE* stream, const QString& line) {
    std::fputs(line.toLocal8Bit().constData(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("servoctl"));
    QCoreApplication::setOrganizationName(QStringLiteral("servoprog"));
    QCoreApplication::setApplicationVersion(QStringLiteral("0.1"));

    servoprog::ServoctlEnvironment environment;
    environment.out = [](const QString& line) { printLine(stdout, line); };
    environment.err = [](const QString& line) { printLine(stderr, line); };
    return servoprog::runServoctl(QCoreApplication::arguments().mid(1), environment);
}
