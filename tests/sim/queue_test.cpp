// A queue of servos in one simulated adapter on Qt's event loop: steps due while the tool is
// busy, the controller's timer, and the session's poll seeing each servo come and go.
#include "servosession.h"
#include "simrig.h"

#include <QSignalSpy>
#include <QTest>

#include <optional>

using namespace servoprog;
using namespace servoprog::testing;

namespace {

using std::chrono::milliseconds;

const Report Poll = report({4, CmdPollPresence, 0, 0, 4});
const Report ReadFirstChunk = report({4, CmdReadBlock, 0, 0, 59});

using simtest::parseOne;

/// A simulator on the virtual clock from its first moment, its adapter checked out.
struct QueueRig : SimRig {
    explicit QueueRig(const Scenario& scenario) : SimRig(scenario, {}, SimTime::Virtual) {}
    explicit QueueRig(const char* json) : QueueRig(parseOne(json)) {}
    /// The kind the presence request answers: 0 for an empty adapter.
    int polledKind() { return exchange(Poll)[ReplyData]; }
    void pass(int ms) { controller->passTime(milliseconds(ms)); }
    qint64 now() const { return controller->clockMs(); }
};

TEST(SimQueue, ABlockingOperationTakesDueStepsThroughTakePendingNotices) {
    // The read gives up after 400 ms; nothing on the wire looks at the queue meanwhile.
    QueueRig rig(R"({"latency_ms": 1000, "servos": [{"remove_after_ms": 300}]})");
    ASSERT_TRUE(rig.write(Poll));
    Report reply{};
    int got = 0;
    EXPECT_FALSE(
        rig.device->readReport(reply.data(), HidDevice::ReportSize, got, milliseconds(400)));
    EXPECT_EQ(rig.now(), 400);
    EXPECT_TRUE(rig.controller->adapter().servoPresent()) << "nothing has looked yet";
    rig.controller->takePendingNotices();
    EXPECT_FALSE(rig.controller->adapter().servoPresent());
    EXPECT_EQ(rig.controller->queue()[0].removedAtMs, 400);
}

TEST(SimQueue, WithRealTimeTheEventLoopPutsTheServoIn) {
    ensureApp();
    const Scenario s = parseOne(R"({"servos": [{"insert_ms": 30, "remove_after_ms": 20}]})");
    SimController controller(s);
    controller.start();
    EXPECT_FALSE(controller.adapter().servoPresent());
    // No request at all: only the controller's timer can do it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return controller.queuedServoIn() == 0; }, 5000));
    EXPECT_GE(controller.queue()[0].insertedAtMs, 30);
    EXPECT_TRUE(QTest::qWaitFor([&] { return controller.queue()[0].removedAtMs >= 0; }, 5000));
    EXPECT_GE(controller.queue()[0].removedAtMs - controller.queue()[0].insertedAtMs, 20);
    EXPECT_FALSE(controller.adapter().servoPresent());
}

TEST(SimQueue, TheSessionsPresencePollSeesEachServoComeAndGo) {
    ensureApp();
    // Each one is pulled 100 ms after its identity read: the poll alone keeps the queue going.
    const Scenario s = parseOne(R"({"servos": [{"name": "FIRST"}, {"name": "SECOND"}]})");
    SimController sim(s);
    ServoSession session(&sim, ToolSettings());
    QStringList lines;
    QStringList names;
    QObject::connect(&session, &ServoSession::statusLine,
                     [&](const QString& text, ServoSession::LineKind) { lines << text; });
    QObject::connect(&session, &ServoSession::identityFieldChanged,
                     [&](IdentityField field, const QString& text) {
                         if (field == IdentityField::MainName && !text.isEmpty())
                             names << text.trimmed();
                     });
    session.start();
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return lines.count(QStringLiteral("Servo remove!")) == 2; }, 10000))
        << lines.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(lines, QStringList({"Info:Servo Programmer", "Adapter plug-in!", "Servo plug-in!",
                                  "Servo remove!", "Servo plug-in!", "Servo remove!"}));
    EXPECT_EQ(names, QStringList({"FIRST", "SECOND"}));
}

} // namespace
