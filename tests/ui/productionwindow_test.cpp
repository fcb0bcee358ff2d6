// The production window against simulated adapters, with the main window's session on an I/O
// thread of its own as the program runs it: a run started from the window fills its lanes,
// counters, table and record; the main window's operations are unavailable meanwhile and its
// session lets go of the adapter; Stop and closing end the run; what keeps a run from starting
// is said.
#include "commands.h"
#include "mainwindow.h"
#include "manualcontroller.h"
#include "parameterfile.h"
#include "parameterfilewriter.h"
#include "productionfixture.h"
#include "productionwindow.h"
#include "scenario.h"
#include "sessionthread.h"
#include "widgets.h"

#include <QAction>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>

#include <gtest/gtest.h>

using namespace servoprog;

namespace {

QString writeFile(const QTemporaryDir& dir, const char* name, const QByteArray& bytes) {
    QFile f(dir.filePath(QLatin1String(name)));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return f.fileName();
}

QString writeProfile(const QTemporaryDir& dir, std::uint8_t angle) {
    ServoParams block{};
    const Scenario::Block def = Scenario::defaultBlock("PROFILE", 2022, 1, 1);
    std::copy(def.begin(), def.end(), block.begin());
    block[ParamOffset::Angle] = angle;
    block[ParamOffset::AngleCopy] = angle;
    const QString path = dir.filePath(QStringLiteral("profile.svo"));
    ParameterFileWriter file(path);
    QString error;
    EXPECT_TRUE(file.open(&error) && file.write(block, &error)) << error.toStdString();
    return path;
}

QString state(const ProductionWindow::LaneView& lane) {
    return lane.stateLabel->property("state").toString();
}

/// The production fixture, with the window's questions answered and recorded.
struct ProductionTest : servoprog::testing::ProductionWindowFixture {
    QStringList filtersShown;
    int stopQuestions = 0;
    bool stopAnswer = false;
    bool askedForTheProgram = false;
    QStringList implausibleQuestions;
    bool implausibleAnswer = false;

    void SetUp() override {
        ProductionWindowFixture::SetUp();
        if (HasFatalFailure())
            return;
        window->runFileDialog = [this](QFileDialog* dialog) {
            filtersShown << dialog->nameFilters().join(QLatin1Char(';'));
            return dialogAnswer;
        };
        window->confirmStop = [this](bool programCloses) {
            ++stopQuestions;
            askedForTheProgram = programCloses;
            return stopAnswer;
        };
        window->confirmImplausible = [this](const QString& text) {
            implausibleQuestions << text;
            return implausibleAnswer;
        };
    }

