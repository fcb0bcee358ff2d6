// servoctl's commands against the simulated adapter and the fixtures in tests/data/cli (see the
// README there): the lines on standard output, the exit status, what reached the servo and
// the files written, byte for byte.
#include "aescipher.h"
#include "backupstore.h"
#include "commands.h"
#include "firmwarefile.h"
#include "manualcontroller.h"
#include "qtprinters.h"
#include "scenario.h"
#include "servoctl.h"
#include "servoparams.h"
#include "simcontroller.h"
#include "statushints.h"
#include "toolsettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <vector>

using namespace servoprog;
using namespace std::chrono_literals;

namespace {

// The lines servoctl prints on standard output, matched word for word; Error 03 and Error 04 read
// the same text and differ only by number, which the read and write tables tell apart.
const QString AdapterInfo = QStringLiteral("Info:Servo Programmer");
const QString PlugIn = QStringLiteral("Adapter plug-in!");
const QString Error02 = QStringLiteral("Error 02:Please check connect of module!");
const QString Error03 = QStringLiteral("Error 03:Can't read parameter!");
const QString ReadOk = QStringLiteral("Success read parameter!");
const QString Error04 = QStringLiteral("Error 04:Can't read parameter!");
const QString Error05 = QStringLiteral("Error 05:Please check connect or module");
const QString Error06 = QStringLiteral("Error 06:Can't write parameter!");
const QString WriteOk = QStringLiteral("Success write parameter!");
const QString DefaultOk = QStringLiteral("Success to default!");
const QString DefaultFailed = QStringLiteral("Error! Can't set default!");

// Paths of the fixtures under the test data's cli directory.
QString data(const QString& name) {
    return QStringLiteral(SERVOPROG_TEST_DATA "/cli/") + name;
}

// An unreadable or missing file yields an empty array, so a missing output file compares unequal
// to any non-empty fixture.
QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The servo's memory as bytes, for byte-for-byte comparison with a fixture file's contents.
QByteArray bytes(const ServoParams& block) {
    return QByteArray(reinterpret_cast<const char*>(block.data()), qsizetype(block.size()));
}

// Diagnostics carry prefixes and paths, so tests look for a fragment in any line rather than an
// exact line.
bool anyContains(const QStringList& lines, const QString& part) {
    for (const QString& line : lines)
        if (line.contains(part))
            return true;
    return false;
}

// rc stays -1 unless runServoctl returned.
struct Ran {
    int rc = -1;
    QStringList out;
    QStringList err;
};

class Servoctl : public ::testing::Test {
protected:
    // Runs servoctl in this process, collecting its output and error lines separately; a null
    // controller leaves the choice of adapter to servoctl, which the --simulate cases rely on.
    Ran run(const QStringList& args, HidController* controller = nullptr) {
        Ran r;
        ServoctlEnvironment env;
        env.out = [&r](const QString& line) { r.out << line; };
        env.err = [&r](const QString& line) { r.err << line; };
        // The settings file lives in this test's temporary directory, so no user settings are
        // read; while it is absent the built-in values apply.
        env.settingsPath = settingsPath();
        env.controller = controller;
        // Pauses are recorded instead of slept, so tests run without delay and can check how many
        // pauses were asked for and how long.
        env.sleeper = [this](std::chrono::milliseconds d) { pauses.push_back(d); };
        r.rc = runServoctl(args, env);
        return r;
    }

    /// A simulator the test can look into afterwards.
    std::unique_ptr<SimController> sim(const QString& scenarioFile) {
        // A scenario that fails to load is reported but the test carries on with a default
        // Scenario, so the failure shows alongside its consequences.
        std::string error;
        const auto scenario = Scenario::load(data(scenarioFile).toStdString(), &error);
        EXPECT_TRUE(scenario) << error;
        return std::make_unique<SimController>(scenario.value_or(Scenario{}), ToolSettings{});
    }

    // The command byte of each report sent to the adapter, in order; an empty list means servoctl
    // never touched the adapter.
    static std::vector<int> commands(const SimController& s) {
        std::vector<int> out;
        for (const auto& entry : s.wireLog())
            if (entry.toAdapter)
                out.push_back(entry.report[1]);
        return out;
    }

