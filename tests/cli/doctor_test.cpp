// servoctl doctor: the report a user with a real adapter sends with a bug, what each check
// concludes, and that it writes nothing unless asked to.
#include "clirun.h"
#include "commands.h"
#include "doctor.h"
#include "manualcontroller.h"
#include "simcontroller.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>

#include <sys/stat.h>

using namespace servoprog;
using namespace servoprog::testing;

namespace {

// The keys of the JSON checks object and the labels of the text report, in the same order; each
// label is expected at the start of a report line.
const QStringList CheckKeys{"memoryCheck", "presence", "blockReads", "polls", "writeTest"};
const QStringList CheckLabels{
    "  memory check: ", "  presence: ", "  block reads: ", "  polls: ", "  write test: "};

// Like CliTest: settings point at a file in the temporary folder that is never created, so every
// run sees the defaults.
struct Doctor : ::testing::Test {
    QTemporaryDir dir;

    CliRun run(const QStringList& args, HidController* controller = nullptr) {
        CliInput in;
        in.controller = controller;
        in.settingsPath = dir.filePath(QStringLiteral("none.ini"));
        return runCli(args, in);
    }
    // Lets a test pass a SimController by reference; it still goes in as the HidController
    // pointer.
    CliRun run(const QStringList& args, SimController& sim) { return run(args, &sim); }

