// How long the window's event loop is kept from running while the servo works: a 10 ms
// heartbeat timer on the UI thread records the largest interval between its ticks during a
// firmware update, READ, WRITE and DEFAULT against the simulated adapter at 2 ms latency, and
// during READ and plain idle polling with a slow adapter (400 ms latency). The window and its
// session run exactly as the program runs them: the session on its I/O thread.
//
// Rows: figure, median over the rounds, worst round, goal, ratio, met. --json FILE writes the
// rounds.

#include "aescipher.h"
#include "benchfirmware.h"
#include "benchtable.h"
#include "firmwaresave.h"
#include "mainwindow.h"
#include "sessionthread.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace servoprog;
using namespace servoprog::bench;

namespace {

constexpr double GoalMs = 50.0;
constexpr int Rounds = 3;

/// The largest interval between two ticks of a 10 ms timer on the calling thread while it runs.
class Heartbeat {
public:
    Heartbeat() {
        m_timer.setInterval(10);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
    }
    void start() {
        m_longest = 0;
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }
    double stopMs() {
        m_timer.stop();
        m_longest = std::max(m_longest, m_clock.nsecsElapsed() - m_last);
        return double(m_longest) / 1e6;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

QStringList logLines(const MainWindow& window) {
    return window.statusLog->toPlainText().split(QLatin1Char('\n'));
}

/// The program's window and session for one scenario, with the servo identified.
struct Rig {
    Rig(const QString& scenarioJson, QTemporaryDir& dir) {
        const QString scenario = dir.filePath(QStringLiteral("scenario.json"));
        QFile file(scenario);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(scenarioJson.toUtf8());
        file.close();
        options.simulate = true;
        options.scenarioPath = scenario;
        options.settingsPath = dir.filePath(QStringLiteral("none.ini"));
        io = std::make_unique<SessionThread>(
            [this] { return SessionThread::makeParts(options, QString()); });
        window = std::make_unique<MainWindow>(io->session());
        window->show();
        QMetaObject::invokeMethod(io->session(), &ServoSession::start);
    }
    ~Rig() { window.reset(); }

    bool waitForLine(const QString& line, int timeoutMs) {
        return QTest::qWaitFor([&] { return logLines(*window).contains(line); }, timeoutMs);
    }
    /// Clicks and waits for the operation's end, measuring the UI thread all the while.
    double measure(const std::function<void()>& click, int timeoutMs) {
        Heartbeat beat;
        beat.start();
        click();
        if (!QTest::qWaitFor([&] { return !window->operationRunning(); }, timeoutMs))
            std::fprintf(stderr, "an operation did not end within %d ms\n", timeoutMs);
        // The last lines arrive after the session has said it is done.
        QTest::qWait(50);
        return beat.stopMs();
    }

    DeviceOptions options;
    std::unique_ptr<SessionThread> io;
    std::unique_ptr<MainWindow> window;
};

struct Figure {
    QString name;
    std::vector<double> rounds;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    bench::Table table(QApplication::arguments());

    QTemporaryDir dir;
    const QString sfw = dir.filePath(QStringLiteral("fw64k.sfw"));
    {
        AesCipher aes;
        QString error;
        if (!makeFirmwareFile(aes, firmwareText(64 * 1024), sfw, ToolSettings(), &error)) {
            std::fprintf(stderr, "can't make the firmware file: %s\n", qPrintable(error));
            return 1;
        }
    }

    std::vector<Figure> figures = {
        {QStringLiteral("UI gap, firmware update 64 KB, 2 ms latency (ms)"), {}},
        {QStringLiteral("UI gap, READ, 2 ms latency (ms)"), {}},
        {QStringLiteral("UI gap, WRITE, 2 ms latency (ms)"), {}},
        {QStringLiteral("UI gap, DEFAULT, 2 ms latency (ms)"), {}},
        {QStringLiteral("UI gap, READ, 400 ms latency (ms)"), {}},
        {QStringLiteral("UI gap, idle polling, 400 ms latency (ms)"), {}},
    };

    for (int round = 0; round < Rounds; ++round) {
        {
            Rig rig(QStringLiteral(R"({"latency_ms": 2})"), dir);
            if (!rig.waitForLine(QStringLiteral("Servo plug-in!"), 10000)) {
                std::fprintf(stderr, "the simulated servo was not found\n");
                return 1;
            }
            rig.window->runFileDialog = [&sfw](QFileDialog*) { return sfw; };
            figures[1].rounds.push_back(rig.measure([&] { rig.window->onReadClicked(); }, 10000));
            figures[2].rounds.push_back(rig.measure([&] { rig.window->onWriteClicked(); }, 10000));
            figures[3].rounds.push_back(
                rig.measure([&] { rig.window->onDefaultClicked(); }, 10000));
            figures[0].rounds.push_back(
                rig.measure([&] { rig.window->onUpdateClicked(); }, 600000));
            if (!logLines(*rig.window).contains(QStringLiteral("Success Update!"))) {
                std::fprintf(stderr, "the firmware update did not succeed:\n%s\n",
                             qPrintable(logLines(*rig.window).join(QLatin1Char('\n'))));
                return 1;
            }
        }
        {
            Rig rig(QStringLiteral(R"({"latency_ms": 400})"), dir);
            if (!rig.waitForLine(QStringLiteral("Servo plug-in!"), 20000)) {
                std::fprintf(stderr, "the slow simulated servo was not found\n");
                return 1;
            }
            figures[4].rounds.push_back(rig.measure([&] { rig.window->onReadClicked(); }, 20000));
            Heartbeat beat;
            beat.start();
            QTest::qWait(3000); // about five polls of 400 ms each
            figures[5].rounds.push_back(beat.stopMs());
        }
    }

    for (const Figure& f : figures)
        table.add(f.name, f.rounds, GoalMs, QStringLiteral("ms"));
    return table.finish(QStringLiteral("ui_responsiveness"));
}