    // Files go in a per-test QTemporaryDir, removed with the fixture.
    QString temp(const QString& name) const { return dir.filePath(name); }
    QString settingsPath() const { return temp(QStringLiteral("servoprog.ini")); }
    // Replaces the whole settings file; a test that removes it afterwards returns to the built-in
    // values.
    void writeSettings(const QByteArray& ini) {
        QFile f(settingsPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(ini);
    }

    QTemporaryDir dir;
    // Every pause servoctl requested, in order, via the sleeper set in run.
    std::vector<std::chrono::milliseconds> pauses;
};

// ------------------------------------------------------------------------------------ info

/// What servoctl says once on standard error when the adapter is the simulator.
QString simulatedNote() {
    // The directory named is BackupStore's simulated one, so expected text follows wherever that
    // directory is.
    return QStringLiteral("servoctl: SIMULATED: the adapter is the simulator; no real servo is "
                          "read or written, and backups go to ") +
           BackupStore::simulatedDirectory();
}

// One info scenario: arguments, exit status, the exact output lines, and optionally a fragment the
// diagnostics must contain.
struct InfoCase {
    const char* name;
    QStringList args;
    int rc;
    QStringList out;
    const char* err = nullptr; // part of a diagnostic, when one is expected
};

// Lets gtest show the case's name instead of its bytes when a parameter fails.
void PrintTo(const InfoCase& c, std::ostream* os) {
    *os << c.name;
}

class Info : public Servoctl, public ::testing::WithParamInterface<InfoCase> {};

TEST_P(Info, PrintsAdapterAndIdentity) {
    const InfoCase& c = GetParam();
    QStringList args = c.args;
    // The scenario is the fixture's; the simulator is servoctl's own, as on a command line.
    args[1] = data(args[1]);
    // No controller is passed, so servoctl builds its own simulator from the --simulate argument.
    const Ran r = run(args);
    EXPECT_EQ(r.rc, c.rc);
    EXPECT_EQ(r.out, c.out);
    // With an expected fragment only that fragment is checked; otherwise standard error must match
    // exactly.
    if (c.err) {
        EXPECT_TRUE(anyContains(r.err, QLatin1String(c.err))) << r.err.join('\n').toStdString();
    } else {
        // Nothing but the simulator's one note and the hints of the error lines shown.
        QStringList expected{simulatedNote()};
        // Each output line that explainStatusLine has a hint for must be followed on standard
        // error by "hint: " and that hint, in the same order as the lines.
        for (const QString& line : c.out)
            if (const QString hint =
                    QString::fromStdString(explainStatusLine(line.toStdString()).text);
                !hint.isEmpty())
                expected << QStringLiteral("hint: ") + hint;
        EXPECT_EQ(r.err, expected) << r.err.join('\n').toStdString();
    }
}

// Kind 3 says DEFAULT is available while kinds 4 and 2 and a servo made in April 2020 do not;
// failures stop output at the step that failed.
INSTANTIATE_TEST_SUITE_P(
    Scenarios, Info,
    ::testing::Values(
        InfoCase{"kind3",
                 {"--simulate", "servo.json", "info"},
                 0,
                 {AdapterInfo, PlugIn, "Servo kind: 3", "Firmware: V010F03", "Servo Name: ALPHA   ",
                  "Manufacture: 2021/6/1", "DEFAULT: available"}},
        InfoCase{"kind4",
                 {"--simulate", "kind4.json", "info"},
                 0,
                 {AdapterInfo, PlugIn, "Servo kind: 4", "Firmware: V020007", "Servo Name: K4SERVO ",
                  "Manufacture: 2022/8/17", "DEFAULT: not available"}},
        InfoCase{"kind2",
                 {"--simulate", "kind2.json", "info"},
                 0,
                 {AdapterInfo, PlugIn, "Servo kind: 2", "Firmware: V010F00", "Servo Name: ALPHA   ",
                  "Manufacture: 2021/6/1", "DEFAULT: not available"}},
        InfoCase{"madeApril2020",
                 {"--simulate", "made-2020-4.json", "info"},
                 0,
                 {AdapterInfo, PlugIn, "Servo kind: 3", "Firmware: V010F03", "Servo Name: ALPHA   ",
                  "Manufacture: 2020/4/30", "DEFAULT: not available"}},
        InfoCase{"freshAdapter",
                 {"--simulate", "fresh-adapter.json", "info"},
                 0,
                 {"Initial read parameter!", AdapterInfo, PlugIn, "Servo kind: 3",
                  "Firmware: V010F03", "Servo Name: ALPHA   ", "Manufacture: 2021/6/1",
                  "DEFAULT: available"}},
        InfoCase{"lateAdapter",
                 {"--simulate", "late-adapter.json", "info"},
                 0,
                 {"Info:Late Programmer", PlugIn, "Servo kind: 3", "Firmware: V010F03",
                  "Servo Name: ALPHA   ", "Manufacture: 2021/6/1", "DEFAULT: available"}},
        InfoCase{
            "noServo", {"--simulate", "no-servo.json", "info"}, 1, {AdapterInfo, PlugIn, Error02}},
        InfoCase{"identityFails",
                 {"--simulate", "identity-fails.json", "info"},
                 1,
                 {AdapterInfo, PlugIn, Error02}},
        InfoCase{"blockFails",
                 {"--simulate", "block-fails.json", "info"},
                 1,
                 {AdapterInfo, PlugIn, "Servo kind: 3", "Firmware: V010F03", Error03}},
        InfoCase{"badMarker",
                 {"--simulate", "bad-marker.json", "info"},
                 1,
                 {},
                 "failed its first memory check"},
        InfoCase{"noAdapter",
                 {"--simulate", "no-adapter.json", "--wait", "0", "info"},
                 1,
                 {},
                 "no adapter (USB 0471:13aa) found within 0 s"},
        // Control characters from the device reach the terminal as '?'.
        InfoCase{"escapes",
                 {"--simulate", "escapes.json", "info"},
                 0,
                 {"Info:Prog?]0;x?", PlugIn, "Servo kind: 3", "Firmware: V010F03",
                  "Servo Name: AB?[2JCD", "Manufacture: 2021/6/1", "DEFAULT: available"}}));

// A scenario that can't be read is a bad command line, status 2, and nothing reaches standard
// output.
TEST_F(Servoctl, UnusableScenarioIsABadCommandLine) {
    const Ran missing = run({"--simulate", temp("absent.json"), "info"});
    EXPECT_EQ(missing.rc, ExitUsage);
    EXPECT_TRUE(anyContains(missing.err, QStringLiteral("absent.json")));
    EXPECT_TRUE(missing.out.isEmpty());
}

TEST_F(Servoctl, TraceCapturesEveryReport) {
    auto s = sim(QStringLiteral("servo.json"));
    const QString trace = temp(QStringLiteral("trace.txt"));
    const Ran r = run({"--trace", trace, "info"}, s.get());
    ASSERT_EQ(r.rc, ExitOk);
    // Trace lines alternate request and answer, so the expected list repeats each command for its
    // answer.
    const QStringList lines = QString::fromLatin1(contents(trace)).split('\n', Qt::SkipEmptyParts);
    // Memory check, identity, the block in two chunks: each request answered.
    const QStringList expected = {"91", "91", "8a", "8a", "cd", "cd", "cd", "cd"};
    // Four requests each answered gives exactly eight lines; an extra or missing report fails
    // here.
    ASSERT_EQ(lines.size(), expected.size()) << lines.join('\n').toStdString();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Even lines are requests to the adapter, odd ones the answers.
        const QString direction = i % 2 == 0 ? QStringLiteral("OUT ") : QStringLiteral("IN ");
        EXPECT_TRUE(lines[i].startsWith(direction)) << lines[i].toStdString();
        // Each report is printed as 128 characters after its direction prefix.
        EXPECT_EQ(lines[i].size(), direction.size() + 128);
        if (i % 2 == 0) {
            // The two characters after the first two are the report's second byte in hex, the same
            // report[1] that commands() reads; only requests are checked since answers echo them.
            EXPECT_EQ(lines[i].mid(direction.size() + 2, 2), expected[i]) << i;
        }
    }
}

// The trace file is opened before the adapter, so a failure there is a usage error and no command
// is sent.
TEST_F(Servoctl, TraceThatCantBeCreatedTouchesNoAdapter) {
    auto s = sim(QStringLiteral("servo.json"));
    const Ran r = run({"--trace", temp("no/such/dir/trace.txt"), "info"}, s.get());
    EXPECT_EQ(r.rc, ExitUsage);
    EXPECT_TRUE(anyContains(r.err, QStringLiteral("trace file")));
    EXPECT_TRUE(commands(*s).empty());
}

// A device with other vendor and product IDs is not taken for the adapter; --wait 0 makes servoctl
// give up at once.
TEST_F(Servoctl, OtherDevicesAreNoAdapter) {
    servoprog::testing::ManualController controller;
    controller.plug(std::make_unique<servoprog::testing::ScriptedDevice>(0x046D, 0xC077));
    const Ran r = run({"--wait", "0", "info"}, &controller);
    EXPECT_EQ(r.rc, ExitFailed);
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_TRUE(anyContains(r.err, QStringLiteral("no adapter"))) << r.err.join('\n').toStdString();
}

// The controller's own open error is passed on, together with servoctl's statement that the
// adapter can't be opened.
TEST_F(Servoctl, AdapterThatCantBeOpenedSaysWhy) {
    servoprog::testing::ManualController controller;
    controller.openError = QStringLiteral("permission denied on /dev/hidraw3");
    controller.plug(std::make_unique<servoprog::testing::ScriptedDevice>());
    const Ran r = run({"info"}, &controller);
    EXPECT_EQ(r.rc, ExitFailed);
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_TRUE(anyContains(r.err, QStringLiteral("permission denied on /dev/hidraw3")));
    EXPECT_TRUE(anyContains(r.err, QStringLiteral("can't be opened")));
}

// ------------------------------------------------------------------------------------ read

struct ReadCase {
    const char* scenario;
    QStringList out;
    const char* expected; // the file servoctl must leave
    bool noted;           // a diagnostic explains a kind-2 servo
};

void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.scenario;
}

