// What our own code adds to the time the adapter takes. Each operation runs against the
// simulated adapter at 2 ms latency and, alternately in the same run, a stand-in that only
// sleeps: 2 ms for every exchange the operation made and every fixed pause of the protocol
// (the 25 ms before each memory chunk, the 5 ms after entering the boot loader), whole even
// where our own work was done during one. Their ratio is the overhead. At latency 0 the time per
// exchange is our own cost, with and without the trace that writes every report to disk.
//
// Rows: figure, median, worst, goal, ratio (median / goal), met. --json FILE writes the rounds.

#include "aescipher.h"
#include "benchfirmware.h"
#include "benchtable.h"
#include "firmwaresave.h"
#include "reporttrace.h"
#include "servosession.h"
#include "simcontroller.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>

using namespace servoprog;
using namespace servoprog::bench;

namespace {

enum class Operation { Read, Write, Default, Update };

struct Questions : UpdateQuestions {
    QString file;
    std::string firmwareFile() override { return file.toStdString(); }
    bool confirmModel(const std::string&) override { return true; }
};

struct Measured {
    double seconds = 0;
    qint64 exchanges = 0;
    /// The pauses as slept, and as the protocol has them (a pause started early, while a
    /// backup was stored, is slept only in part).
    std::vector<std::chrono::milliseconds> pauses;
    std::chrono::milliseconds protocolPauses{0};
    bool succeeded = false;
};

/// One operation on a fresh simulator with an identified servo; only the operation is timed.
Measured runOperation(Operation op, int latencyMs, const QString& firmware,
                      const QString& tracePath = QString()) {
    Scenario scenario;
    scenario.latencyMs = latencyMs;
    SimController sim(scenario);
    ReportTrace trace;
    if (!tracePath.isEmpty()) {
        std::string error;
        trace.open(tracePath.toStdString(), &error);
        sim.setTrace(&trace);
    }
    ServoSession session(&sim, ToolSettings());
    Questions questions;
    questions.file = firmware;
    session.setQuestions(&questions);
    Measured m;
    session.exchange().setSleeper([&m](std::chrono::milliseconds d) {
        m.pauses.push_back(d);
        QThread::msleep(static_cast<unsigned long>(d.count()));
    });
    QString last;
    QObject::connect(&session, &ServoSession::statusLine,
                     [&last](const QString& text) { last = text; });
    session.start();
    QCoreApplication::processEvents();
    session.pollPresence();
    m.pauses.clear();
    const qint64 before = sim.adapter().requestCount();
    const std::chrono::milliseconds pausedBefore = session.exchange().paused();
    QElapsedTimer clock;
    clock.start();
    switch (op) {
    case Operation::Read:
        session.readParameters();
        break;
    case Operation::Write:
        session.writeParameters(decodeSettings(sim.adapter().servoMemory()));
        break;
    case Operation::Default:
        session.restoreDefaults();
        break;
    case Operation::Update:
        session.updateFirmware();
        break;
    }
    m.seconds = double(clock.nsecsElapsed()) / 1e9;
    m.exchanges = sim.adapter().requestCount() - before;
    m.protocolPauses = session.exchange().paused() - pausedBefore;
    m.succeeded = last.startsWith(QStringLiteral("Success"));
    sim.setTrace(nullptr);
    return m;
}

/// The same waits, and nothing else: every pause whole, as the protocol has it.
double standIn(const Measured& m, int latencyMs) {
    QElapsedTimer clock;
    clock.start();
    for (qint64 i = 0; i < m.exchanges; ++i)
        QThread::msleep(static_cast<unsigned long>(latencyMs));
    std::chrono::milliseconds slept{0};
    for (auto pause : m.pauses) {
        QThread::msleep(static_cast<unsigned long>(pause.count()));
        slept += pause;
    }
    if (m.protocolPauses > slept)
        QThread::msleep(static_cast<unsigned long>((m.protocolPauses - slept).count()));
    return double(clock.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Table table(QCoreApplication::arguments());
    QTemporaryDir dir;

    std::map<int, QString> firmware;
    for (int kb : {16, 32, 64}) {
        const QString path = dir.filePath(QStringLiteral("fw%1k.sfw").arg(kb));
        AesCipher aes;
        QString error;
        if (!makeFirmwareFile(aes, firmwareText(kb * 1024), path, ToolSettings(), &error)) {
            std::fprintf(stderr, "can't make the firmware file: %s\n", qPrintable(error));
            return 1;
        }
        firmware[kb] = path;
    }

    struct Case {
        QString name;
        Operation op;
        QString firmware;
        int rounds;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("READ"), Operation::Read, QString(), 5},
        {QStringLiteral("WRITE"), Operation::Write, QString(), 5},
        {QStringLiteral("DEFAULT"), Operation::Default, QString(), 5},
        {QStringLiteral("firmware update 16 KB"), Operation::Update, firmware[16], 3},
        {QStringLiteral("firmware update 32 KB"), Operation::Update, firmware[32], 3},
        {QStringLiteral("firmware update 64 KB"), Operation::Update, firmware[64], 3},
    };
    constexpr int Latency = 2;
    for (const Case& c : cases) {
        std::vector<double> ratios;
        for (int round = 0; round < c.rounds; ++round) {
            // Alternating, so a noisy moment hits both sides alike.
            const Measured m = runOperation(c.op, Latency, c.firmware);
            if (!m.succeeded) {
                std::fprintf(stderr, "%s did not succeed\n", qPrintable(c.name));
                return 1;
            }
            ratios.push_back(m.seconds / standIn(m, Latency));
        }
        table.add(c.name + QStringLiteral(", time / bare waits at 2 ms latency"), ratios, 1.01,
                  QStringLiteral("x"));
    }

    // Our own cost per exchange: no latency, no pauses worth speaking of but the protocol's.
    std::vector<double> perSize;
    for (const bool traced : {false, true}) {
        for (int kb : {16, 32, 64}) {
            std::vector<double> perExchange;
            for (int round = 0; round < 3; ++round) {
                const Measured m =
                    runOperation(Operation::Update, 0, firmware[kb],
                                 traced ? dir.filePath(QStringLiteral("trace.txt")) : QString());
                double pauses = 0;
                for (auto p : m.pauses)
                    pauses += double(p.count()) / 1000.0;
                perExchange.push_back((m.seconds - pauses) / double(m.exchanges) * 1e6);
            }
            const QString name = QStringLiteral("own cost per exchange, update %1 KB%2 (us)")
                                     .arg(kb)
                                     .arg(traced ? QStringLiteral(", --trace") : QString());
            table.add(name, perExchange, 10.0, QStringLiteral("us"));
            if (!traced)
                perSize.push_back(median(perExchange));
        }
    }
    // Linear growth: the cost of one exchange doesn't depend on the image's size.
    table.add(QStringLiteral("cost per exchange 64 KB / 16 KB (linear: about 1)"),
              {perSize[2] / perSize[0]}, 1.5, QStringLiteral("x"));
    return table.finish(QStringLiteral("exchanges"));
}
