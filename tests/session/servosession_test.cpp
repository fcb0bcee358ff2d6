// The session without a window: what it tells its views, how it keeps operations apart, and
// where it takes plug notices during a firmware update. Runs on the test's thread.
#include "aescipher.h"
#include "commands.h"
#include "devicesetup.h"
#include "factoryblock.h"
#include "firmwaresave.h"
#include "identity.h"
#include "manualcontroller.h"
#include "servosession.h"
#include "sessionaccess.h"
#include "simcontroller.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>

using namespace servoprog;
using namespace servoprog::testing;

namespace {

/// A started simulator with its adapter announced to a session that logs into lines.
struct SessionRig {
    explicit SessionRig(const Scenario& scenario = Scenario())
        : sim(scenario), session(&sim, ToolSettings()) {
        session.exchange().setSleeper([](std::chrono::milliseconds) {});
        QObject::connect(&session, &ServoSession::statusLine,
                         [this](const QString& text, ServoSession::LineKind kind) {
                             lines << text;
                             kinds.push_back(kind);
                         });
        session.setQuestions(&questions);
        session.start();
        QCoreApplication::processEvents();
    }

    struct Questions : UpdateQuestions {
        std::function<QString()> file = [] { return QString(); };
        std::string firmwareFile() override { return file().toStdString(); }
        bool confirmModel(const std::string&) override { return false; }
    };