class Read : public Servoctl, public ::testing::WithParamInterface<ReadCase> {};

// READ checks the marker, polls for the servo and reads the block in two chunks; the file written
// must equal the fixture byte for byte.
TEST_P(Read, StoresExactlyTheServosBlock) {
    const ReadCase& c = GetParam();
    auto s = sim(QLatin1String(c.scenario));
    const QString target = temp(QStringLiteral("out.svo"));
    const Ran r = run({"read", target}, s.get());
    EXPECT_EQ(r.rc, ExitOk);
    EXPECT_EQ(r.out, c.out);
    // Only the kind-2 case is expected to say anything on standard error.
    EXPECT_EQ(!r.err.isEmpty(), c.noted) << r.err.join('\n').toStdString();
    EXPECT_EQ(contents(target), contents(data(QLatin1String(c.expected))));
    EXPECT_EQ(commands(*s),
              (std::vector<int>{CmdReadMarker, CmdPollPresence, CmdReadBlock, CmdReadBlock}));
}

// A kind-2 servo's file is expected to equal servo.svo, with a note on standard error and no
// success line.
INSTANTIATE_TEST_SUITE_P(
    Kinds, Read,
    ::testing::Values(ReadCase{"servo.json", {AdapterInfo, PlugIn, ReadOk}, "servo.svo", false},
                      ReadCase{"kind4.json", {AdapterInfo, PlugIn, ReadOk}, "kind4.svo", false},
                      // READ writes no line for a kind-2 servo.
                      ReadCase{"kind2.json", {AdapterInfo, PlugIn}, "servo.svo", true}));

TEST_F(Servoctl, ReadPausesBetweenIdentityAndBlock) {
    auto s = sim(QStringLiteral("servo.json"));
    // The sleeper records rather than sleeps, so the exact number and length of pauses can be
    // compared.
    ASSERT_EQ(run({"read", temp(QStringLiteral("out.svo"))}, s.get()).rc, ExitOk);
    // One pause before each of the four chunks, and READ's own after the identity.
    EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds>(5, 25ms)));
}

// err may be null, in which case only the output lines and the untouched file are checked.
struct ReadFailure {
    const char* scenario;
    QStringList out;
    const char* err;
};

