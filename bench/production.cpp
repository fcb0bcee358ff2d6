// A production run against the simulator at 2 ms per reply: units per minute with one adapter
// and with four, and one adapter's time against its floor, what its exchanges must take at the
// least (every request's reply latency and every pause the protocol mandates) with the poll's
// own pace: a lane sleeps between two polls, so each poll that notices a servo come and go, or
// finds nothing new while the simulated operator takes the servo out, stands for one poll
// interval. Rounds alternate one and four adapters.

#include "benchtable.h"

#include "parameterfile.h"
#include "productionrun.h"
#include "scenario.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

using namespace servoprog;
using namespace servoprog::bench;

namespace {

constexpr int LatencyMs = 2;
constexpr int ServosPerAdapter = 5;

struct Outcome {
    double msPerUnit = 0;
    double floorMsPerUnit = 0;
    int failed = 0;
};

Scenario adapterScenario(int index) {
    Scenario s;
    s.latencyMs = LatencyMs;
    s.serial = "SIM" + std::to_string(index + 1);
    s.devicePath = "simulator:" + std::to_string(index + 1);
    std::vector<Scenario::QueuedServo> queue;
    for (int i = 0; i < ServosPerAdapter; ++i) {
        Scenario::QueuedServo servo;
        const std::string name = "U" + std::to_string(index) + "N" + std::to_string(i);
        servo.block = Scenario::defaultBlock(name, 2023, 3, 1 + i);
        servo.factory = servo.block;
        queue.push_back(servo);
    }
    s.servos = queue;
    return s;
}

std::optional<Outcome> runOnce(const ProductionJob& job, int adapters) {
    std::vector<ProductionRun::Adapter> lanes;
    for (int i = 0; i < adapters; ++i) {
        ProductionRun::Adapter a;
        a.devices.simulate = true;
        a.devices.scenario = adapterScenario(i);
        a.name = QStringLiteral("simulator:%1").arg(i + 1);
        lanes.push_back(a);
    }
    ProductionRun run(job, lanes);
    const int units = adapters * ServosPerAdapter;
    run.setCount(units);
    QEventLoop loop;
    QObject::connect(&run, &ProductionRun::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    QString error;
    QElapsedTimer clock;
    clock.start();
    if (!run.start(&error)) {
        std::fprintf(stderr, "can't start the run: %s\n", qPrintable(error));
        return std::nullopt;
    }
    loop.exec();
    const double elapsed = double(clock.nsecsElapsed()) / 1e6;
    if (run.summary().units < units) {
        std::fprintf(stderr, "the run ended after %d of %d units\n", run.summary().units, units);
        return std::nullopt;
    }
    Outcome o;
    o.msPerUnit = elapsed / units;
    // The lanes run side by side: one lane's share of the floor is the floor of the run.
    const double polls = double(run.pollsSent());
    const double floor = polls * double(run.pollInterval().count()) +
                         (double(run.requestsSent()) - polls) * LatencyMs +
                         double(run.paused().count());
    o.floorMsPerUnit = floor / units;
    o.failed = run.summary().failed;
    if (qEnvironmentVariableIsSet("SERVOPROG_BENCH_DETAIL"))
        std::fprintf(stderr, "%d adapters: %.1f ms, %llu requests (%llu polls), %lld ms paused\n",
                     adapters, elapsed, static_cast<unsigned long long>(run.requestsSent()),
                     static_cast<unsigned long long>(run.pollsSent()),
                     static_cast<long long>(run.paused().count()));
    return o;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Table table(QCoreApplication::arguments());
    QTemporaryDir home;
    // Every unit keeps a backup: never in the user's own folder.
    qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());

    ServoParams profile{};
    const Scenario::Block def = Scenario::defaultBlock("PROFILE", 2023, 1, 1);
    std::copy(def.begin(), def.end(), profile.begin());
    profile[4] = 120; // the angle and its copy
    profile[5] = 120;
    ProductionJob job;
    job.profile = profile;

    std::vector<double> oneVsFloor;
    std::vector<double> fourVsOne;
    std::vector<double> perMinuteOne;
    std::vector<double> perMinuteFour;
    for (int round = 0; round < 3; ++round) {
        const std::optional<Outcome> one = runOnce(job, 1);
        const std::optional<Outcome> four = runOnce(job, 4);
        if (!one || !four)
            return 1;
        if (one->failed || four->failed) {
            std::fprintf(stderr, "units failed in a clean run\n");
            return 1;
        }
        oneVsFloor.push_back(one->msPerUnit / one->floorMsPerUnit);
        fourVsOne.push_back(four->msPerUnit / one->msPerUnit);
        perMinuteOne.push_back(60000.0 / one->msPerUnit);
        perMinuteFour.push_back(60000.0 / four->msPerUnit);
    }
    table.add(QStringLiteral("production, 1 adapter: time per unit / its floor"), oneVsFloor, 1.05,
              QStringLiteral("ratio"));
    // Four adapters must give 3.5 times the units per minute: a quarter bench's time per unit
    // at most 1/3.5 of one adapter's.
    table.add(QStringLiteral("production, 4 adapters: time per unit / 1 adapter's"), fourVsOne,
              1.0 / 3.5, QStringLiteral("ratio"));
    table.add(QStringLiteral("production, 1 adapter: units per minute"), perMinuteOne, 0,
              QStringLiteral("units/min"));
    table.add(QStringLiteral("production, 4 adapters: units per minute"), perMinuteFour, 0,
              QStringLiteral("units/min"));
    return table.finish(QStringLiteral("production"));
}