    // Expects exactly one output line and that it parses as JSON; on a parse failure the
    // expectation fails and an empty object comes back, so the lookups that follow just miss.
    static QJsonObject document(const CliRun& r) {
        EXPECT_EQ(r.out.size(), 1) << "one JSON document";
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(r.out.value(0).toUtf8(), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
        return doc.object();
    }
    // Doctor's checks sit under the first adapter in the adapters array; tests that need other
    // adapters read the array themselves.
    static QJsonObject checks(const QJsonObject& doc) {
        return doc.value("adapters").toArray().at(0).toObject().value("checks").toObject();
    }
    // Gives "passed", "failed" or "skipped" for one check, or an empty string when the check is
    // absent.
    static QString result(const QJsonObject& doc, const char* check) {
        return checks(doc).value(QLatin1String(check)).toObject().value("result").toString();
    }
    /// The commands the adapter received, once each.
    static std::set<int> commandsSent(const SimController& sim) {
        // The wire log holds reports in both directions; only those sent to the adapter count,
        // report byte 1 is the command, and the set drops repeats and keeps them sorted.
        std::set<int> out;
        for (const auto& entry : sim.wireLog())
            if (entry.toAdapter)
                out.insert(entry.report[1]);
        return out;
    }
};

// The promise to everyone asked to run it: a report, whatever the scenario, in both forms.
TEST_F(Doctor, SimulatedGivesAFullReportAndValidJsonForEveryExampleScenario) {
    // The example scenarios are the ones in the docs folder, found relative to the test data
    // folder.
    const QDir examples(QStringLiteral(SERVOPROG_TEST_DATA "/../../docs/scenarios"));
    const QStringList files = examples.entryList({QStringLiteral("*.json")}, QDir::Files);
    // Guards against the folder being empty or moved, which would make the loop pass without
    // checking anything.
    ASSERT_GE(files.size(), 9);
    for (const QString& name : files) {
        SCOPED_TRACE(name.toStdString());
        const QString scenario = examples.filePath(name);
        // --simulate plays one adapter; a bench of several is not one doctor's report.
        const auto adapters = Scenario::loadAll(scenario.toStdString(), nullptr);
        ASSERT_TRUE(adapters);
        // A scenario file may describe a bench of several adapters; those are skipped, since
        // --simulate plays only one.
        if (adapters->size() != 1)
            continue;
        const CliRun text = run({"doctor", "--simulate", scenario});
        // Either status is fine here: the scenario decides whether a problem is found; only
        // trouble (any other status) would break the promise.
        EXPECT_TRUE(text.rc == ExitOk || text.rc == ExitFailed) << text.rc;
        const QString report = text.out.join('\n');
        for (const QString& label : CheckLabels)
            EXPECT_TRUE(report.contains(QLatin1Char('\n') + label)) << report.toStdString();
        // The report ends on its summary line, so the last out line must start with "Result: ".
        EXPECT_TRUE(text.out.value(text.out.size() - 1).startsWith(QStringLiteral("Result: ")));

        // The same scenario run again with --json must end with the same status as the text run.
        const CliRun json = run({"doctor", "--json", "--simulate", scenario});
        EXPECT_EQ(json.rc, text.rc);
        const QJsonObject doc = document(json);
        EXPECT_EQ(doc.value("command").toString(), QStringLiteral("doctor"));
        // problemFound is true exactly when the status is ExitFailed.
        EXPECT_EQ(doc.value("problemFound").toBool(), json.rc == ExitFailed);
        ASSERT_EQ(doc.value("adapters").toArray().size(), 1);
        // Every check is present in every scenario, with one of the three results and a non-empty
        // explanation, even when it was skipped.
        for (const QString& key : CheckKeys) {
            const QJsonObject check = checks(doc).value(key).toObject();
            EXPECT_TRUE(QStringList({"passed", "failed", "skipped"})
                            .contains(check.value("result").toString()))
                << key.toStdString();
            EXPECT_FALSE(check.value("text").toString().isEmpty()) << key.toStdString();
        }
    }
}

// The default Scenario is a healthy adapter with a servo that answers and keeps writes.
TEST_F(Doctor, AHealthyAdapterAndServoPassEveryCheckAndNothingIsWritten) {
    Scenario scenario;
    scenario.marker = 0; // a fresh adapter: servoprog would write 15, doctor must not
    SimController sim(scenario);
    const CliRun r = run({"doctor", "--json"}, sim);
    EXPECT_EQ(r.rc, ExitOk) << r.out.join('\n').toStdString();
    const QJsonObject doc = document(r);
    for (const char* key : {"memoryCheck", "presence", "blockReads", "polls"})
        EXPECT_EQ(result(doc, key), QStringLiteral("passed")) << key;
    // Without --write-test the write test is skipped, and the rest of this test proves nothing was
    // written.
    EXPECT_EQ(result(doc, "writeTest"), QStringLiteral("skipped"));
    const QJsonObject polls = checks(doc).value("polls").toObject();
    // The polls check times 50 polls after the presence check; a healthy simulator answers them
    // all, and the latency summary must be ordered min ≤ median ≤ max.
    EXPECT_EQ(polls.value("answered").toInt(), 50);
    const QJsonObject latency = polls.value("latencyMs").toObject();
    EXPECT_LE(latency.value("min").toDouble(), latency.value("median").toDouble());
    EXPECT_LE(latency.value("median").toDouble(), latency.value("max").toDouble());
    EXPECT_EQ(checks(doc).value("blockReads").toObject().value("servoName").toString(),
              QStringLiteral("SERVO"));
    // Only the marker read, presence poll and block read commands went out, so no write command of
    // any kind reached the adapter.
    EXPECT_EQ(commandsSent(sim), (std::set<int>{CmdReadMarker, CmdPollPresence, CmdReadBlock}));
    // The adapter's marker stays 0 after the run.
    EXPECT_EQ(sim.adapter().marker(), 0);
}

/// The blocks written to the servo, in order.
std::vector<Scenario::Block> blocksWritten(const SimController& sim) {
    std::vector<std::uint8_t> bytes;
    for (const auto& entry : sim.wireLog())
        if (entry.toAdapter && entry.report[1] == CmdWriteBlock)
            bytes.insert(bytes.end(), entry.report.begin() + ReplyData,
                         entry.report.begin() + ReplyData + entry.report[4]);
    std::vector<Scenario::Block> blocks;
    // A trailing piece shorter than 95 bytes is dropped; two full blocks written as two chunks
    // each give exactly two blocks.
    for (std::size_t at = 0; at + 95 <= bytes.size(); at += 95) {
        Scenario::Block block{};
        std::copy(bytes.begin() + long(at), bytes.begin() + long(at + 95), block.begin());
        blocks.push_back(block);
    }
    return blocks;
}

// Gives an empty array when the file can't be opened, so a missing backup fails the comparison
// instead of the test crashing.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The write test used to write back the very bytes the servo held, so a servo that keeps no
// writes passed it. Now it writes a block that differs, then the servo's own block again.
TEST_F(Doctor, TheWriteTestStoresAChangedBlockThenRestoresTheServosOwn) {
    // Runs once with a servo that stores writes and once with one that acknowledges them but keeps
    // its old memory.
    for (const bool stores : {true, false}) {
        SCOPED_TRACE(stores);
        Scenario scenario;
        scenario.stores = stores;
        SimController sim(scenario);
        // The memory before the run is the reference for what was changed and for what must come
        // back.
        const Scenario::Block before = sim.adapter().servoMemory();
        const CliRun r = run({"doctor", "--json", "--write-test"}, sim);
        // A servo that doesn't store writes is a problem found, so the status is ExitFailed.
        EXPECT_EQ(r.rc, stores ? ExitOk : ExitFailed);
        const QJsonObject write = checks(document(r)).value("writeTest").toObject();
        EXPECT_EQ(write.value("result").toString(), stores ? "passed" : "failed");
        if (!stores) {
            EXPECT_TRUE(write.value("text").toString().contains(
                "the servo did not keep the changed block: offset 18"))
                << write.value("text").toString().toStdString();
            // Offset 18 is the only byte the test block changes, so it is the only offset that can
            // read back differently.
            EXPECT_EQ(write.value("differingOffsets").toArray(), QJsonArray{18});
        }
        // Restoring is reported as done in both cases: writing back the original leaves either
        // servo holding what it held.
        EXPECT_TRUE(write.value("restored").toBool());

        // Exactly two blocks go out: the changed one first, then the servo's own block.
        const auto written = blocksWritten(sim);
        ASSERT_EQ(written.size(), 2u);
        // Collects every offset where the first written block differs from the memory before.
        std::vector<int> changed;
        for (int i = 0; i < 95; ++i)
            if (written[0][std::size_t(i)] != before[std::size_t(i)])
                changed.push_back(i);
        ASSERT_EQ(changed, std::vector<int>{18}) << "PWM power of set 1, nothing else";
        // The changed byte differs by exactly one from the original, in either direction.
        EXPECT_EQ(std::abs(written[0][18] - before[18]), 1) << "stepped by one";
        EXPECT_EQ(written[1], before);
        // After the run the servo's memory equals the snapshot again.
        EXPECT_EQ(sim.adapter().servoMemory(), before);
        // The block was kept before anything was written.
        EXPECT_EQ(fileBytes(write.value("backup").toString()),
                  QByteArray(reinterpret_cast<const char*>(before.data()), 95));
    }
}

// One row of the failure table: a name, how the scenario is broken, which check to inspect, the
// result it must give and a phrase its text must contain.
struct OutcomeCase {
    const char* name;
    std::function<void(Scenario&)> setUp;
    const char* check;
    const char* result;
    const char* says;
};

// Makes googletest print the row's name instead of its raw bytes when a parameterized case fails.
void PrintTo(const OutcomeCase& c, std::ostream* os) {
    *os << c.name;
}

// Reuses the Doctor fixture's run and JSON helpers for each row of the table below.
class DoctorOutcome : public Doctor, public ::testing::WithParamInterface<OutcomeCase> {};

// Every row runs with --write-test, so the write test is attempted unless an earlier check rules
// it out.
TEST_P(DoctorOutcome, TheCheckSaysWhatIsWrongAndTheStatusIsOne) {
    const OutcomeCase& c = GetParam();
    Scenario scenario;
    // The row's setUp breaks a default scenario before the simulator is built from it.
    c.setUp(scenario);
    SimController sim(scenario);
    const CliRun r = run({"doctor", "--json", "--write-test"}, sim);
    EXPECT_EQ(r.rc, ExitFailed);
    const QJsonObject doc = document(r);
    EXPECT_TRUE(doc.value("problemFound").toBool());
    const QJsonObject check = checks(doc).value(QLatin1String(c.check)).toObject();
    EXPECT_EQ(check.value("result").toString(), QLatin1String(c.result));
    EXPECT_TRUE(check.value("text").toString().contains(QLatin1String(c.says)))
        << check.value("text").toString().toStdString();
    // Checked for every row, whatever the fault: doctor never sends the marker write command.
    EXPECT_FALSE(commandsSent(sim).count(CmdWriteMarker)) << "the marker is never written";
    // A skipped write test writes nothing, whatever the reason it names.
    if (result(doc, "writeTest") == QLatin1String("skipped")) {
        EXPECT_FALSE(commandsSent(sim).count(CmdWriteBlock)) << "a skipped write test wrote";
    }
}

// Each row becomes its own test named after its name field, through the lambda at the end.
INSTANTIATE_TEST_SUITE_P(
    Table, DoctorOutcome,
    ::testing::Values(
        OutcomeCase{"strangeMarker", [](Scenario& s) { s.marker = 7; }, "memoryCheck", "failed",
                    "marker 7"},
        OutcomeCase{"noServo", [](Scenario& s) { s.servoPresent = false; }, "presence", "failed",
                    "no servo answers"},
        OutcomeCase{"noServoNoBlockReads", [](Scenario& s) { s.servoPresent = false; },
                    "blockReads", "skipped", "no servo"},
        OutcomeCase{"presenceStatus2",
                    [](Scenario& s) {
                        // A fault names a command, which of its exchanges to hit counting from 1,
                        // and what goes wrong; 1 here is the first presence poll, the one the
                        // presence check sends.
                        s.faults.push_back({CmdPollPresence, 1, FaultEffect::Status2});
                    },
                    "presence", "failed", "status 2, error 0"},
        OutcomeCase{"secondBlockReadFails",
                    [](Scenario& s) {
                        // Each block read takes two read-block exchanges, so exchange 4 is the
                        // second half of the second read.
                        s.faults.push_back({CmdReadBlock, 4, FaultEffect::NoReply});
                    },
                    "blockReads", "failed", "reading the block again failed"},
        OutcomeCase{"blockNotReadTwiceNotWrittenBack",
                    [](Scenario& s) {
                        // Exchange 3 is the first half of the second read; a bad byte there makes
                        // the two reads disagree, which stops the write test before it writes.
                        s.faults.push_back({CmdReadBlock, 3, FaultEffect::ErrorByte});
                    },
                    "writeTest", "skipped", "not read twice alike"},
        OutcomeCase{"aPollUnanswered",
                    [](Scenario& s) {
                        // The presence check's poll is the first; the timed ones follow.
                        s.faults.push_back({CmdPollPresence, 10, FaultEffect::NoReply});
                    },
                    "polls", "failed", "49 of 50 answered"},
        OutcomeCase{"writeRefused",
                    [](Scenario& s) {
                        // The first chunk of the changed block is refused, so the text names the
                        // changed block as the step that failed.
                        s.faults.push_back({CmdWriteBlock, 1, FaultEffect::Status0});
                    },
                    "writeTest", "failed", "the changed block: writing it failed"},
        OutcomeCase{"servoKeepsNoWrites", [](Scenario& s) { s.stores = false; }, "writeTest",
                    "failed", "did not keep the changed block: offset 18"},
        OutcomeCase{"restoreRefused",
                    [](Scenario& s) {
                        // The test block's two chunks land; the first of the restore doesn't.
                        s.faults.push_back({CmdWriteBlock, 3, FaultEffect::Status0});
                    },
                    "writeTest", "failed", "servoctl write"},
        OutcomeCase{"memoryCheckFailedNoWriteTest", [](Scenario& s) { s.marker = 7; }, "writeTest",
                    "skipped", "failed its memory check (marker 7)"}),
    [](const auto& info) { return std::string(info.param.name); });

// A link that corrupts a byte now and then reads the block differently twice; a servo that
// acknowledges a write without storing it reads back what it had.
TEST_F(Doctor, ReadsThatDifferAndAWriteThatDidNotLandAreReported) {
    // Runs with a scripted adapter: once where the two reads before the write test disagree, and
    // once where the reads agree but the write test reads back something other than what it wrote.
    for (const bool writeLands : {false, true}) {
        SCOPED_TRACE(writeLands);
        // ManualController hands out the scripted device; the script lists every exchange in
        // order, and each reply answers the next matching request.
        ManualController controller;
        auto device = std::make_unique<ScriptedDevice>();
        ScriptedDevice* adapter = device.get();
        auto expect = [adapter](int command, Report reply) {
            adapter->expect(report({ReportNumber, command}), reply, 2);
        };
        // Scripts one full block read as two read-block replies; when changedByte is not negative,
        // the second chunk carries 0x5A for that block offset.
        auto blockChunks = [&](int changedByte) {
            Report first = report({ReportNumber, 1});
            Report second = report({ReportNumber, 1});
            if (changedByte >= 0)
                second[std::size_t(ReplyData + changedByte - 59)] = 0x5A;
            expect(CmdReadBlock, first);
            expect(CmdReadBlock, second);
        };
        // The marker reply says the adapter is ready, so the memory check passes and the later
        // checks run.
        expect(CmdReadMarker, report({ReportNumber, 1, 0, 0, 0, MarkerReady}));
        expect(CmdPollPresence, report({ReportNumber, 1, 0, 0, 0, 3, 1, 15, 3}));
        // The first block read is clean; the second either matches it or differs at offset 70,
        // which is what fails the block reads check when the write isn't meant to land.
        blockChunks(-1);
        blockChunks(writeLands ? -1 : 70);
        // The presence check's poll plus 50 timed polls; every one is answered with the same
        // presence reply.
        for (int i = 0; i < 50; ++i)
            expect(CmdPollPresence, report({ReportNumber, 1, 0, 0, 0, 3, 1, 15, 3}));
        // Only scripted when the reads agreed: the changed block goes out in two chunks and is
        // read back.
        if (writeLands) {
            expect(CmdWriteBlock, report({ReportNumber, 1}));
            expect(CmdWriteBlock, report({ReportNumber, 1}));
            blockChunks(80); // what the servo holds after the write: not what was sent
            // The servo's own block goes back, and reads back as it was.
            expect(CmdWriteBlock, report({ReportNumber, 1}));
            expect(CmdWriteBlock, report({ReportNumber, 1}));
            blockChunks(-1);
        }
        // The device must be plugged after its script is complete; the run then consumes the
        // script in order.
        controller.plug(std::move(device));

        const CliRun r = run({"doctor", "--json", "--write-test"}, &controller);
        EXPECT_EQ(r.rc, ExitFailed);
        const QJsonObject doc = document(r);
        if (writeLands) {
            EXPECT_EQ(result(doc, "blockReads"), QStringLiteral("passed"));
            const QJsonObject write = checks(doc).value("writeTest").toObject();
            EXPECT_EQ(write.value("result").toString(), QStringLiteral("failed"));
            // The stepped setting didn't land, and a byte changed that nobody wrote.
            EXPECT_EQ(write.value("differingOffsets").toArray(), (QJsonArray{18, 80}));
            EXPECT_TRUE(write.value("restored").toBool());
        } else {
            const QJsonObject reads = checks(doc).value("blockReads").toObject();
            EXPECT_EQ(reads.value("result").toString(), QStringLiteral("failed"));
            EXPECT_EQ(reads.value("differingOffsets").toArray(), QJsonArray{70});
            // With reads that disagree the write test is skipped, so no write-block exchange is
            // scripted for that pass.
            EXPECT_EQ(result(doc, "writeTest"), QStringLiteral("skipped"));
        }
        // Any request that didn't match the script, and any scripted exchange left unused, fail
        // the test: doctor must send exactly the scripted requests.
        for (const auto& m : adapter->mismatches())
            ADD_FAILURE() << m;
        EXPECT_EQ(adapter->leftovers(), 0u);
    }
}

// A real file stands in for the hidraw node so the report can show its mode; the open itself fails
// through openError.
TEST_F(Doctor, AnAdapterThatCantBeOpenedShowsItsNodeAndTheReason) {
    const QString node = dir.filePath(QStringLiteral("hidraw9"));
    QFile file(node);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // Mode 0640 is what the node line must show, in ls form, as -rw-r-----.
    ASSERT_EQ(::chmod(QFile::encodeName(node).constData(), 0640), 0);
    ManualController controller;
    auto device = std::make_unique<ScriptedDevice>();
    device->setPath(node.toStdString(), "S9");
    controller.plug(std::move(device));
    controller.openError = QStringLiteral("Adapter found at %1 but it can't be opened: permission "
                                          "denied.")
                               .arg(node);

    // Plain text output, so each report line is one entry in out.
    const CliRun r = run({"doctor"}, &controller);
    EXPECT_EQ(r.rc, ExitFailed);
    EXPECT_TRUE(r.out.contains(QStringLiteral("Adapter ") + node));
    EXPECT_TRUE(r.out.contains(QStringLiteral("  serial: S9")));
    const QString nodeLine = r.out.filter(QStringLiteral("  node: ")).value(0);
    EXPECT_TRUE(nodeLine.startsWith(QStringLiteral("  node: -rw-r----- ")))
        << nodeLine.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("  open: failed: ") + controller.openError));
    // No memory check line appears, since no exchange with an adapter that failed to open is
    // attempted.
    EXPECT_TRUE(r.out.filter(QStringLiteral("memory check")).isEmpty())
        << "nothing is exchanged with an adapter that isn't open";
}