void PrintTo(const ReadFailure& c, std::ostream* os) {
    *os << c.scenario;
}

class ReadFails : public Servoctl, public ::testing::WithParamInterface<ReadFailure> {};

// An existing file at the target must survive a failed read unchanged.
TEST_P(ReadFails, LeavesTheEarlierFileAsItWas) {
    const ReadFailure& c = GetParam();
    auto s = sim(QLatin1String(c.scenario));
    const QString target = temp(QStringLiteral("out.svo"));
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("earlier");
    }
    // --wait 0 makes the no-adapter case fail at once instead of waiting.
    const Ran r = run({"--wait", "0", "read", target}, s.get());
    EXPECT_EQ(r.rc, ExitFailed);
    EXPECT_EQ(r.out, c.out);
    if (c.err) {
        EXPECT_TRUE(anyContains(r.err, QLatin1String(c.err))) << r.err.join('\n').toStdString();
    }
    // An error line is explained on standard error, as the line READ itself logged.
    if (!c.out.isEmpty()) {
        EXPECT_TRUE(r.err.contains(
            QStringLiteral("hint: ") +
            QString::fromStdString(explainStatusLine(c.out.last().toStdString()).text)))
            << r.err.join('\n').toStdString();
    }
    // The earlier contents are intact, so a failed read never truncates or replaces the target.
    EXPECT_EQ(contents(target), QByteArray("earlier"));
    // Nothing half-written is left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"out.svo"});
}

// Failures on the servo side print their error line; marker and adapter failures print nothing and
// explain on standard error.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadFails,
    ::testing::Values(ReadFailure{"block-fails.json", {AdapterInfo, PlugIn, Error03}, nullptr},
                      ReadFailure{"identity-fails.json", {AdapterInfo, PlugIn, Error02}, nullptr},
                      ReadFailure{"no-servo.json", {AdapterInfo, PlugIn, Error02}, nullptr},
                      ReadFailure{"bad-marker.json", {}, "memory check"},
                      ReadFailure{"no-adapter.json", {}, "no adapter"}));

// The target's directory is checked before the adapter is opened, so no command is sent and
// nothing is printed.
TEST_F(Servoctl, ReadToAPlaceThatCantTakeAFileTouchesNoAdapter) {
    auto s = sim(QStringLiteral("servo.json"));
    const Ran r = run({"read", temp("no/such/dir/out.svo")}, s.get());
    EXPECT_EQ(r.rc, ExitFailed);
    EXPECT_TRUE(anyContains(r.err, QStringLiteral("out.svo")));
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_TRUE(commands(*s).empty());
}

// ----------------------------------------------------------------------------------- write

struct WriteCase {
    // A scenario, the parameter file to write, and the fixture the servo's memory must equal
    // afterwards.
    const char* scenario;
    const char* file;
    const char* expected; // the servo's memory afterwards
};

void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.scenario;
}

class Write : public Servoctl, public ::testing::WithParamInterface<WriteCase> {};

// WRITE reads the servo's block first and lays the file's settings over it, then sends the result
// in two chunks.
TEST_P(Write, LaysTheFilesSettingsOverTheServosBlock) {
    const WriteCase& c = GetParam();
    auto s = sim(QLatin1String(c.scenario));
    const Ran r = run({"write", data(QLatin1String(c.file))}, s.get());
    EXPECT_EQ(r.rc, ExitOk);
    EXPECT_EQ(r.out, (QStringList{AdapterInfo, PlugIn, WriteOk}));
    // Comparing the whole memory catches bytes changed that the file should not have touched.
    EXPECT_EQ(bytes(s->adapter().servoMemory()), contents(data(QLatin1String(c.expected))));
    EXPECT_EQ(commands(*s), (std::vector<int>{CmdReadMarker, CmdPollPresence, CmdReadBlock,
                                              CmdReadBlock, CmdWriteBlock, CmdWriteBlock}));
}

INSTANTIATE_TEST_SUITE_P(Kinds, Write,
                         ::testing::Values(WriteCase{"servo.json", "settings.svo", "written.svo"},
                                           WriteCase{"kind4.json", "kind4-settings.svo",
                                                     "kind4-written.svo"}));

// For a kind-2 servo the file's settings are not applied: the servo ends with the block it already
// had, servo.svo, and standard error mentions kind-2.
TEST_F(Servoctl, WriteGivesAKind2ServoItsOwnBlockBack) {
    auto s = sim(QStringLiteral("kind2.json"));
    const Ran r = run({"write", data("settings.svo")}, s.get());
    EXPECT_EQ(r.rc, ExitOk);
    EXPECT_EQ(r.out, (QStringList{AdapterInfo, PlugIn, WriteOk}));
    EXPECT_TRUE(anyContains(r.err, QStringLiteral("kind-2")));
    EXPECT_EQ(bytes(s->adapter().servoMemory()), contents(data("servo.svo")));
}

// line is the last output line expected; commands is the exact sequence the adapter must have
// received.
struct WriteFailure {
    const char* scenario;
    QString line;
    std::vector<int> commands;
};

void PrintTo(const WriteFailure& c, std::ostream* os) {
    *os << c.scenario;
}

class WriteFails : public Servoctl, public ::testing::WithParamInterface<WriteFailure> {};

