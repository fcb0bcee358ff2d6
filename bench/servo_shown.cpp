// How soon the servo is shown: from exec of servoprog with a simulated adapter whose replies
// take 2 ms (a servo in it from the start) to the first frame painted after the servo's name
// reached the window. Measured under X, on an Xvfb server of its own, as a user sees it, and
// offscreen for reference; rounds alternate. Goal: 150 ms under X.

#include "benchtable.h"
#include "windowrun.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace servoprog::bench;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Table table(QCoreApplication::arguments());
    QTemporaryDir dir;
    // Settings and backups of the run's own, not the user's.
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toLocal8Bit());
    const QString scenario = dir.filePath(QStringLiteral("servo.json"));
    QFile file(scenario);
    if (!file.open(QIODevice::WriteOnly) || file.write(R"({"latency_ms": 2})") < 0) {
        std::fprintf(stderr, "can't write the scenario\n");
        return 1;
    }
    file.close();
    setenv("SERVOPROG_REPORT_SERVO_SHOWN", "1", 1);

    const XServer x;
    if (x.display().empty()) {
        std::fprintf(stderr, "can't start Xvfb\n");
        return 1;
    }
    std::vector<double> underX;
    std::vector<double> offscreen;
    for (int round = 0; round < 7; ++round) {
        const QByteArray path = scenario.toLocal8Bit();
        const std::vector<const char*> args = {"--simulate", path.constData()};
        const double shown =
            runWindow(SERVOPROG_PATH, args, "servo-shown-ns", "xcb", x.display()).ms;
        const double reference = runWindow(SERVOPROG_PATH, args, "servo-shown-ns", "offscreen").ms;
        if (shown < 0 || reference < 0) {
            std::fprintf(stderr, "servoprog did not report the servo shown\n");
            return 1;
        }
        underX.push_back(shown);
        offscreen.push_back(reference);
    }
    table.add(QStringLiteral("exec to the servo's identity shown, under X (ms)"), underX, 150,
              QStringLiteral("ms"));
    table.add(QStringLiteral("exec to the servo's identity shown, offscreen (ms, for reference)"),
              offscreen, 0, QStringLiteral("ms"));
    return table.finish(QStringLiteral("servo_shown"));
}
