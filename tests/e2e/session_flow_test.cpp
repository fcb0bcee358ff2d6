// A whole session against a scenario file with faults and plug events, clicking the buttons as
// a user would: the status log must read exactly as the file beside the scenario says.
#include "flowfixture.h"

#include <QFile>

using namespace servoprog;
using namespace servoprog::testing;

namespace {

QStringList expectedLog(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text)) << path.toStdString();
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

TEST(Session, FaultyScenarioReadsAsItsLog) {
    const QString base = QStringLiteral(SERVOPROG_TEST_DATA "/e2e/faulty-session");
    std::string error;
    const auto scenario = Scenario::load((base + QStringLiteral(".json")).toStdString(), &error);
    ASSERT_TRUE(scenario) << error;
    SimWindow w(*scenario);

    w.tick();                                              // the servo already in the adapter
    w.tick();                                              // a presence reply with status 2
    w.tick();                                              // a good one again
    QTest::mouseClick(w.form->readButton, Qt::LeftButton); // block unanswered
    QTest::mouseClick(w.form->readButton, Qt::LeftButton);
    w.editor().angleBar->setValue(123);
    // The write's second reply carries an error byte, which a write doesn't look at.
    QTest::mouseClick(w.form->writeButton, Qt::LeftButton);
    EXPECT_EQ(w.sim.adapter().servoMemory()[ParamOffset::Angle], 123);
    ASSERT_TRUE(w.form->defaultButton->isEnabled()) << "made 2021/6";
    QTest::mouseClick(w.form->defaultButton, Qt::LeftButton); // refused
    QTest::mouseClick(w.form->defaultButton, Qt::LeftButton);
    EXPECT_EQ(w.sim.adapter().servoMemory(), scenario->factory);
    w.tick(); // the servo was pulled after DEFAULT; it is back right after this poll
    w.tick();
    EXPECT_EQ(w.editor().angleBar->value(), 180) << "the restored block was read";
    EXPECT_EQ(w.form->mainNameLabel->text(), QStringLiteral("Servo Name: GOLD    "));
    w.pump(); // the adapter went with the last identity read

    EXPECT_EQ(logLines(*w.form), expectedLog(base + QStringLiteral(".log")));
    EXPECT_TRUE(w.form->disconnectedIndicator->isVisible());
    EXPECT_FALSE(pollTimer(*w.form).isActive());
}

} // namespace