TEST_P(WriteFails, SaysWhyWithItsLine) {
    const WriteFailure& c = GetParam();
    auto s = sim(QLatin1String(c.scenario));
    const auto before = s->adapter().servoMemory();
    const Ran r = run({"write", data("settings.svo")}, s.get());
    EXPECT_EQ(r.rc, ExitFailed);
    EXPECT_EQ(r.out, (QStringList{AdapterInfo, PlugIn, c.line}));
    EXPECT_EQ(commands(*s), c.commands);
    // The failure line is explained on standard error with its hint, as in the read failures.
    EXPECT_TRUE(
        r.err.contains(QStringLiteral("hint: ") +
                       QString::fromStdString(explainStatusLine(c.line.toStdString()).text)))
        << r.err.join('\n').toStdString();
    // Error 06 comes after the write commands were sent, so memory may have changed; every other
    // failure stops before any write, so memory must be as before.
    if (c.line != Error06) {
        EXPECT_EQ(s->adapter().servoMemory(), before);
    }
}

// Error 05 follows a failed presence poll or identity, Error 04 a failed block read, Error 06 a
// failed write.
INSTANTIATE_TEST_SUITE_P(
    Table, WriteFails,
    ::testing::Values(WriteFailure{"no-servo.json", Error05, {CmdReadMarker, CmdPollPresence}},
                      WriteFailure{
                          "identity-fails.json", Error05, {CmdReadMarker, CmdPollPresence}},
                      WriteFailure{"block-fails.json",
                                   Error04,
                                   {CmdReadMarker, CmdPollPresence, CmdReadBlock, CmdReadBlock}},
                      WriteFailure{"write-fails.json",
                                   Error06,
                                   {CmdReadMarker, CmdPollPresence, CmdReadBlock, CmdReadBlock,
                                    CmdWriteBlock, CmdWriteBlock}}));

// Each bad file is refused before the adapter is opened: short.svo is one byte short of the 95 a
// block needs, and a directory is not a file.
TEST_F(Servoctl, WriteRefusesWhatIsNotAParameterFileBeforeTouchingTheAdapter) {
    const QString missing = temp(QStringLiteral("missing.svo"));
    struct Case {
        QString file;
        const char* err;
    };
    const Case cases[] = {{missing, "missing.svo"},
                          {data("short.svo"), "holds 94 bytes"},
                          {dir.path(), "is not a file"}};
    // A fresh simulator per case, so commands from one case can't appear in another's check.
    for (const Case& c : cases) {
        auto s = sim(QStringLiteral("servo.json"));
        const auto before = s->adapter().servoMemory();
        const Ran r = run({"write", c.file}, s.get());
        EXPECT_EQ(r.rc, ExitFailed) << c.err;
        EXPECT_TRUE(r.out.isEmpty()) << c.err;
        EXPECT_TRUE(anyContains(r.err, QLatin1String(c.err))) << r.err.join('\n').toStdString();
        EXPECT_TRUE(commands(*s).empty()) << c.err;
        EXPECT_EQ(s->adapter().servoMemory(), before) << c.err;
    }
}

// --------------------------------------------------------------------------------- default

struct DefaultCase {
    // A scenario, the exit status and output expected, whether the restore command reached the
    // servo, and an optional fragment of the diagnostic.
    const char* scenario;
    int rc;
    QStringList out;
    bool sent; // command 90 reached the servo
    const char* err;
};

void PrintTo(const DefaultCase& c, std::ostream* os) {
    *os << c.scenario;
}

class Default : public Servoctl, public ::testing::WithParamInterface<DefaultCase> {};

TEST_P(Default, AsksOnlyAServoThatCanRestore) {
    const DefaultCase& c = GetParam();
    auto s = sim(QLatin1String(c.scenario));
    // Settings changed since the servo left the factory.
    auto changed = s->adapter().servoMemory();
    // A byte changed in memory so that a restore shows up as memory equal to factoryBlock() again.
    changed[4] = 33;
    s->adapter().setServoMemory(changed);
    const Ran r = run({"default"}, s.get());
    EXPECT_EQ(r.rc, c.rc);
    EXPECT_EQ(r.out, c.out);
    const std::vector<int> sent = commands(*s);
    // The restore command is sent once when servoctl asks, and never when it refuses beforehand.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), CmdRestoreDefaults), c.sent ? 1 : 0);
    if (c.err) {
        EXPECT_TRUE(anyContains(r.err, QLatin1String(c.err))) << r.err.join('\n').toStdString();
    }
    // Memory matches the factory block exactly when the command succeeded; no-restore.json
    // receives the command but stays changed.
    const bool restored = s->adapter().servoMemory() == s->adapter().factoryBlock();
    EXPECT_EQ(restored, c.rc == ExitOk);
}

// A servo made in May 2020 can restore but one made in April 2020 is refused, as are kinds 4 and
// 2; servo and block failures stop before the command.
INSTANTIATE_TEST_SUITE_P(
    Table, Default,
    ::testing::Values(
        DefaultCase{"servo.json", 0, {AdapterInfo, PlugIn, DefaultOk}, true, nullptr},
        DefaultCase{"made-2020-5.json", 0, {AdapterInfo, PlugIn, DefaultOk}, true, nullptr},
        DefaultCase{"no-restore.json", 1, {AdapterInfo, PlugIn, DefaultFailed}, true, nullptr},
        DefaultCase{"made-2020-4.json", 1, {AdapterInfo, PlugIn}, false, "May 2020"},
        DefaultCase{"kind4.json", 1, {AdapterInfo, PlugIn}, false, "only kind-3"},
        DefaultCase{"kind2.json", 1, {AdapterInfo, PlugIn}, false, "only kind-3"},
        DefaultCase{"no-servo.json", 1, {AdapterInfo, PlugIn}, false, "Error 02"},
        DefaultCase{"block-fails.json", 1, {AdapterInfo, PlugIn}, false, "Error 03"}));