TEST_F(Doctor, NoAdapterIsAProblemAndTheReportSaysSo) {
    ManualController controller;
    // "--wait 0" makes doctor give up at once when no adapter is plugged.
    const CliRun r = run({"doctor", "--wait", "0"}, &controller);
    EXPECT_EQ(r.rc, ExitFailed);
    // The summary line must appear exactly once.
    EXPECT_TRUE(r.out.filter(QStringLiteral("Adapters: none (USB 0471:13aa)")).size() == 1)
        << r.out.join('\n').toStdString();
}

// Both scripted devices have empty scripts, so any exchange fails at once; only which adapter gets
// opened matters.
TEST_F(Doctor, AChosenAdapterIsTheOnlyOneChecked) {
    ManualController controller;
    for (const char* serial : {"A1", "B2"}) {
        auto device = std::make_unique<ScriptedDevice>();
        device->setPath(std::string("/dev/hidraw-") + serial, serial);
        // Any exchange fails at once: the point is which adapter is opened.
        controller.plug(std::move(device));
    }
    const CliRun r = run({"doctor", "--json", "--adapter", "B2"}, &controller);
    const QJsonArray adapters = document(r).value("adapters").toArray();
    ASSERT_EQ(adapters.size(), 1);
    EXPECT_EQ(adapters[0].toObject().value("serial").toString(), QStringLiteral("B2"));
    // Selecting B2 by serial opens only that adapter, once.
    EXPECT_EQ(controller.opens, 1);
}