    SimController sim;
    ServoSession session;
    Questions questions;
    QStringList lines;
    std::vector<ServoSession::LineKind> kinds;
};

QString makeSfw(QTemporaryDir& dir) {
    const QString path = dir.filePath(QStringLiteral("fw.sfw"));
    AesCipher aes;
    QString error;
    EXPECT_TRUE(makeFirmwareFile(aes, "@0102SERVO   \r\n$0000\r\n", path, ToolSettings(), &error))
        << error.toStdString();
    return path;
}

TEST(ServoSession, TellsArrivalStateAndIdentityToItsViews) {
    Scenario scenario;
    SimController sim(scenario);
    ServoSession session(&sim, ToolSettings());
    session.exchange().setSleeper([](std::chrono::milliseconds) {});
    QSignalSpy ready(&session, &ServoSession::adapterReadyChanged);
    QSignalSpy arrival(&session, &ServoSession::adapterArrivalChecked);
    QSignalSpy identity(&session, &ServoSession::identityFieldChanged);
    QSignalSpy loaded(&session, &ServoSession::parametersLoaded);
    QSignalSpy state(&session, &ServoSession::linkStateChanged);
    session.start();
    QCoreApplication::processEvents();

    ASSERT_EQ(arrival.size(), 1);
    EXPECT_EQ(arrival[0][0].value<ServoSession::Arrival>(), ServoSession::Arrival::Ready);
    ASSERT_EQ(ready.size(), 1);
    EXPECT_TRUE(ready[0][0].toBool());
    EXPECT_TRUE(SessionTestAccess::pollTimer(session).isActive());

    ASSERT_EQ(state.size(), 1) << "one change for the whole arrival";
    EXPECT_TRUE(state[0][0].value<LinkState>().adapterReady);
    session.pollPresence();
    ASSERT_EQ(state.size(), 2);
    EXPECT_EQ(state[1][0].value<LinkState>().servoKind, KindMain);
    EXPECT_TRUE(session.servoPresent());
    session.pollPresence();
    EXPECT_EQ(state.size(), 2) << "the same servo again changes nothing";
    EXPECT_EQ(session.servoKind(), KindMain);
    EXPECT_EQ(session.identityLabels()[int(IdentityField::MainName)], QStringLiteral("SERVO   "));
    EXPECT_EQ(session.identityLabels()[int(IdentityField::MainFirmware)],
              QStringLiteral("V010F03"));
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(loaded[0][0].toInt(), KindMain);
    EXPECT_EQ(loaded[0][1].value<ServoParams>(), sim.adapter().servoMemory());
    EXPECT_TRUE(session.defaultAvailable());

    sim.unplugAdapter();
    QCoreApplication::processEvents();
    EXPECT_FALSE(session.adapterReady());
    EXPECT_FALSE(ready.last()[0].toBool());
    EXPECT_FALSE(SessionTestAccess::pollTimer(session).isActive());
    for (const QString& text : session.identityLabels())
        EXPECT_TRUE(text.isEmpty()) << "every label cleared";
}

TEST(ServoSession, SessionWithoutPollLeavesTheTimerStopped) {
    SimController sim;
    ServoSession::Options options;
    options.presencePoll = false;
    ServoSession session(&sim, ToolSettings(), options);
    session.start();
    QCoreApplication::processEvents();
    EXPECT_TRUE(session.adapterReady());
    EXPECT_FALSE(SessionTestAccess::pollTimer(session).isActive());
}

// The servo is asked for as soon as the poll starts, not a whole interval later (a user saw
// "Servo plug-in!" up to half a second after start): on the adapter's arrival and right after
// an update, with the same requests in the same order as the first tick sent. The interval is
// an hour, so only a poll at once can find the servo while the test waits.
TEST(ServoSession, TheFirstPollComesAtOnceOnArrivalAndAfterAnUpdate) {
    QTemporaryDir dir;
    SimController sim;
    sim.setVirtualTime(true);
    ServoSession::Options options;
    options.pollInterval = std::chrono::hours(1);
    ServoSession session(&sim, ToolSettings(), options);
    session.exchange().setSleeper([](std::chrono::milliseconds) {});
    SessionRig::Questions questions;
    const QString sfw = makeSfw(dir);
    questions.file = [&sfw] { return sfw; };
    session.setQuestions(&questions);
    QStringList lines;
    QObject::connect(&session, &ServoSession::statusLine,
                     [&lines](const QString& text) { lines << text; });
    const QString servoIn = QStringLiteral("Servo plug-in!");
    auto commandsFrom = [&sim](std::size_t from) {
        std::vector<int> commands;
        for (std::size_t i = from; i < sim.wireLog().size(); ++i)
            if (sim.wireLog()[i].toAdapter)
                commands.push_back(sim.wireLog()[i].report[1]);
        return commands;
    };

    session.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return lines.contains(servoIn); }, 5000));
    EXPECT_EQ(lines, QStringList({QStringLiteral("Info:Servo Programmer"),
                                  QStringLiteral("Adapter plug-in!"), servoIn}));
    EXPECT_EQ(commandsFrom(0),
              std::vector<int>({CmdReadMarker, CmdPollPresence, CmdReadBlock, CmdReadBlock}));
    EXPECT_TRUE(SessionTestAccess::pollTimer(session).isActive()) << "the usual ticks follow";

    lines.clear();
    session.updateFirmware();
    ASSERT_EQ(lines.value(lines.size() - 1), QStringLiteral("Success Update!"));
    const std::size_t afterUpdate = sim.wireLog().size();
    ASSERT_TRUE(QTest::qWaitFor([&] { return lines.contains(servoIn); }, 5000))
        << "the restarted servo is announced afresh at once";
    EXPECT_EQ(lines.last(), servoIn);
    EXPECT_EQ(commandsFrom(afterUpdate),
              std::vector<int>({CmdPollPresence, CmdReadBlock, CmdReadBlock}));
}

TEST(ServoSession, DeviceProblemsAreProblemLinesAndStatusLinesAreStatus) {
    ManualController controller;
    ServoSession session(&controller, ToolSettings());
    QStringList lines;
    std::vector<ServoSession::LineKind> kinds;
    QObject::connect(&session, &ServoSession::statusLine,
                     [&](const QString& text, ServoSession::LineKind kind) {
                         lines << text;
                         kinds.push_back(kind);
                     });
    controller.openError = QStringLiteral("Adapter found but it can't be opened: busy");
    controller.plug(std::make_unique<ScriptedDevice>());
    session.logStatus(QStringLiteral("V0.1"));
    EXPECT_EQ(lines, QStringList({controller.openError, QStringLiteral("V0.1")}));
    EXPECT_EQ(kinds, (std::vector<ServoSession::LineKind>{ServoSession::LineKind::Problem,
                                                          ServoSession::LineKind::Status}));
}