// ---------------------------------------------------------------------------------- decode

TEST_F(Servoctl, DecodePrintsTheSettingsAsThePagesShowThem) {
    // Without --kind a bare file is decoded as kind 3, giving the full list of settings pages in
    // order.
    const Ran kind3 = run({"decode", data("servo.svo")});
    EXPECT_EQ(kind3.rc, ExitOk);
    EXPECT_EQ(kind3.out,
              (QStringList{"Servo Name: ALPHA   ", "Manufacture: 2021/6/1", "Servo Angle: 120",
                           "Servo Neutral: 10", "Damping Factor: 300", "PWM Power: 78.4 %",
                           "Sensitivity: High", "PPM Range: 900~2100 us", "Soft Start: off",
                           "Inversion: on", "Narrow Band: off", "SANWA SSR: off",
                           "Lose PPM Protection: Keep Position", "Over Load Protection: on",
                           "Level 1: 1.4 S, 60.0 %", "Level 2: 5.0 S, 40.0 %",
                           "Level 3: 10.4 S, 29.0 %"}));

    // Given --kind 4, decode shows only what a kind-4 servo has: PWM power, ProPTL and inversion.
    const Ran kind4 = run({"decode", "--kind", "4", data("kind4.svo")});
    EXPECT_EQ(kind4.rc, ExitOk);
    EXPECT_EQ(kind4.out, (QStringList{"Servo Name: K4SERVO ", "Manufacture: 2022/8/17",
                                      "PWM Power: 58.8 %", "ProPTL: 6.0 s", "Inversion: off"}));
}

TEST_F(Servoctl, DecodeShowsNarrowBandAndTheOverloadLevels) {
    // Checked line by line rather than as a list, so only these values matter.
    const Ran r = run({"decode", data("settings.svo")});
    EXPECT_EQ(r.rc, ExitOk);
    for (const char* line :
         {"Servo Angle: 200", "Servo Neutral: -20", "Damping Factor: 450", "PWM Power: 90.2 %",
          "Sensitivity: Midium", "PPM Range: 450~1050 us", "Soft Start: on", "Inversion: off",
          "Narrow Band: on", "SANWA SSR: off", "Lose PPM Protection: Go Neutral Position",
          "Level 1: 2.0 S, 78.4 %", "Level 2: 6.1 S, 51.0 %", "Level 3: 10.2 S, 35.3 %"})
        EXPECT_TRUE(r.out.contains(QLatin1String(line))) << line;
}