    /// Simulated adapters, one per scenario text.
    void lanes(std::initializer_list<QByteArray> scenarios) {
        window->simulatedScenarios.clear();
        int n = 0;
        for (const QByteArray& text : scenarios) {
            const QByteArray name = "lane" + QByteArray::number(++n) + ".json";
            window->simulatedScenarios << writeFile(dir, name.constData(), text);
        }
    }
    void chooseFiles() {
        dialogAnswer = writeProfile(dir, 99);
        window->chooseProfile();
        dialogAnswer = dir.filePath(QStringLiteral("record.csv"));
        window->chooseRecord();
    }
    QStringList recordLines() const {
        QFile f(dir.filePath(QStringLiteral("record.csv")));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    bool mainOperationsAvailable() const {
        for (CornerButton* b : {form->readButton, form->writeButton, form->openButton,
                                form->saveButton, form->updateButton})
            if (!b->isEnabled())
                return false;
        return form->backupsAction->isEnabled();
    }
    bool waitForEnd() {
        return QTest::qWaitFor([&] { return !window->running(); }, Patience);
    }
};

TEST_F(ProductionTest, ARunFromTheWindowFillsLanesCountersTableAndRecord) {
    // The first adapter's servo passes, is taken out and put back, and passes again; the second
    // holds a kind-4 servo the profile doesn't fit. Three units end the run.
    lanes({R"({"servo": {"name": "LEFT"}, "events": [
               {"after_reports": 40, "do": "remove-servo"},
               {"after_reports": 50, "do": "insert-servo"}]})",
           R"({"servo": {"name": "RIGHT", "kind": 4}})"});
    chooseFiles();
    window->countEdit->setValue(3);
    ASSERT_TRUE(window->startButton->isEnabled()) << window->startButton->toolTip().toStdString();

    QTest::mouseClick(window->startButton, Qt::LeftButton);
    EXPECT_TRUE(window->running());
    EXPECT_FALSE(mainOperationsAvailable()) << "disabled from the moment the run starts";
    EXPECT_EQ(form->readButton->toolTip(),
              QStringLiteral("Not available while a production run goes on"));
    EXPECT_FALSE(form->defaultButton->isEnabled());
    EXPECT_FALSE(window->profileButton->isEnabled());
    EXPECT_TRUE(window->profileButton->toolTip().contains(QStringLiteral("Stop it first")));
    // The main window's own session has let go of its adapter.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return form->disconnectedIndicator->isVisible(); }, Patience));
    // Its keys do nothing meanwhile.
    form->onReadClicked();
    EXPECT_FALSE(form->operationRunning());

    ASSERT_TRUE(waitForEnd()) << window->messageLabel->text().toStdString();
    EXPECT_TRUE(window->messageLabel->text().startsWith(
        QStringLiteral("Finished: 3 units, 2 passed, 1 failed")))
        << window->messageLabel->text().toStdString();

    ASSERT_EQ(window->lanes.size(), 2u);
    const auto& left = window->lanes[0];
    const auto& right = window->lanes[1];
    EXPECT_EQ(left.adapterLabel->text(), QStringLiteral("simulator:1"));
    EXPECT_EQ(right.adapterLabel->text(), QStringLiteral("simulator:2"));
    EXPECT_EQ(state(left), QStringLiteral("pass")) << "the last result stays up after the run";
    EXPECT_EQ(left.stateLabel->text(), QStringLiteral("PASS"));
    EXPECT_EQ(left.stepLabel->text(), QStringLiteral("Stopped. Last unit: PASS"));
    EXPECT_EQ(left.countLabel->text(), QStringLiteral("2 units, 0 failed"));
    EXPECT_EQ(state(right), QStringLiteral("fail"));
    EXPECT_EQ(right.stateLabel->text(), QStringLiteral("FAIL"));
    EXPECT_TRUE(right.stepLabel->text().contains(QStringLiteral("a kind-4 servo")))
        << right.stepLabel->text().toStdString();

    EXPECT_EQ(window->unitsValue->text(), QStringLiteral("3"));
    EXPECT_EQ(window->passedValue->text(), QStringLiteral("2"));
    EXPECT_EQ(window->failedValue->text(), QStringLiteral("1"));
    EXPECT_TRUE(window->perUnitValue->text().endsWith(QStringLiteral(" s")));

    ASSERT_EQ(window->unitsTable->rowCount(), 3);
    QStringList rows;
    for (int row = 0; row < 3; ++row)
        rows << QStringList{window->unitsTable->item(row, 1)->text(),
                            window->unitsTable->item(row, 2)->text(),
                            window->unitsTable->item(row, 3)->text(),
                            window->unitsTable->item(row, 4)->text()}
                    .join(QLatin1Char(' '));
    rows.sort();
    EXPECT_EQ(rows, (QStringList{QStringLiteral("simulator:1 LEFT V010F03 PASS"),
                                 QStringLiteral("simulator:1 LEFT V010F03 PASS"),
                                 QStringLiteral("simulator:2 RIGHT V010F03 FAIL")}));
    EXPECT_EQ(window->unitsTable->item(0, 1)->text(), QStringLiteral("simulator:1"))
        << "newest first: the second LEFT unit came last";

    const QStringList record = recordLines();
    ASSERT_EQ(record.size(), 4) << record.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(record[0], QString::fromStdString(UnitRecord::csvHeader()));
    // The time a unit ended: the clock's in the table, the record's (UTC) on hover.
    for (int row = 0; row < 3; ++row) {
        const QTableWidgetItem* time = window->unitsTable->item(row, 0);
        const QDateTime utc = QDateTime::fromString(time->toolTip(), Qt::ISODate);
        ASSERT_TRUE(utc.isValid() && time->toolTip().endsWith(QLatin1Char('Z')))
            << time->toolTip().toStdString();
        EXPECT_LE(std::abs(utc.secsTo(QDateTime::currentDateTimeUtc())), 60)
            << time->toolTip().toStdString();
        EXPECT_EQ(time->text(), utc.toLocalTime().toString(QStringLiteral("HH:mm:ss")));
        EXPECT_FALSE(
            record.filter(QRegularExpression(QLatin1Char('^') + time->toolTip() + QLatin1Char(',')))
                .isEmpty())
            << "the record's own time";
    }
    EXPECT_EQ(
        record.filter(QStringLiteral(",simulator:1,LEFT,2021/5/3,V010F03,V010F03,3,pass,")).size(),
        2);
    EXPECT_EQ(record
                  .filter(QStringLiteral(",simulator:2,RIGHT,2021/5/3,V010F03,V010F03,4,fail,a "
                                         "kind-4 servo; the profile is for kind 3"))
                  .size(),
              1);

    // Afterwards the main window is itself again, with its adapter back.
    EXPECT_TRUE(mainOperationsAvailable());
    EXPECT_TRUE(form->readButton->toolTip().contains(QStringLiteral("Ctrl+R")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->connectedIndicator->isVisible(); }, Patience));
    EXPECT_TRUE(window->startButton->isEnabled());
}