// A production run opens each adapter again by path in a session of its own: only the
// programming adapters count, each with its serial number, checked out or not.
TEST(ServoSession, ListsThePluggedAdaptersAndNothingElse) {
    ManualController controller;
    const struct {
        std::uint16_t vendor;
        std::uint16_t product;
        const char* path;
        const char* serial;
    } devices[] = {
        {AdapterVendorId, AdapterProductId, "/dev/hidraw1", "A1"},
        {AdapterVendorId, 0x13AB, "/dev/hidraw2", "other product"},
        {0x046D, AdapterProductId, "/dev/hidraw3", "other vendor"},
        {AdapterVendorId, AdapterProductId, "/dev/hidraw4", ""},
    };
    for (const auto& d : devices) {
        auto device = std::make_unique<ScriptedDevice>(d.vendor, d.product);
        device->setPath(d.path, d.serial);
        controller.plug(std::move(device));
    }
    ServoSession session(&controller, ToolSettings());
    const std::vector<PluggedAdapter> plugged = session.pluggedAdapters();
    ASSERT_EQ(plugged.size(), 2u);
    EXPECT_EQ(plugged[0].path, QStringLiteral("/dev/hidraw1"));
    EXPECT_EQ(plugged[0].serialNumber, QStringLiteral("A1"));
    EXPECT_EQ(plugged[1].path, QStringLiteral("/dev/hidraw4"));
    EXPECT_TRUE(plugged[1].serialNumber.isEmpty());
    EXPECT_TRUE(pluggedAdapters(nullptr).empty());
}

// An impatient second click must not start a second operation in the middle of the first.
TEST(ServoSession, AnOperationRequestedWhileOneRunsIsIgnored) {
    QTemporaryDir dir;
    SessionRig rig;
    rig.session.pollPresence();
    QSignalSpy busy(&rig.session, &ServoSession::busyChanged);
    const QString sfw = makeSfw(dir);
    std::size_t requestsDuringQuestion = 0;
    rig.questions.file = [&] {
        EXPECT_TRUE(rig.session.busy());
        const std::size_t before = rig.sim.wireLog().size();
        rig.session.readParameters();
        rig.session.writeParameters(ServoSettings());
        rig.session.restoreDefaults();
        requestsDuringQuestion = rig.sim.wireLog().size() - before;
        return sfw;
    };
    const qsizetype before = rig.lines.size();
    rig.session.updateFirmware();
    EXPECT_EQ(requestsDuringQuestion, 0u);
    EXPECT_EQ(rig.lines.mid(before).last(), QStringLiteral("Success Update!"));
    EXPECT_FALSE(rig.lines.mid(before).contains(QStringLiteral("Success read parameter!")));
    ASSERT_EQ(busy.size(), 2) << "one start and one end";
    EXPECT_TRUE(busy[0][0].toBool());
    EXPECT_FALSE(busy[1][0].toBool());
    EXPECT_FALSE(rig.session.busy());
}

TEST(ServoSession, WithoutQuestionsTheFileQuestionIsCancelled) {
    SessionRig rig;
    rig.session.setQuestions(nullptr);
    rig.session.pollPresence();
    const qsizetype before = rig.lines.size();
    rig.session.updateFirmware();
    EXPECT_EQ(rig.lines.mid(before),
              QStringList({QStringLiteral("Boot Version:V1.3"),
                           QStringLiteral("Error Update,please check connect.")}));
}