// Builds a small tree in a temporary folder with etc, usr and lib folders standing in for the udev
// rules directories.
TEST(DoctorUdevRule, FoundWhereUdevWouldReadItAndNowhereElse) {
    QTemporaryDir root;
    const QString etc = root.filePath(QStringLiteral("etc"));
    const QString usr = root.filePath(QStringLiteral("usr"));
    const QString lib = root.filePath(QStringLiteral("lib"));
    QDir().mkpath(etc);
    QDir().mkpath(usr);
    // lib is a symlink to usr, so each rule file is reachable twice, yet the expected result lists
    // each file once.
    ASSERT_TRUE(QFile::link(usr, lib)) << "lib stands for /lib, a link to /usr/lib";
    auto write = [](const QString& path, const QByteArray& text) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    // The rule doctor looks for matches hidraw devices by vendor and product id.
    const QByteArray rule = "SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"0471\", "
                            "ATTRS{idProduct}==\"13AA\", TAG+=\"uaccess\"\n";
    write(usr + "/70-servoprog.rules", rule);
    // A rule for another vendor and product must not count.
    write(usr + "/60-other.rules", "ATTRS{idVendor}==\"046d\", ATTRS{idProduct}==\"c077\"\n");
    // The same rule behind a comment sign must not count either.
    write(usr + "/71-commented.rules", "# " + rule);
    write(usr + "/72-mine.rules", rule);
    // A file of the same name in /etc is the one udev reads: this one turns the rule off.
    write(etc + "/72-mine.rules", "# disabled\n");
    // A lowercase copy still counts, so matching ignores case.
    write(etc + "/99-local.rules", rule.toLower());

    // The result holds 99-local.rules from etc and 70-servoprog.rules from usr, with etc's file
    // listed first; usr's 72-mine.rules is left out because etc's file of the same name overrides
    // it.
    EXPECT_EQ(findAdapterUdevRules({etc, usr, lib}),
              (QStringList{etc + "/99-local.rules", usr + "/70-servoprog.rules"}));
    // A directory that doesn't exist gives an empty list rather than an error.
    EXPECT_TRUE(findAdapterUdevRules({root.filePath(QStringLiteral("none"))}).isEmpty());
}

} // namespace