// Twenty servos on four adapters: each adapter's servo is taken out and put back four times.
// Every unit is recorded once, under its own adapter, and the count ends the run.
TEST_F(ProductionTest, TwentyServosOnFourAdaptersEachRecordedUnderItsOwnAdapter) {
    window->simulatedScenarios.clear();
    for (int lane = 1; lane <= 4; ++lane) {
        QByteArray events;
        for (int k = 0; k < 4; ++k)
            events += QByteArray(k ? "," : "") + R"({"after_reports": )" +
                      QByteArray::number(30 + 40 * k) + R"(, "do": "remove-servo"}, )" +
                      R"({"after_reports": )" + QByteArray::number(50 + 40 * k) +
                      R"(, "do": "insert-servo"})";
        const QByteArray name = "lane" + QByteArray::number(lane) + ".json";
        window->simulatedScenarios
            << writeFile(dir, name.constData(),
                         R"({"servo": {"name": "S)" + QByteArray::number(lane) +
                             R"("}, "events": [)" + events + "]}");
    }
    chooseFiles();
    window->countEdit->setValue(20);
    window->start();
    ASSERT_TRUE(waitForEnd()) << window->messageLabel->text().toStdString();
    EXPECT_EQ(window->summary().units, 20);
    EXPECT_EQ(window->summary().passed, 20) << window->messageLabel->text().toStdString();
    ASSERT_EQ(window->lanes.size(), 4u);
    const QStringList record = recordLines();
    ASSERT_EQ(record.size(), 21);
    for (int lane = 1; lane <= 4; ++lane) {
        const QString own = QStringLiteral(",simulator:%1,S%1,").arg(lane);
        EXPECT_EQ(record.filter(own).size(), 5) << "lane " << lane;
        EXPECT_EQ(window->lanes[static_cast<std::size_t>(lane - 1)].countLabel->text(),
                  QStringLiteral("5 units, 0 failed"));
    }
    EXPECT_EQ(window->unitsTable->rowCount(), 20);
}

TEST_F(ProductionTest, StopEndsARunWhoseServoStaysIn) {
    lanes({"{}"});
    chooseFiles();
    window->verifyBox->setChecked(false);
    QTest::mouseClick(window->startButton, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->unitsValue->text() == "1"; }, Patience));
    const auto& lane = window->lanes.at(0);
    EXPECT_EQ(lane.adapterLabel->text(), QStringLiteral("simulator"));
    EXPECT_EQ(state(lane), QStringLiteral("pass"));
    EXPECT_EQ(lane.stepLabel->text(), QStringLiteral("PASS: remove the servo"));
    QTest::qWait(100);
    EXPECT_TRUE(window->running()) << "a servo left in is not taken again, nor does it end the run";
    EXPECT_EQ(window->unitsValue->text(), QStringLiteral("1"));

    ASSERT_TRUE(window->stopButton->isEnabled());
    QTest::mouseClick(window->stopButton, Qt::LeftButton);
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(lane.stepLabel->text(), QStringLiteral("Stopped. Last unit: PASS"));
    EXPECT_FALSE(window->stopButton->isEnabled());
    EXPECT_EQ(window->stopButton->toolTip(), QStringLiteral("No run goes on"));
    EXPECT_TRUE(mainOperationsAvailable());
    EXPECT_EQ(recordLines().size(), 2);
}