// The update keeps its thread busy; a timed plug event that fell due while the user chose the
// file is taken right after the answer, before anything more goes to the boot loader.
TEST(ServoSession, AnUnplugDueDuringTheFileQuestionIsTakenRightAfterTheAnswer) {
    QTemporaryDir dir;
    Scenario scenario;
    scenario.events = {ScenarioEvent{15, std::nullopt, SimAction::RemoveAdapter}};
    SessionRig rig(scenario);
    rig.session.pollPresence();
    const QString sfw = makeSfw(dir);
    rig.questions.file = [&] {
        QThread::msleep(40); // the user takes a while; the event falls due meanwhile
        EXPECT_TRUE(rig.sim.adapterPlugged()) << "nothing runs the event loop meanwhile";
        return sfw;
    };
    const qsizetype before = rig.lines.size();
    const std::size_t wireBefore = rig.sim.wireLog().size();
    rig.session.updateFirmware();
    EXPECT_EQ(rig.lines.mid(before),
              QStringList({QStringLiteral("Boot Version:V1.3"), QStringLiteral("Adapter remove!"),
                           QStringLiteral("Error Update-01 please check connect.")}));
    std::vector<int> commands;
    for (std::size_t i = wireBefore; i < rig.sim.wireLog().size(); ++i)
        if (rig.sim.wireLog()[i].toAdapter)
            commands.push_back(rig.sim.wireLog()[i].report[1]);
    EXPECT_EQ(commands, std::vector<int>{CmdEnterBoot}) << "no challenge reached the adapter";
}

// A poll whose exchange failed leaves pollBusy set until a later poll completes. UPF refused
// in that moment must leave the poll running, or nothing clears it and every button refuses
// from then on.
TEST(ServoSession, AnUpdateRefusedWhilePollBusyLeavesThePollToClearIt) {
    SessionRig rig;
    rig.session.pollPresence();
    qint64 polls = 0;
    for (const auto& entry : rig.sim.wireLog())
        polls += entry.toAdapter && entry.report[1] == CmdPollPresence;
    rig.sim.adapter().setFaults({{CmdPollPresence, polls + 1, FaultEffect::NoReply}});
    rig.session.pollPresence();
    ASSERT_TRUE(rig.session.pollBusy());
    ASSERT_TRUE(SessionTestAccess::pollTimer(rig.session).isActive());

    const qsizetype before = rig.lines.size();
    rig.session.updateFirmware();
    EXPECT_EQ(rig.lines.mid(before),
              QStringList{QStringLiteral("Error :Please check connect of module!")});
    EXPECT_TRUE(SessionTestAccess::pollTimer(rig.session).isActive());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.session.pollBusy(); }, 5000))
        << "the poll's own tick clears it";
    rig.session.readParameters();
    EXPECT_EQ(rig.lines.last(), QStringLiteral("Success read parameter!"));
}

ServoParams readBlockFile(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    const QByteArray bytes = f.readAll();
    ServoParams block{};
    EXPECT_EQ(bytes.size(), 95);
    std::copy_n(bytes.begin(), std::min<qsizetype>(bytes.size(), 95), block.begin());
    return block;
}

Scenario withoutServo() {
    Scenario s;
    s.servoPresent = false;
    return s;
}

// With no servo and nothing read or opened, the buffer holds nothing of anyone's: no file of
// zeros is made, and the reason is told.
TEST(ServoSession, SaveWithNothingInTheBufferIsRefused) {
    QTemporaryDir dir;
    SessionRig rig(withoutServo());
    rig.session.pollPresence();
    QSignalSpy errors(&rig.session, &ServoSession::fileError);
    QSignalSpy saved(&rig.session, &ServoSession::parameterFileSaved);
    const QString path = dir.filePath(QStringLiteral("zero.svo"));
    rig.session.saveParameterFile(path, ServoSettings());
    EXPECT_FALSE(QFile::exists(path));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0][0].toString().contains(QStringLiteral("Nothing to save")));
    EXPECT_EQ(saved.size(), 0);
    EXPECT_FALSE(rig.session.parameterBufferFilled());
}