TEST_F(Servoctl, DecodeWithoutProtectionShowsNoLevels) {
    QByteArray block = contents(data("servo.svo"));
    // Clearing the high bit of byte 37 and keeping the rest turns overload protection off, as the
    // output check shows.
    block[37] = char(block[37] & 0x7F);
    const QString path = temp(QStringLiteral("off.svo"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(block);
    f.close();
    const Ran r = run({"decode", path});
    EXPECT_EQ(r.rc, ExitOk);
    EXPECT_TRUE(r.out.contains(QStringLiteral("Over Load Protection: off")));
    // With protection off no level line is printed at all.
    EXPECT_FALSE(anyContains(r.out, QStringLiteral("Level ")));
}

TEST_F(Servoctl, DecodeRefusesWhatIsNotAParameterFile) {
    // short.svo holds 94 bytes, one fewer than a block, and the message gives that count.
    const Ran shortFile = run({"decode", data("short.svo")});
    EXPECT_EQ(shortFile.rc, ExitFailed);
    EXPECT_TRUE(shortFile.out.isEmpty());
    EXPECT_TRUE(anyContains(shortFile.err, QStringLiteral("holds 94 bytes")));

    const Ran missing = run({"decode", temp(QStringLiteral("missing.svo"))});
    EXPECT_EQ(missing.rc, ExitFailed);
    EXPECT_TRUE(anyContains(missing.err, QStringLiteral("missing.svo")));
}

// ------------------------------------------------------------------------- firmware files

TEST_F(Servoctl, MadeFirmwareFileDecryptsToTheTextAndPassesTheCheck) {
    // The file made must decrypt with the default settings' key to exactly the lines of the source
    // text.
    const QString sfw = temp(QStringLiteral("fw.sfw"));
    const Ran made = run({"make-sfw", data("firmware.txt"), sfw});
    EXPECT_EQ(made.rc, ExitOk);
    EXPECT_EQ(
        made.out,
        QStringList{QStringLiteral("Made \"%1\" from \"%2\".").arg(sfw, data("firmware.txt"))});
    EXPECT_TRUE(made.err.isEmpty()) << made.err.join('\n').toStdString();

    AesCipher aes;
    const FirmwareText text = loadFirmwareLines(aes, sfw.toStdString(), ToolSettings{});
    EXPECT_EQ(text.decryptResult, AesCipher::DecOk);
    // Compared as split lines, so the check follows splitFirmwareText rather than raw bytes.
    EXPECT_EQ(text.lines, splitFirmwareText(contents(data("firmware.txt")).toStdString()));

    // check-sfw prints the verdict and what it found: model, target bytes and line counts.
    const Ran checked = run({"check-sfw", sfw});
    EXPECT_EQ(checked.rc, ExitOk);
    EXPECT_EQ(checked.out,
              (QStringList{"Firmware file \"fw.sfw\" passed the pre-flight check.", "Model: ALPHA",
                           "Target: 01 02", "Lines: 5, erase lines: 1, data records: 2"}));
}

TEST_F(Servoctl, FirmwareKeyComesFromTheSettings) {
    // make-sfw and check-sfw both read the key byte from the settings, so a file made with one key
    // checks with that key.
    writeSettings("[firmware]\nkeyByte=0x33\n");
    const QString sfw = temp(QStringLiteral("fw.sfw"));
    ASSERT_EQ(run({"make-sfw", data("firmware.txt"), sfw}).rc, ExitOk);
    EXPECT_EQ(run({"check-sfw", sfw}).rc, ExitOk);

    // Without the settings file the built-in key applies, and the file made with the other key
    // fails with its verdict on standard output.
    QFile::remove(settingsPath());
    const Ran other = run({"check-sfw", sfw});
    EXPECT_EQ(other.rc, ExitFailed);
    EXPECT_TRUE(anyContains(other.out, QStringLiteral("made with another key")))
        << other.out.join('\n').toStdString();
}

TEST_F(Servoctl, SettingsProblemsAreToldOnStandardError) {
    // An unreadable keyByte is a warning naming the setting, not a failure; the built-in key is
    // used in its place.
    writeSettings("[firmware]\nkeyByte=zz\n");
    const QString sfw = temp(QStringLiteral("fw.sfw"));
    const Ran r = run({"make-sfw", data("firmware.txt"), sfw});
    EXPECT_EQ(r.rc, ExitOk);
    EXPECT_TRUE(anyContains(r.err, QStringLiteral("keyByte"))) << r.err.join('\n').toStdString();
    // The built-in key was used instead.
    EXPECT_EQ(run({"check-sfw", sfw}).rc, ExitOk);
}

struct CheckFailure {
    const char* name;
    const char* text; // the firmware text the file is made from; null: the file itself
    const char* file; // with text null: the file to check
    const char* verdict;
};

void PrintTo(const CheckFailure& c, std::ostream* os) {
    *os << c.name;
}

class CheckSfwFails : public Servoctl, public ::testing::WithParamInterface<CheckFailure> {};

TEST_P(CheckSfwFails, PrintsTheVerdict) {
    const CheckFailure& c = GetParam();
    // A named fixture is checked as it is; otherwise the file is made here from the given text.
    QString sfw = c.file ? data(QLatin1String(c.file)) : temp(QStringLiteral("fw.sfw"));
    if (c.text) {
        const Ran made = run({"make-sfw", data(QLatin1String(c.text)), sfw});
        ASSERT_EQ(made.rc, ExitOk);
        // The maker hears of it too, but gets the file.
        EXPECT_TRUE(anyContains(made.err, QStringLiteral("warning:")));
    }
    const Ran r = run({"check-sfw", sfw});
    EXPECT_EQ(r.rc, ExitFailed);
    // A failed check prints exactly one verdict line.
    ASSERT_EQ(r.out.size(), 1) << r.out.join('\n').toStdString();
    EXPECT_TRUE(r.out[0].contains(QLatin1String(c.verdict))) << r.out[0].toStdString();
}

// Bad hex is located by line and columns, and a missing file gives the system's error text.
INSTANTIATE_TEST_SUITE_P(
    Table, CheckSfwFails,
    ::testing::Values(CheckFailure{"badHex", "firmware-bad-hex.txt", nullptr,
                                   "line 3, columns 12-13: \"ZZ\" is not a hexadecimal byte"},
                      CheckFailure{"noHeader", "firmware-no-header.txt", nullptr, "has no header"},
                      CheckFailure{"plainText", nullptr, "firmware.txt", "can't be decrypted"},
                      CheckFailure{"missing", nullptr, "missing.sfw",
                                   "can't be opened: No such file or directory"}));

// As root, "read /dev/full" used to replace the device node with a regular file and report
// success; a FIFO became a plain file the same way.
TEST_F(Servoctl, ASaveNeverReplacesAPipeOrADevice) {
    const QString fifo = temp(QStringLiteral("out.fifo"));
    // A named pipe is put where the output file would go.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString text = temp(QStringLiteral("fw.txt"));
    ASSERT_TRUE(QFile::copy(data("firmware.txt"), text));
    // Both read and make-sfw save a file, so both must refuse the pipe.
    const std::vector<QStringList> commands = {
        {QStringLiteral("--simulate"), QStringLiteral("read"), fifo},
        {QStringLiteral("make-sfw"), text, fifo},
    };
    for (const QStringList& args : commands) {
        const Ran r = run(args);
        EXPECT_EQ(r.rc, ExitFailed) << args.join(' ').toStdString();
        EXPECT_TRUE(anyContains(r.err, QStringLiteral("a pipe (FIFO), not a regular file")))
            << r.err.join('\n').toStdString();
        // lstat looks at the path itself, confirming it is still a FIFO and was not replaced by a
        // regular file.
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(fifo).constData(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the pipe is still a pipe";
    }
}

// The scenario's size limit looked at the file's size, 0 for a device: --simulate /dev/zero
// read until the memory ran out.
TEST_F(Servoctl, AScenarioThatNeverEndsIsRefused) {
    // /dev/zero has no size to check and never ends, so servoctl must stop reading at its limit
    // and call the scenario too large.
    const Ran r =
        run({QStringLiteral("--simulate"), QStringLiteral("/dev/zero"), QStringLiteral("info")});
    EXPECT_EQ(r.rc, ExitUsage);
    EXPECT_TRUE(anyContains(r.err, QStringLiteral("too large for a scenario file")))
        << r.err.join('\n').toStdString();
}

TEST_F(Servoctl, MakeSfwNeverReplacesItsOwnText) {
    const QString text = temp(QStringLiteral("fw.txt"));
    ASSERT_TRUE(QFile::copy(data("firmware.txt"), text));
    // The same path as input and output is refused, and the text keeps its original bytes.
    const Ran r = run({"make-sfw", text, text});
    EXPECT_EQ(r.rc, ExitFailed);
    EXPECT_TRUE(anyContains(r.err, QStringLiteral("firmware text itself")));
    EXPECT_EQ(contents(text), contents(data("firmware.txt")));
}

TEST_F(Servoctl, MakeSfwWithoutItsTextMakesNothing) {
    const QString sfw = temp(QStringLiteral("fw.sfw"));
    // A missing text is reported by name and no .sfw is left behind.
    const Ran r = run({"make-sfw", temp(QStringLiteral("missing.txt")), sfw});
    EXPECT_EQ(r.rc, ExitFailed);
    EXPECT_TRUE(anyContains(r.err, QStringLiteral("missing.txt")));
    EXPECT_FALSE(QFile::exists(sfw));
}

// make-sfw, import, export -o and an equal diff used to succeed without a word.
TEST_F(Servoctl, CommandsThatWouldBeSilentSayOneLineUnlessQuiet) {
    // A kind-4 profile with one setting, for import to turn into a block.
    const QString profile = temp(QStringLiteral("p.json"));
    QFile f(profile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"({"kind": 4, "settings": {"pwmPercent": 80}})");
    f.close();
    // Each command with its one line of confirmation; make-sfw, import and export name the files
    // they wrote.
    const struct {
        QStringList args;
        QString line;
    } cases[] = {
        {{"make-sfw", data("firmware.txt"), temp("m.sfw")},
         QStringLiteral("Made \"%1\" from \"%2\".").arg(temp("m.sfw"), data("firmware.txt"))},
        {{"import", profile, temp("i.svo")},
         QStringLiteral("Wrote \"%1\" for a kind-4 servo.").arg(temp("i.svo"))},
        {{"export", data("servo.svo"), "-o", temp("e.json")},
         QStringLiteral("Wrote the kind-3 profile to \"%1\".").arg(temp("e.json"))},
        {{"diff", data("servo.svo"), data("servo.svo")},
         QStringLiteral("The two blocks are equal.")},
    };
    for (const auto& c : cases) {
        const Ran said = run(c.args);
        EXPECT_EQ(said.rc, ExitOk) << said.err.join('\n').toStdString();
        EXPECT_EQ(said.out, QStringList{c.line});
        // -q before the command removes that line while the status stays 0.
        const Ran quiet = run(QStringList{QStringLiteral("-q")} + c.args);
        EXPECT_EQ(quiet.rc, ExitOk);
        EXPECT_TRUE(quiet.out.isEmpty()) << quiet.out.join('\n').toStdString();
    }
}

// ---------------------------------------------------------------------------- command line

// One line for the mistake and one pointing to the help, not the whole usage text.
TEST_F(Servoctl, BadCommandLineExitsWith2AndAPointerToTheHelp) {
    // An unknown command is a usage error with exactly two lines on standard error and nothing on
    // standard output.
    const Ran r = run({"frobnicate"});
    EXPECT_EQ(r.rc, ExitUsage);
    EXPECT_TRUE(r.out.isEmpty());
    ASSERT_EQ(r.err.size(), 2) << r.err.join('\n').toStdString();
    EXPECT_EQ(r.err[0], QStringLiteral("servoctl: unknown command \"frobnicate\""));
    EXPECT_TRUE(r.err[1].contains(QStringLiteral("servoctl --help")));
}

TEST_F(Servoctl, HelpForOneCommandShowsItsLineAndItsOptions) {
    // Help for update shows its own options only; --verify belongs to write and default.
    const Ran r = run({"help", "update"});
    EXPECT_EQ(r.rc, ExitOk);
    const QString text = r.out.join('\n');
    EXPECT_TRUE(text.startsWith(QStringLiteral("Usage: servoctl [OPTIONS] update")));
    EXPECT_TRUE(text.contains(QStringLiteral("update FILE.sfw")));
    EXPECT_TRUE(text.contains(QStringLiteral("--dry-run")));
    EXPECT_FALSE(text.contains(QStringLiteral("--kind"))) << "not an option of update";
    EXPECT_TRUE(text.contains(QStringLiteral("--no-backup"))) << "listed first of several";
    EXPECT_TRUE(text.contains(QStringLiteral("--json"))) << "listed in the middle";
    EXPECT_FALSE(text.contains(QStringLiteral("--verify"))) << "write and default only";
    // An option whose description runs over two lines keeps its second line in the per-command
    // help.
    const QString write = run({"help", "write"}).out.join('\n');
    EXPECT_TRUE(write.contains(QStringLiteral("--verify")));
    EXPECT_TRUE(write.contains(QStringLiteral("go on without a backup of the\n")))
        << "an option's second line comes with it";
    // Help for an unknown command is a usage error.
    EXPECT_EQ(run({"help", "nonsense"}).rc, ExitUsage);
}

TEST_F(Servoctl, HelpGoesToStandardOutput) {
    // Help is normal output: status 0, nothing on standard error.
    const Ran r = run({"--help"});
    EXPECT_EQ(r.rc, ExitOk);
    ASSERT_FALSE(r.out.isEmpty());
    EXPECT_TRUE(r.out[0].startsWith(QStringLiteral("Usage: servoctl")));
    EXPECT_TRUE(r.err.isEmpty());
}

} // namespace