TEST_F(ProductionTest, ClosingDuringARunAsksAndStopsItFirst) {
    lanes({"{}"});
    chooseFiles();
    window->show();
    window->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->unitsValue->text() == "1"; }, Patience));

    // EXIT in the main window asks through the run's window; "no" keeps both.
    stopAnswer = false;
    form->onExitClicked();
    EXPECT_EQ(stopQuestions, 1);
    EXPECT_TRUE(askedForTheProgram);
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->running());

    stopAnswer = true;
    window->close();
    EXPECT_EQ(stopQuestions, 2);
    EXPECT_FALSE(askedForTheProgram) << "closing the run's window closes that window only";
    EXPECT_TRUE(window->isVisible()) << "open until the run has ended";
    ASSERT_TRUE(waitForEnd());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, Patience));
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(mainOperationsAvailable());
}

// EXIT answered yes during a run: the question promised that the program closes once the
// units under way are done, so stopping the run alone is not enough.
TEST_F(ProductionTest, ExitAnsweredYesDuringARunEndsTheRunThenTheProgram) {
    lanes({"{}"});
    chooseFiles();
    window->show();
    window->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->unitsValue->text() == "1"; }, Patience));
    int exitStatus = -1;
    form->exitApplication = [&exitStatus](int status) { exitStatus = status; };
    stopAnswer = true;
    form->onExitClicked();
    EXPECT_EQ(stopQuestions, 1);
    EXPECT_TRUE(askedForTheProgram);
    EXPECT_EQ(exitStatus, -1) << "not before the run has ended";
    ASSERT_TRUE(waitForEnd());
    ASSERT_TRUE(QTest::qWaitFor([&] { return exitStatus == 0; }, Patience));
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(recordLines().size(), 2) << "the unit under way was recorded first";
    // A second EXIT while it ends asks nothing more.
    form->onExitClicked();
    EXPECT_EQ(stopQuestions, 1);
}

// A termination signal during a run: the units under way end, then the program does.
TEST_F(ProductionTest, ATerminationSignalEndsTheRunThenTheProgram) {
    lanes({"{}"});
    chooseFiles();
    window->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->unitsValue->text() == "1"; }, Patience));
    int exitStatus = -1;
    form->exitApplication = [&exitStatus](int status) { exitStatus = status; };
    form->quitWhenIdle(143);
    EXPECT_EQ(exitStatus, -1) << "not before the run has ended";
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(exitStatus, 143);
    EXPECT_EQ(recordLines().size(), 2);
}

// The operator who looks up late still sees how the last servo ended: a lane's FAIL stays on
// its panel after the servo is out, until the next servo goes in.
TEST_F(ProductionTest, ALaneKeepsItsVerdictUntilTheNextServoGoesIn) {
    lanes({R"({"servos": [{"name": "BAD", "kind": 4},
                          {"name": "GOOD", "insert_ms": 600}]})"});
    chooseFiles();
    window->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->lanes.empty(); }, Patience));
    const auto& lane = window->lanes.at(0);
    // Label and panel are set together: what the panel shows when the line asks for the next
    // servo is what the operator sees meanwhile.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return lane.stepLabel->text().contains(QStringLiteral("Insert the next servo")); },
        Patience))
        << lane.stepLabel->text().toStdString();
    EXPECT_EQ(state(lane), QStringLiteral("fail"));
    EXPECT_EQ(lane.stateLabel->text(), QStringLiteral("FAIL"));
    EXPECT_EQ(lane.stepLabel->text(),
              QStringLiteral("FAIL: a kind-4 servo; the profile is for kind 3. Insert the next "
                             "servo."));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->unitsValue->text() == "2"; }, Patience));
    EXPECT_EQ(state(lane), QStringLiteral("pass")) << "the next servo's own verdict";
    window->stop();
    ASSERT_TRUE(waitForEnd());
}