// SAVE right after a servo went in (nothing READ, written or opened) used to lay the settings
// over the zero buffer: a file with no name and the date 2000/0/0 that every check refuses.
TEST(ServoSession, SaveRightAfterInsertionLaysTheSettingsOverTheServosBlock) {
    QTemporaryDir dir;
    Scenario scenario;
    scenario.block = Scenario::defaultBlock("GOLD", 2022, 3, 4);
    scenario.block[20] = 0x5A; // a byte the editor doesn't set
    SessionRig rig(scenario);
    rig.session.pollPresence();
    ASSERT_TRUE(rig.session.servoBlock().has_value());
    ASSERT_FALSE(rig.session.parameterBufferFilled());
    ServoSettings settings;
    settings.main = decodeMainParams(scenario.block);
    settings.main.angle = 90;
    const QString path = dir.filePath(QStringLiteral("plugged.svo"));
    rig.session.saveParameterFile(path, settings);
    ServoParams expected = scenario.block;
    encodeMainParams(settings.main, expected);
    EXPECT_EQ(readBlockFile(path), expected);
}

// Editing without a servo: the factory block is the base, a file opened goes over it, and SAVE
// lays the settings of the kind edited over the file's block.
TEST(ServoSession, EditingWithoutAServoSavesTheKindsSettingsOverTheOpenedBlock) {
    QTemporaryDir dir;
    SessionRig rig(withoutServo());
    rig.session.pollPresence();
    QSignalSpy loaded(&rig.session, &ServoSession::parametersLoaded);
    rig.session.editWithoutServo(KindSecond);
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(loaded[0][0].toInt(), KindSecond);
    EXPECT_EQ(rig.session.parameterBuffer(), factoryBlock(KindSecond));

    ServoParams file = factoryBlock(KindMain);
    for (std::size_t i : {7u, 20u, 51u, 60u, 80u, 94u})
        file[i] = static_cast<std::uint8_t>(0x50 + i);
    const QString opened = dir.filePath(QStringLiteral("profile.svo"));
    {
        QFile f(opened);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(file.data()), 95);
    }
    rig.session.openParameterFile(opened, KindSecond);
    ASSERT_EQ(loaded.size(), 2);
    EXPECT_EQ(loaded[1][0].toInt(), KindSecond) << "shown for the kind edited, not the servo's";
    EXPECT_EQ(loaded[1][1].value<ServoParams>(), file);

    ServoSettings settings;
    settings.secondKind = SecondKindParams{true, 180, 25};
    settings.main.angle = 7; // not the kind edited: must not reach the file
    QSignalSpy saved(&rig.session, &ServoSession::parameterFileSaved);
    const QString target = dir.filePath(QStringLiteral("out.svo"));
    rig.session.saveParameterFile(target, settings, KindSecond);
    ServoParams expected = file;
    encodeSecondKindParams(settings.secondKind, expected);
    EXPECT_EQ(readBlockFile(target), expected);
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved[0][1].toInt(), KindSecond);
    EXPECT_EQ(saved[0][2].value<ServoParams>(), expected);
}

// A file that can't be read doesn't start the editing: nothing is shown, the buffer stays.
TEST(ServoSession, EditingWithoutAServoFromAMissingFileShowsNothing) {
    QTemporaryDir dir;
    SessionRig rig(withoutServo());
    QSignalSpy loaded(&rig.session, &ServoSession::parametersLoaded);
    QSignalSpy errors(&rig.session, &ServoSession::fileError);
    rig.session.editWithoutServo(KindMain, dir.filePath(QStringLiteral("missing.svo")));
    EXPECT_EQ(loaded.size(), 0);
    EXPECT_EQ(errors.size(), 1);
    EXPECT_FALSE(rig.session.parameterBufferFilled());
}

