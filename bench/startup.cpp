// Start-up: from exec to the main window's first painted frame, and the peak memory, for
// servoprog with its simulated adapter and for a bare Qt window of the same size, alternately,
// several rounds each; offscreen, and under X on an Xvfb server of the benchmark's own, where
// both also pay for the connection to the display, as a user's do. Goals: at most 2x the bare
// window's time and 1.5x its memory. For reference, the bare window with one line of text: the
// font set-up any text costs.

#include "benchtable.h"
#include "windowrun.h"

#include <QCoreApplication>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace servoprog::bench;

namespace {

struct Rounds {
    std::vector<double> ours;
    std::vector<double> bare;
    std::vector<double> timeRatios;
    std::vector<double> memoryRatios;
    std::vector<double> textRatios;
};

/// One round on platform; false when a program didn't report its first frame.
bool round(Rounds& r, const char* platform, const std::string& display) {
    const WindowRun b = runWindow(BARE_WINDOW_PATH, {}, "first-frame-ns", platform, display);
    const WindowRun t =
        runWindow(BARE_WINDOW_PATH, {"--text"}, "first-frame-ns", platform, display);
    const WindowRun s =
        runWindow(SERVOPROG_PATH, {"--simulate"}, "first-frame-ns", platform, display);
    if (b.ms < 0 || t.ms < 0 || s.ms < 0)
        return false;
    r.ours.push_back(s.ms);
    r.bare.push_back(b.ms);
    r.timeRatios.push_back(s.ms / b.ms);
    r.memoryRatios.push_back(s.peakMb / b.peakMb);
    r.textRatios.push_back(t.ms / b.ms);
    return true;
}

void report(Table& table, const Rounds& r, const QString& where) {
    table.add(
        QStringLiteral("start-up to first frame, servoprog, %1 (ms, for reference)").arg(where),
        r.ours, 0, QStringLiteral("ms"));
    table.add(
        QStringLiteral("start-up to first frame, bare window, %1 (ms, for reference)").arg(where),
        r.bare, 0, QStringLiteral("ms"));
    table.add(
        QStringLiteral("bare window with one line of text / bare, %1 (for reference)").arg(where),
        r.textRatios, 0, QStringLiteral("x"));
    table.add(QStringLiteral("start-up time / bare window's, %1").arg(where), r.timeRatios, 2.0,
              QStringLiteral("x"));
    table.add(QStringLiteral("start-up peak memory / bare window's, %1").arg(where), r.memoryRatios,
              1.5, QStringLiteral("x"));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Table table(QCoreApplication::arguments());
    setenv("SERVOPROG_REPORT_FIRST_FRAME", "1", 1);

    const XServer x;
    if (x.display().empty()) {
        std::fprintf(stderr, "can't start Xvfb\n");
        return 1;
    }
    Rounds offscreen;
    Rounds underX;
    for (int n = 0; n < 7; ++n) {
        if (!round(offscreen, "offscreen", std::string()) || !round(underX, "xcb", x.display())) {
            std::fprintf(stderr, "a program did not report its first frame\n");
            return 1;
        }
    }
    report(table, offscreen, QStringLiteral("offscreen"));
    report(table, underX, QStringLiteral("under X"));
    return table.finish(QStringLiteral("startup"));
}