// A bench of many adapters must not push the window off a 1280x1024 screen: two rows of lanes
// are shown whole and more scroll, and the window opens within its screen.
TEST_F(ProductionTest, TheWindowFitsTheScreenWhateverTheLanes) {
    window->simulatedScenarios.clear();
    for (int i = 1; i <= 12; ++i) {
        const QByteArray name = "many" + QByteArray::number(i) + ".json";
        window->simulatedScenarios << writeFile(dir, name.constData(), "{}");
    }
    chooseFiles();
    window->show();
    const QRect screen = window->screen()->availableGeometry();
    EXPECT_GE(window->x(), screen.left());
    EXPECT_GE(window->y(), screen.top());
    EXPECT_LE(window->width(), screen.width());
    window->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->lanes.size() == 12u; }, Patience));
    // With a title bar and a panel (60 px) it still fits.
    EXPECT_LE(window->minimumSizeHint().height(), 1024 - 60);
    EXPECT_LE(window->minimumSizeHint().width(), 1280);
    auto* scroll = window->findChild<QScrollArea*>(QStringLiteral("scrLanes"));
    ASSERT_NE(scroll, nullptr);
    const int row = window->lanes.front().frame->sizeHint().height();
    EXPECT_GE(scroll->minimumHeight(), 2 * row) << "two rows shown whole";
    EXPECT_LT(scroll->minimumHeight(), 3 * row) << "the third scrolls";
    window->stop();
    ASSERT_TRUE(waitForEnd());
}

TEST_F(ProductionTest, WhatKeepsARunFromStartingIsSaid) {
    lanes({"{}"});
    EXPECT_FALSE(window->startButton->isEnabled());
    EXPECT_TRUE(window->startButton->toolTip().contains(QStringLiteral("Choose a profile first")));
    EXPECT_FALSE(window->stopButton->isEnabled());
    EXPECT_FALSE(window->noFirmwareButton->isEnabled());
    EXPECT_TRUE(window->noFirmwareButton->toolTip().contains(QStringLiteral("No firmware")));

    dialogAnswer = writeFile(dir, "short.svo", "abc");
    window->chooseProfile();
    EXPECT_TRUE(filtersShown.value(0).contains(QStringLiteral("*.svo *.json")));
    EXPECT_TRUE(window->startButton->toolTip().contains(QStringLiteral("Choose the record")));
    dialogAnswer = dir.filePath(QStringLiteral("record.csv"));
    window->chooseRecord();
    EXPECT_TRUE(filtersShown.value(1).contains(QStringLiteral("*.csv")));
    EXPECT_EQ(window->recordEdit->text(), QDir::toNativeSeparators(dialogAnswer))
        << "the record's path is shown";
    ASSERT_TRUE(window->startButton->isEnabled());

    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* message;
    };
    const Case cases[] = {
        {"profile", [] {}, "not a parameter file: 3 bytes"},
        {"firmware",
         [&] {
             window->setProfilePath(writeProfile(dir, 80));
             window->setFirmwarePath(writeFile(dir, "bad.sfw", QByteArray(40, 'x')));
         },
         "The firmware file"},
        {"record",
         [&] {
             window->setFirmwarePath(QString());
             window->setRecordPath(dir.path());
         },
         "not a regular file"},
        {"adapter",
         [&] {
             window->setRecordPath(dir.filePath(QStringLiteral("record.csv")));
             window->simulatedScenarios.clear();
         },
         "No adapter (USB 0471:13aa) is plugged in."},
    };
    int runningChanges = 0;
    QObject::connect(window, &ProductionWindow::runningChanged, window, [&] { ++runningChanges; });
    for (const Case& c : cases) {
        c.arrange();
        window->start();
        ASSERT_TRUE(waitForEnd()) << c.name;
        EXPECT_TRUE(window->messageLabel->text().contains(QLatin1String(c.message)))
            << c.name << ": " << window->messageLabel->text().toStdString();
        EXPECT_TRUE(window->lanes.empty()) << c.name;
        EXPECT_TRUE(mainOperationsAvailable()) << c.name;
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return form->connectedIndicator->isVisible(); }, Patience))
            << c.name << ": the main window's session has its adapter";
    }
    EXPECT_EQ(runningChanges, 4) << "the two files checked before anything is let go of";
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("record.csv"))));
}