TEST(DeviceSetup, NamesWhatCannotBeSetUp) {
    QTemporaryDir dir;
    struct Case {
        const char* name;
        DeviceOptions options;
        QString expected;
    };
    DeviceOptions badScenario;
    badScenario.simulate = true;
    badScenario.scenarioPath = dir.filePath(QStringLiteral("missing.json"));
    badScenario.settingsPath = dir.filePath(QStringLiteral("none.ini"));
    DeviceOptions badTrace;
    badTrace.simulate = true;
    badTrace.tracePath = dir.filePath(QStringLiteral("no/folder/trace.txt"));
    badTrace.settingsPath = dir.filePath(QStringLiteral("none.ini"));
    const Case cases[] = {
        {"scenario", badScenario, badScenario.scenarioPath},
        {"trace", badTrace, QStringLiteral("Can't create the trace file ") + badTrace.tracePath},
    };
    for (const Case& c : cases) {
        QString error;
        EXPECT_EQ(DeviceSetup::create(c.options, &error), nullptr) << c.name;
        EXPECT_TRUE(error.contains(c.expected)) << c.name << ": " << error.toStdString();
    }
}

// The trace's limit comes from the settings, and reaching it is told where the devices' user
// hears of a trace that stops.
TEST(DeviceSetup, TheTraceStopsAtTheLimitOfTheSettings) {
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("servoprog.ini"));
    QFile file(ini);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[trace]\nmaxMiB=1\n");
    file.close();
    DeviceOptions options;
    options.simulate = true;
    options.settingsPath = ini;
    options.tracePath = dir.filePath(QStringLiteral("wire.txt"));
    QString error;
    auto setup = DeviceSetup::create(options, &error);
    ASSERT_NE(setup, nullptr) << error.toStdString();
    EXPECT_TRUE(setup->settingsProblems().isEmpty());
    QStringList told;
    setup->setTraceFailureHandler([&told](const QString& text) { told << text; });
    HidController* controller = setup->controller();
    QSignalSpy arrived(controller, &HidController::arrival);
    controller->start();
    ASSERT_TRUE(arrived.wait(5000));
    HidDevice* adapter = controller->checkOutById(AdapterVendorId, AdapterProductId);
    ASSERT_NE(adapter, nullptr);
    // Marker reads never fold: about 4,000 exchanges make a MiB.
    std::uint8_t request[64] = {ReportNumber, CmdReadMarker, 0, 0, 1};
    std::uint8_t reply[64] = {};
    int n = 0;
    for (int i = 0; i < 4100 && told.isEmpty(); ++i) {
        ASSERT_TRUE(adapter->writeReport(request, 64, n));
        ASSERT_TRUE(adapter->readReport(reply, 64, n));
    }
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].contains(QStringLiteral("reached its limit of 1 MiB")))
        << told[0].toStdString();
    controller->release(adapter);
    setup.reset();
    const QFileInfo trace(options.tracePath);
    EXPECT_LE(trace.size(), 1024 * 1024 + 100);
    EXPECT_GT(trace.size(), 1024 * 1024 - 133);
}

TEST(DeviceSetup, BadSettingsFallBackAndAreListed) {
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("servoprog.ini"));
    QFile file(ini);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[boot]\nentryCode=xyz\n");
    file.close();
    DeviceOptions options;
    options.simulate = true;
    options.settingsPath = ini;
    QString error;
    const auto setup = DeviceSetup::create(options, &error);
    ASSERT_NE(setup, nullptr) << error.toStdString();
    ASSERT_EQ(setup->settingsProblems().size(), 1);
    EXPECT_TRUE(setup->settingsProblems()[0].contains(QStringLiteral("entryCode")));
    EXPECT_EQ(setup->settings().entryCode, ToolSettings().entryCode);
    EXPECT_NE(qobject_cast<SimController*>(setup->controller()), nullptr);
}

} // namespace

// ------------------------------------------------------ typed outcomes of the operations

