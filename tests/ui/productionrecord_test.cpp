// The production window and its record: a unit that can't be recorded is shown in full and ends
// the run before another servo is taken; a repaired record is said.
#include "fullfilesystem.h"
#include "mainwindow.h"
#include "parameterfile.h"
#include "parameterfilewriter.h"
#include "production.h"
#include "productionfixture.h"
#include "productionwindow.h"
#include "scenario.h"
#include "sessionthread.h"
#include "widgets.h"

#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace servoprog;
using namespace servoprog::testing;

namespace {

// Adds to the fixture a record file in the test's temporary directory, helpers to read and seed
// it, and a prepare step that must run after SetUp has found the window.
struct ProductionRecordTest : ProductionWindowFixture {
    QString record() const { return dir.filePath(QStringLiteral("record.csv")); }
    // Returns empty bytes when the file can't be opened, so a missing record reads the same as an
    // empty one.
    QByteArray recordBytes() const {
        QFile f(record());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Truncate makes the seeded bytes replace whatever the file held; a failed open aborts only
    // this helper, not the calling test.
    void writeRecord(const QByteArray& bytes) {
        QFile f(record());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    /// One simulated adapter with these servos one after the other, the profile and the record
    /// chosen.
    void prepare(const QByteArray& scenario) {
        QFile s(dir.filePath(QStringLiteral("lane.json")));
        ASSERT_TRUE(s.open(QIODevice::WriteOnly));
        s.write(scenario);
        s.close();
        // The window reads its simulated adapter from this file, so it is closed first to have its
        // bytes on disk.
        window->simulatedScenarios = {s.fileName()};
        ServoParams block{};
        const Scenario::Block def = Scenario::defaultBlock("PROFILE", 2022, 1, 1);
        std::copy(def.begin(), def.end(), block.begin());
        // Both file choices read the same dialog answer, so it is set to the profile path before
        // chooseProfile and to the record path before chooseRecord.
        dialogAnswer = dir.filePath(QStringLiteral("profile.svo"));
        ParameterFileWriter file(dialogAnswer);
        QString error;
        ASSERT_TRUE(file.open(&error) && file.write(block, &error)) << error.toStdString();
        window->chooseProfile();
        dialogAnswer = record();
        window->chooseRecord();
    }
};

TEST_F(ProductionRecordTest, AUnitThatCantBeRecordedIsShownAndEndsTheRun) {
    // The seeded record is the header line and its newline only, so the size limit below counts
    // from exactly these bytes.
    const QByteArray before = (QString::fromStdString(UnitRecord::csvHeader()) + QLatin1Char('\n')).toUtf8();
    writeRecord(before);
    prepare(R"({"servos": [{"name": "FIRST"}, {"name": "SECOND"}, {"name": "THIRD"}]})");
    {
        // Room for part of a line only.
        const FileSizeLimit limit(static_cast<rlim_t>(before.size() + 20));
        ASSERT_TRUE(limit.ok());
        QTest::mouseClick(window->startButton, Qt::LeftButton);
        // Waiting for the first unit inside this block keeps the limit in force while FIRST's line
        // is written.
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->unitsValue->text() == "1"; }, Patience));
    }
    // The run ends by itself: nobody pressed Stop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->running(); }, Patience))
        << window->messageLabel->text().toStdString();
    const QString message = window->messageLabel->text();
    EXPECT_TRUE(message.startsWith(QStringLiteral("Finished: 1 unit"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("This unit is not in the record: ")))
        << message.toStdString();
    // The unit that could not be written is FIRST, so the run ended before SECOND or THIRD was
    // taken.
    EXPECT_TRUE(message.contains(QStringLiteral(",simulator,FIRST,"))) << message.toStdString();
    EXPECT_TRUE(window->messageLabel->property("problem").toBool());
    EXPECT_EQ(window->unitsValue->text(), QStringLiteral("1"));
    // Nothing of the failed line stays in the file: it is byte for byte as seeded.
    EXPECT_EQ(recordBytes(), before);
}

TEST_F(ProductionRecordTest, ARepairedRecordIsSaidWhenTheRunStarts) {
    // The record ends mid-line with no newline, so the next unit must not be joined to it.
    const QByteArray torn =
        (QString::fromStdString(UnitRecord::csvHeader()) + QStringLiteral("\n2024-03-01T08:00:00Z,simulator,OL")).toUtf8();
    writeRecord(torn);
    // The servo stays in: the run waits for its removal until Stop.
    prepare(R"({"servo": {"name": "NEXT"}})");
    QTest::mouseClick(window->startButton, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return window->messageLabel->text().contains(QStringLiteral("repaired")); },
        Patience))
        << window->messageLabel->text().toStdString();
    // The repair is said in the message while the run goes on, not as a reason to stop it.
    EXPECT_TRUE(window->messageLabel->text().startsWith(QStringLiteral("Running")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->unitsValue->text() == "1"; }, Patience));
    window->stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->running(); }, Patience));
    const QByteArray after = recordBytes();
    // The repair keeps the torn bytes and adds a newline after them; mid skips those bytes and
    // that newline to reach NEXT's own line.
    ASSERT_TRUE(after.startsWith(torn + '\n')) << after.toStdString();
    EXPECT_TRUE(after.mid(torn.size() + 1).contains(",simulator,NEXT,")) << after.toStdString();
}

} // namespace