// A profile no editor could have made (angle 0) went onto every servo of a run without a word.
TEST_F(ProductionTest, AnImplausibleProfileIsAskedAboutBeforeAnyServoIsTouched) {
    lanes({"{}"});
    dialogAnswer = writeProfile(dir, 0);
    window->chooseProfile();
    dialogAnswer = dir.filePath(QStringLiteral("record.csv"));
    window->chooseRecord();
    int runningChanges = 0;
    QObject::connect(window, &ProductionWindow::runningChanged, window, [&] { ++runningChanges; });

    window->start();
    ASSERT_EQ(implausibleQuestions.size(), 1);
    EXPECT_TRUE(implausibleQuestions[0].contains(QStringLiteral("Servo Angle is 0")))
        << implausibleQuestions[0].toStdString();
    EXPECT_EQ(runningChanges, 0) << "No starts nothing";
    EXPECT_TRUE(window->lanes.empty());
    EXPECT_TRUE(mainOperationsAvailable());

    implausibleAnswer = true;
    window->start();
    EXPECT_EQ(implausibleQuestions.size(), 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->lanes.empty(); }, Patience))
        << "Yes starts the run";
    window->stop();
    ASSERT_TRUE(waitForEnd());
}

// Back from a pause with the finished servo still in, the panel shows that servo's own result
// again, a failure as much as a pass.
TEST_F(ProductionTest, AnAdapterPulledPausesItsLaneUntilItIsBack) {
    struct Case {
        const char* name;
        const char* servo;
        const char* panel;
        const char* text;
        const char* step;
    };
    const Case cases[] = {
        {"passed", "{}", "pass", "PASS", "PASS: remove the servo"},
        {"failed", R"({"kind": 4})", "fail", "FAIL",
         "FAIL: a kind-4 servo; the profile is for kind 3. Remove the servo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lanes({QByteArray(R"({"servo": )") + c.servo +
               R"(, "events": [{"after_reports": 30, "do": "remove-adapter"},
                                {"after_ms": 3000, "do": "insert-adapter"},
                                {"after_ms": 4000, "do": "remove-servo"}]})"});
        chooseFiles();
        window->start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->unitsValue->text() == "1"; }, Patience));
        const auto& lane = window->lanes.at(0);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return state(lane) == QLatin1String("paused"); }, Patience));
        EXPECT_EQ(lane.stateLabel->text(), QStringLiteral("PAUSED"));
        EXPECT_TRUE(lane.stepLabel->text().contains(QStringLiteral("adapter was removed")));
        // Back in with the finished servo still in it: that servo is not taken a second time
        // (it used to be); the lane shows its result again and waits for it to be taken out.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return state(lane) == QLatin1String(c.panel); }, Patience));
        EXPECT_EQ(lane.stateLabel->text(), QLatin1String(c.text));
        EXPECT_EQ(lane.stepLabel->text(), QLatin1String(c.step));
        // A second later the servo is taken out: by then the lane has polled it many times.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return lane.stepLabel->text().contains(QStringLiteral("Insert the next servo"));
            },
            Patience))
            << lane.stepLabel->text().toStdString();
        EXPECT_EQ(window->unitsValue->text(), QStringLiteral("1"));
        window->stop();
        ASSERT_TRUE(waitForEnd());
    }
}

TEST_F(ProductionTest, TheMenuAndCtrlPOpenTheWindow) {
    QAction* action = nullptr;
    for (QAction* a : form->contextMenu()->actions())
        if (a->text() == QStringLiteral("Production…"))
            action = a;
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_P));
    EXPECT_TRUE(action->toolTip().contains(QStringLiteral("Ctrl+P")));
    EXPECT_FALSE(window->isVisible());
    QTest::keyClick(form.get(), Qt::Key_P, Qt::ControlModifier);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(form->productionWindow(), window) << "one production window";
    for (QWidget* control : window->findChildren<QWidget*>()) {
        // The table's own corner button is Qt's; the table has its tip.
        if (window->unitsTable->isAncestorOf(control))
            continue;
        if (qobject_cast<QAbstractButton*>(control) || qobject_cast<QAbstractSpinBox*>(control)) {
            EXPECT_FALSE(control->toolTip().isEmpty()) << control->objectName().toStdString();
        }
    }
}

} // namespace