namespace {

/// A session without the poll, as servoctl runs it, on a simulator with the test's faults.
struct CommandRig {
    CommandRig(const Scenario& scenario, bool verify, const QString& backupDirectory)
        : sim(scenario), session(&sim, ToolSettings(), options(backupDirectory)) {
        session.setSleeper([](std::chrono::milliseconds) {});
        session.setVerify(verify);
        QObject::connect(&session, &ServoSession::statusLine,
                         [this](const QString& text) { lines << text; });
        QObject::connect(
            &session, &ServoSession::lineExplained,
            [this](const QString&, LineSeverity, const QString& hint) { hints << hint; });
        session.start();
        QCoreApplication::processEvents();
    }
    static ServoSession::Options options(const QString& backupDirectory) {
        ServoSession::Options o;
        o.presencePoll = false;
        o.goOnWithoutBackup = false;
        o.readBackAfterDefault = false;
        o.refusalAdvice = BackupAdvice::CommandLine;
        o.backupDirectory = backupDirectory;
        return o;
    }
    std::vector<int> commands() const {
        std::vector<int> out;
        for (const auto& entry : sim.wireLog())
            if (entry.toAdapter)
                out.push_back(entry.report[1]);
        return out;
    }

    SimController sim;
    ServoSession session;
    QStringList lines;
    QStringList hints;
};

} // namespace

