// A production soak: 1000 servos on four simulated adapters with no reply latency, many of them
// pulled at a random moment of their unit (after a random number of requests), with presence
// glitches (an answer with status 2) scattered over each adapter's polls. Every servo must be
// one unit in the record, exactly once (a servo pulled before its identity read could end is a
// unit without a name, or, gone before the lane looked, none), and the process's resident
// memory must stay flat: what it holds after the first 200 units is what it holds after the
// last.

#include "benchtable.h"

#include "productionrun.h"
#include "scenario.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <map>
#include <set>

using namespace servoprog;
using namespace servoprog::bench;

namespace {

constexpr int Adapters = 4;
constexpr int ServosPerAdapter = 250;
constexpr int Units = Adapters * ServosPerAdapter;

/// Resident set size in KiB, from /proc; 0 where there is none.
double residentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble();
    return 0;
}

/// The n-th servo of adapter a: a name and a date of its own, so the record tells them apart.
QString servoKey(int a, int n) {
    return QStringLiteral("S%1N%2|2023/%3/%4").arg(a).arg(n).arg(1 + n / 28).arg(1 + n % 28);
}

/// quickPulls gets the servos pulled before their identity read can end (the poll that finds
/// them, a glitch before it, and the first half of the block): the only ones whose unit may
/// have no name, or that may come and go between two looks of the lane and be no unit at all
/// (nothing was done to them).
Scenario adapterScenario(int a, QRandomGenerator& random, std::set<QString>& quickPulls) {
    Scenario s;
    s.serial = "SIM" + std::to_string(a + 1);
    s.devicePath = "simulator:" + std::to_string(a + 1);
    std::vector<Scenario::QueuedServo> queue;
    for (int n = 0; n < ServosPerAdapter; ++n) {
        Scenario::QueuedServo servo;
        const std::string name = "S" + std::to_string(a) + "N" + std::to_string(n);
        servo.block = Scenario::defaultBlock(name, 2023, 1 + n / 28, 1 + n % 28);
        servo.factory = servo.block;
        // A third are pulled somewhere between the poll that finds them and the read-back.
        if (random.bounded(3) == 0) {
            servo.removal = Scenario::Removal::AfterReports;
            servo.removeAfter = 1 + random.bounded(10);
            if (servo.removeAfter <= 3)
                quickPulls.insert(QStringLiteral("%1|").arg(a) + servoKey(a, n));
        } else {
            // Longer than the protocol's pauses inside a unit: pulled once it is done.
            servo.removal = Scenario::Removal::WhenIdle;
            servo.removeAfter = 60;
        }
        queue.push_back(servo);
    }
    s.servos = queue;
    // Glitches: some presence answers come back with status 2.
    for (int g = 0; g < 40; ++g) {
        ScenarioFault fault;
        fault.command = 138;
        fault.nth = 1 + g * 97 + random.bounded(90);
        fault.effect = FaultEffect::Status2;
        s.faults.push_back(fault);
    }
    return s;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Table table(QCoreApplication::arguments());
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());

    ProductionJob job;
    const Scenario::Block def = Scenario::defaultBlock("PROFILE", 2023, 1, 1);
    std::copy(def.begin(), def.end(), job.profile.begin());
    job.profile[4] = 120; // the angle and its copy
    job.profile[5] = 120;

    QRandomGenerator random(0x50A1Cu);
    std::set<QString> quickPulls;
    std::vector<ProductionRun::Adapter> lanes;
    for (int a = 0; a < Adapters; ++a) {
        ProductionRun::Adapter adapter;
        adapter.devices.simulate = true;
        adapter.devices.scenario = adapterScenario(a, random, quickPulls);
        adapter.name = QString::fromStdString(adapter.devices.scenario->devicePath);
        lanes.push_back(adapter);
    }
    ProductionRun run(job, lanes);
    run.setPollInterval(std::chrono::milliseconds(5));
    run.setEndWhenScenarioPlayedOut(true);
    QString error;
    if (!run.setRecord(home.filePath(QStringLiteral("soak.csv")), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    std::map<QString, int> seen;
    int anonymous = 0;
    double rssEarly = 0;
    QEventLoop loop;
    QObject::connect(&run, &ProductionRun::unitFinished, &loop, [&](int lane, const UnitRecord& r) {
        const QString name = QString::fromStdString(trimmedText(r.servoName));
        if (name.isEmpty())
            ++anonymous; // pulled during its identity read
        else
            ++seen[QStringLiteral("%1|%2|%3").arg(lane).arg(name, QString::fromStdString(r.made))];
        if (run.summary().units == 200)
            rssEarly = residentKiB();
    });
    QObject::connect(&run, &ProductionRun::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    if (!run.start(&error)) {
        std::fprintf(stderr, "can't start the run: %s\n", qPrintable(error));
        return 1;
    }
    loop.exec();
    const double rssLate = residentKiB();

    // Every servo of every queue once; a servo pulled during its identity read is a unit with
    // no name, so the named ones plus those make up the rest.
    int doubled = 0;
    int named = 0;
    int lost = 0;
    for (int a = 0; a < Adapters; ++a)
        for (int n = 0; n < ServosPerAdapter; ++n) {
            const QString key = QStringLiteral("%1|").arg(a) + servoKey(a, n);
            const auto it = seen.find(key);
            if (it == seen.end()) {
                lost += quickPulls.count(key) == 0;
                continue;
            }
            ++named;
            doubled += it->second - 1;
        }
    const int strays = static_cast<int>(seen.size()) - named;
    const int units = run.summary().units;
    QFile csv(home.filePath(QStringLiteral("soak.csv")));
    const int lines = csv.open(QIODevice::ReadOnly) ? csv.readAll().count('\n') - 1 : -1;
    std::fprintf(stderr,
                 "soak: %d units in %.1f s, %d named, %d without a name, %d doubled, %d lost, "
                 "%d under another's name, %d record lines; RSS %.0f KiB after 200, %.0f KiB "
                 "after %d; %d servos pulled before their identity read could end\n",
                 units, double(clock.elapsed()) / 1000.0, named, anonymous, doubled, lost, strays,
                 lines, rssEarly, rssLate, units, static_cast<int>(quickPulls.size()));

    table.add(QStringLiteral("soak, 1000 servos on 4 adapters: servos lost or doubled"),
              {double(lost + doubled + strays)}, 0, QStringLiteral("servos"));
    table.add(QStringLiteral("soak: record lines / units"), {units ? double(lines) / units : 0.0},
              1.0, QStringLiteral("ratio"));
    // Flat: at most 10 % more resident memory after the last unit than after the 200th.
    table.add(QStringLiteral("soak: RSS after 1000 units / after 200"),
              {rssEarly > 0 ? rssLate / rssEarly : 0.0}, 1.10, QStringLiteral("ratio"));
    // Units the lanes never started are servos that came and went between two of their looks.
    const bool exact = lost == 0 && doubled == 0 && strays == 0 && lines == units &&
                       units == named + anonymous &&
                       Units - named <= static_cast<int>(quickPulls.size());
    const int status = table.finish(QStringLiteral("soak"));
    return exact ? status : 1;
}