// Each way a WRITE ends is its own outcome, with the line that says it (the one a production
// record quotes), whatever other lines came before it. A block read takes two reports: the
// 3rd read report is the read-back's first.
TEST(ServoSession, AWriteTellsHowItEndedAndTheLineThatSaysIt) {
    using Outcome = WriteResult::Outcome;
    QTemporaryDir dir;
    const QString notAFolder = dir.filePath(QStringLiteral("file"));
    QFile blocker(notAFolder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    struct Case {
        const char* name;
        std::function<void(Scenario&)> tweak;
        bool verify;
        bool backupFails;
        Outcome outcome;
        std::string line; // the start of it
        bool written;     // whether a block write went out
    };
    const Case cases[] = {
        {"written",
         {},
         false,
         false,
         Outcome::Written,
         messageText(SessionMessage::WriteDone),
         true},
        {"verified",
         {},
         true,
         false,
         Outcome::Written,
         messageText(SessionMessage::VerifyDone),
         true},
        {"noServo", [](Scenario& s) { s.servoPresent = false; }, false, false, Outcome::NoServo,
         messageText(SessionMessage::WriteNoServo), false},
        {"currentUnread",
         [](Scenario& s) {
             s.faults = {{CmdReadBlock, 1, FaultEffect::NoReply}};
         },
         false, false, Outcome::CurrentUnread, messageText(SessionMessage::WriteCurrentUnread),
         false},
        {"backupRefused", {}, false, true, Outcome::BackupRefused, "Backup failed: ", false},
        {"writeFails",
         [](Scenario& s) {
             s.faults = {{CmdWriteBlock, 1, FaultEffect::NoReply}};
         },
         false, false, Outcome::WriteFailed, messageText(SessionMessage::WriteFailed), true},
        {"readBackFails",
         [](Scenario& s) {
             s.faults = {{CmdReadBlock, 3, FaultEffect::NoReply}};
         },
         true, false, Outcome::ReadBackFailed, messageText(SessionMessage::VerifyReadBackFailed),
         true},
        {"servoKeepsNothing", [](Scenario& s) { s.stores = false; }, true, false,
         Outcome::ReadBackDiffers, "Verify failed: ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario scenario;
        if (c.tweak)
            c.tweak(scenario);
        CommandRig rig(scenario, c.verify,
                       c.backupFails ? notAFolder : dir.filePath(QLatin1String(c.name)));
        rig.session.identifyServo();
        ServoSettings settings = decodeSettings(factoryBlock(KindMain));
        settings.main.angle = 91;
        const WriteResult result = rig.session.writeParameters(settings);
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(result.ok(), c.outcome == Outcome::Written);
        EXPECT_TRUE(QString::fromStdString(result.line).startsWith(QString::fromStdString(c.line)))
            << result.line;
        EXPECT_TRUE(rig.lines.contains(QString::fromStdString(result.line)))
            << "the line told is one logged";
        EXPECT_EQ(result.verify.has_value(),
                  c.verify && c.written && c.outcome != Outcome::WriteFailed);
        const std::vector<int> sent = rig.commands();
        EXPECT_EQ(std::count(sent.begin(), sent.end(), CmdWriteBlock) > 0, c.written);
        if (c.backupFails) {
            // Explained with the way on the program offers, not the table's general advice.
            EXPECT_EQ(rig.hints, QStringList{QString::fromStdString(
                                     backupRefusalAdvice(BackupAdvice::CommandLine))});
        }
    }
}

// DEFAULT likewise; without verify and without an editor to show it, nothing is read after
// the restore.
TEST(ServoSession, ADefaultTellsHowItEndedAndReadsBackOnlyToVerify) {
    using Outcome = DefaultResult::Outcome;
    QTemporaryDir dir;
    struct Case {
        const char* name;
        std::vector<ScenarioFault> faults;
        bool verify;
        Outcome outcome;
        std::string line;
        int readsAfter; // block read reports after the restore
    };
    const Case cases[] = {
        {"restored", {}, false, Outcome::Restored, messageText(SessionMessage::DefaultDone), 0},
        {"verified",
         {},
         true,
         Outcome::Restored,
         messageText(SessionMessage::DefaultReadBackDone),
         2},
        {"refused",
         {{CmdRestoreDefaults, 1, FaultEffect::NoReply}},
         true,
         Outcome::Refused,
         messageText(SessionMessage::DefaultRefused),
         0},
        {"readBackFails",
         {{CmdReadBlock, 3, FaultEffect::NoReply}},
         true,
         Outcome::ReadBackFailed,
         messageText(SessionMessage::DefaultReadBackFailed),
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario scenario;
        scenario.faults = c.faults;
        CommandRig rig(scenario, c.verify, dir.filePath(QLatin1String(c.name)));
        ASSERT_TRUE(rig.session.readServo().ok());
        const DefaultResult result = rig.session.restoreDefaults();
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(result.line, c.line);
        EXPECT_EQ(rig.lines.constLast(), QString::fromStdString(result.line));
        const std::vector<int> sent = rig.commands();
        const auto restore = std::find(sent.begin(), sent.end(), CmdRestoreDefaults);
        ASSERT_NE(restore, sent.end());
        EXPECT_EQ(std::count(restore, sent.end(), CmdReadBlock), c.readsAfter);
        // The restore was kept from before it, named after the servo it came from.
        ASSERT_EQ(rig.session.backupStore().list().size(), 1u);
        EXPECT_EQ(rig.session.backupStore().list()[0].servoName.trimmed(),
                  QString::fromStdString(ServoIdentity::name(scenario.block.data())).trimmed());
    }
}

// An update that fails names the line that says why, not the last line it happened to log.
TEST(ServoSession, AFailedUpdateNamesItsErrorLine) {
    SessionRig rig;
    const UpdateResult cancelled = rig.session.updateFirmware();
    EXPECT_EQ(cancelled.outcome, UpdateResult::Outcome::Failed);
    EXPECT_EQ(cancelled.line, MsgUpdateAborted);
    // Not started while another operation runs.
    std::optional<UpdateResult::Outcome> nested;
    QObject::connect(&rig.session, &ServoSession::statusLine, &rig.session,
                     [&rig, &nested](const QString& line) {
                         if (line == QLatin1String(MsgUpdateAborted) && !nested)
                             nested = rig.session.updateFirmware().outcome;
                     });
    EXPECT_EQ(rig.session.updateFirmware().outcome, UpdateResult::Outcome::Failed);
    EXPECT_EQ(nested, UpdateResult::Outcome::NotStarted);
}
