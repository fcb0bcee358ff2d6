// servoctl update: the window's firmware update through the same session, answered from the
// command line, with its progress on standard error.
#include "aescipher.h"
#include "backupstore.h"
#include "clirun.h"
#include "commands.h"
#include "firmwaresave.h"
#include "simcontroller.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace servoprog;
using namespace servoprog::testing;

namespace {

// Fixture that runs update against a SimController the test supplies; its folder holds the
// firmware files made for the test.
class ServoctlUpdate : public ::testing::Test {
protected:
    /// A firmware file for the default simulated servo: header, erase and `records` records.
    QString firmware(int records) {
        // Header and erase lines first, then one record per loop turn, each with 16 data bytes at
        // address r * 16.
        QByteArray text = "@0102SERVO   \r\n$0000\r\n";
        for (int r = 0; r < records; ++r) {
            const int address = r * 16;
            // ":10" is the count of 16 data bytes, followed by the address as four hex digits and
            // the record type 00.
            QByteArray line = ":10" + QByteArray::number(address, 16).rightJustified(4, '0') + "00";
            // The checksum covers the count, both address bytes and the data. Record 0 sums to
            // 0x10 + 0 + 0 + (0x20 + … + 0x2F) = 0x10 + 0x278 = 0x288.
            int sum = 0x10 + (address >> 8) + (address & 0xFF);
            for (int i = 0; i < 16; ++i) {
                line += QByteArray::number(0x20 + i, 16);
                sum += 0x20 + i;
            }
            // The low byte 0x88 gives a checksum of 0x100 - 0x88 = 0x78; the outer & 0xFF turns a
            // sum whose low byte is 00 into 00 instead of 100.
            line += QByteArray::number((0x100 - (sum & 0xFF)) & 0xFF, 16).rightJustified(2, '0');
            // Upper-case hex and CRLF line ends, like the header lines.
            text += line.toUpper() + "\r\n";
        }
        // Every call overwrites the same fw.sfw in the folder.
        const QString path = dir.filePath(QStringLiteral("fw.sfw"));
        AesCipher aes;
        QString error;
        EXPECT_TRUE(makeFirmwareFile(aes, text, path, ToolSettings(), &error))
            << error.toStdString();
        return path;
    }

    // terminal and answer go through CliInput: whether a terminal is present, and the reply given
    // to a question.
    CliRun run(const QStringList& args, SimController& sim, bool terminal = false,
               const QString& answer = QString()) {
        CliInput in;
        in.controller = &sim;
        in.settingsPath = dir.filePath(QStringLiteral("none.ini"));
        in.terminal = terminal;
        in.answer = answer;
        return runCli(args, in);
    }

    // True if any report sent to the adapter carries the command in its second byte.
    static bool sent(const SimController& sim, int command) {
        for (const auto& entry : sim.wireLog())
            if (entry.toAdapter && entry.report[1] == command)
                return true;
        return false;
    }

    QTemporaryDir dir;
};

TEST_F(ServoctlUpdate, UpdatesWithTheWindowsLinesAndProgressPerFivePercent) {
    SimController sim;
    // 40 records plus the header and erase lines make the 42 lines the progress counts.
    const CliRun r = run({QStringLiteral("update"), firmware(40)}, sim);
    EXPECT_EQ(r.rc, ExitOk) << r.err.join('\n').toStdString();
    // The status lines must match the window's sequence exactly.
    EXPECT_EQ(r.out, (QStringList{"Info:Servo Programmer", "Adapter plug-in!", "Servo plug-in!",
                                  "Boot Version:V1.3", "Update....Don't Remove device!",
                                  "Success Update!"}));
    // 42 lines: the figure after line j is j * 100 / 42, never 100.
    QStringList expected;
    // From 0% to 95% in steps of five, twenty figures in all.
    for (int step = 0; step <= 95; step += 5)
        expected << QStringLiteral("%1%").arg(step);
    // Progress goes to its own channel, one figure per line when there is no terminal.
    EXPECT_EQ(r.progress.split('\n', Qt::SkipEmptyParts), expected);
    // The flash holds the firmware's binary: every record's bytes at its address.
    const auto& flash = sim.adapter().bootLoader().flash();
    // Every record holds the bytes 0x20..0x2F, so flash byte n must be 0x20 + n % 16 for every n
    // below 640.
    for (int address = 0; address < 40 * 16; ++address)
        ASSERT_EQ(flash[std::size_t(address)], 0x20 + address % 16) << address;
}

TEST_F(ServoctlUpdate, OnATerminalTheProgressIsOneBarRedrawn) {
    SimController sim;
    // terminal = true turns the progress lines into a bar.
    const CliRun r = run({QStringLiteral("update"), firmware(10)}, sim, true);
    EXPECT_EQ(r.rc, ExitOk);
    // Each redraw begins with a carriage return to the start of the line.
    EXPECT_TRUE(r.progress.startsWith(QStringLiteral("\r[")));
    EXPECT_TRUE(r.progress.contains(QStringLiteral("s left")));
    EXPECT_TRUE(r.progress.contains(QStringLiteral("of 0.2 KB"))) << "10 records of 16 bytes";
    EXPECT_TRUE(r.progress.endsWith(QStringLiteral("\n")));
    // There is one newline in all, at the end, so the bar is redrawn in place.
    EXPECT_EQ(r.progress.count('\n'), 1) << "one line, redrawn in place";
}

TEST_F(ServoctlUpdate, AServoWithoutABackupIsNotErasedUnlessTold) {
    // A scenario of kind 5, a servo the poll does not know, so no block of it has been read.
    Scenario unknown;
    unknown.kind = 5;
    SimController sim(unknown);
    // --yes answers the model question but not the backup one, so the update must stop before
    // erasing.
    const CliRun r = run({QStringLiteral("update"), QStringLiteral("--yes"), firmware(2)}, sim);
    EXPECT_EQ(r.rc, ExitFailed);
    // With no boot data sent, nothing was erased or written.
    EXPECT_FALSE(sent(sim, CmdBootData));
    // What the line says was sent, was: the boot loader's entry, challenge and leave.
    EXPECT_TRUE(sent(sim, CmdEnterBoot));
    EXPECT_TRUE(sent(sim, CmdChallenge));
    EXPECT_TRUE(sent(sim, CmdLeaveBoot));
    // The expected text is built by the same library function, so the test follows its wording.
    EXPECT_TRUE(
        r.err.contains(QStringLiteral("servoctl: ") +
                       QString::fromStdString(backupFailureText(
                           "no block of this servo has been read", BackupAction::Update, false))))
        << r.err.join('\n').toStdString();
    EXPECT_TRUE(
        r.err.contains(QStringLiteral("hint: ") +
                       QString::fromStdString(backupRefusalAdvice(BackupAdvice::CommandLine))))
        << "update takes --no-backup: " << r.err.join('\n').toStdString();
}

// A servo whose model can't be determined (here no servo the poll knows) needs a yes; with no
// terminal and no --yes the update must not go on.
TEST_F(ServoctlUpdate, AnUndeterminedModelNeedsAYes) {
    Scenario unknown;
    unknown.kind = 5;
    struct Case {
        const char* name;
        QStringList extra;
        bool terminal;
        QString answer;
        int rc;
        bool erased;
    };
    // Only the rows that say yes, through a terminal answer or --yes, and also give --no-backup,
    // may erase.
    const Case cases[] = {
        {"noTerminal", {}, false, QString(), ExitFailed, false},
        {"answeredNo", {}, true, QStringLiteral("n"), ExitFailed, false},
        // No block of an unknown servo was read, so there is nothing to keep.
        {"answeredYes", {QStringLiteral("--no-backup")}, true, QStringLiteral("y"), ExitOk, true},
        {"yesOption",
         {QStringLiteral("--yes"), QStringLiteral("--no-backup")},
         false,
         QString(),
         ExitOk,
         true},
    };
    for (const Case& c : cases) {
        // A fresh simulator for each row, so one row's wire log can't satisfy another's check.
        SimController sim(unknown);
        const CliRun r =
            run(QStringList{QStringLiteral("update")} + c.extra + QStringList{firmware(2)}, sim,
                c.terminal, c.answer);
        EXPECT_EQ(r.rc, c.rc) << c.name << ": " << r.err.join('\n').toStdString();
        EXPECT_EQ(sent(sim, CmdBootData), c.erased) << c.name;
        // The model warning is shown in every row, whatever the answer.
        EXPECT_TRUE(r.err.join('\n').contains(QStringLiteral("Unable to determine the current "
                                                             "module model")))
            << c.name;
        // Rows that stopped must end on the 1032 termination line.
        if (!c.erased) {
            EXPECT_EQ(r.out.last(), QStringLiteral("Error 1032:Firmware upgrade is terminated."))
                << c.name;
        }
    }
}

TEST_F(ServoctlUpdate, ADryRunChecksEverythingAndErasesNothing) {
    SimController sim;
    // The trace goes to a file so it can be searched after the run.
    const QString trace = dir.filePath(QStringLiteral("trace.txt"));
    const CliRun r = run({QStringLiteral("update"), QStringLiteral("--dry-run"),
                          QStringLiteral("--trace"), trace, firmware(4)},
                         sim);
    QFile traced(trace);
    ASSERT_TRUE(traced.open(QIODevice::ReadOnly));
    const QString lines = QString::fromLatin1(traced.readAll());
    EXPECT_TRUE(lines.contains(QStringLiteral("OUT 0481"))) << "the challenge is in the trace";
    EXPECT_FALSE(lines.contains(QStringLiteral("OUT 0482"))) << "no erase and no record";
    EXPECT_EQ(r.rc, ExitOk) << r.err.join('\n').toStdString();
    EXPECT_FALSE(sent(sim, CmdBootData)) << "nothing erased or written";
    EXPECT_TRUE(sent(sim, CmdChallenge)) << "the hand-shake was checked";
    EXPECT_TRUE(sent(sim, CmdLeaveBoot));
    // A dry run does not show the warning that comes before writing.
    EXPECT_FALSE(r.out.contains(QStringLiteral("Update....Don't Remove device!")));
    // The dry run says so on standard error.
    EXPECT_TRUE(r.err.join('\n').contains(QStringLiteral("Dry run")));
}

TEST_F(ServoctlUpdate, ABadFileCostsNoExchange) {
    SimController sim;
    // A plain-text file named .sfw, never encrypted.
    const QString text = dir.filePath(QStringLiteral("plain.sfw"));
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("@0102SERVO   \r\n");
    f.close();
    const CliRun r = run({QStringLiteral("update"), text}, sim);
    EXPECT_EQ(r.rc, ExitFailed);
    EXPECT_TRUE(r.err.join('\n').contains(QStringLiteral("can't be decrypted")));
    // The file fails its check before any report is exchanged, so the wire log stays empty.
    EXPECT_TRUE(sim.wireLog().empty()) << "the adapter wasn't touched";
}

// The example of a boot loader that takes 3 s to erase its flash: servoctl waits for it. With a
// bound of 1 s, what every reply had before, such a servo could not be updated at all.
TEST_F(ServoctlUpdate, ASlowEraseIsWaitedForUpToTheSettingsBound) {
    std::string error;
    std::optional<Scenario> slow =
        Scenario::load(SERVOPROG_TEST_DATA "/../../docs/scenarios/slow-erase.json", &error);
    ASSERT_TRUE(slow) << error;
    slow->flashOut.clear();
    // One firmware file serves both rows.
    const QString fw = firmware(4);
    const QString ini = dir.filePath(QStringLiteral("servoprog.ini"));
    // With an empty settings file the default reply bound must cover the 3 s erase; a bound of
    // 1000 ms must fail on it.
    const struct {
        QByteArray settings;
        int rc;
        QString last;
    } cases[] = {
        {"", ExitOk, QStringLiteral("Success Update!")},
        {"[boot]\nreplyTimeoutMs=1000\n", ExitFailed,
         QStringLiteral("Error Update,please check connect.")},
    };
    for (const auto& c : cases) {
        QFile file(ini);
        // Truncate replaces the previous row's settings entirely.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.settings);
        file.close();
        SimController sim(*slow);
        // With virtual time, waiting is counted on the simulator's clock, which clockMs reads
        // below.
        sim.setVirtualTime(true);
        CliInput in;
        in.controller = &sim;
        in.settingsPath = ini;
        const CliRun r = runCli({QStringLiteral("update"), fw}, in);
        EXPECT_EQ(r.rc, c.rc) << r.err.join('\n').toStdString();
        EXPECT_EQ(r.out.last(), c.last) << r.out.join('\n').toStdString();
        if (c.rc == ExitOk) {
            // The clock went past the 3000 ms of the erase.
            EXPECT_GE(sim.clockMs(), 3000) << "the erase was waited for";
        } else {
            // The erase error comes before the final line.
            EXPECT_TRUE(r.out.contains(QStringLiteral("Error Update-02 Erase error.")));
        }
    }
}

TEST_F(ServoctlUpdate, OptionsOfUpdateBelongToIt) {
    SimController sim;
    // --yes after any command other than update is a usage error.
    const CliRun r = run({QStringLiteral("info"), QStringLiteral("--yes")}, sim);
    EXPECT_EQ(r.rc, ExitUsage);
    EXPECT_TRUE(r.err.join('\n').contains(QStringLiteral("--yes applies to update only")));
}

} // namespace

namespace {

// An error's explanation goes to standard error as "hint: ...", right after its line, and
// never into the lines themselves: the 1031 names both models.
TEST_F(ServoctlUpdate, AFirmwareForAnotherModelIsExplainedOnStandardError) {
    SimController sim;
    const QString path = dir.filePath(QStringLiteral("other.sfw"));
    AesCipher aes;
    QString error;
    // Firmware made for the model OTHER, while the simulated servo reports SERVO.
    ASSERT_TRUE(makeFirmwareFile(aes, "@0102OTHER   \r\n$0000\r\n", path, ToolSettings(), &error));
    const CliRun r = run({QStringLiteral("update"), path}, sim);
    EXPECT_EQ(r.rc, ExitFailed);
    EXPECT_EQ(r.out.last(), QStringLiteral("Error 1031:Firmware is incorrect."));
    QStringList hints;
    for (const QString& line : r.err)
        if (line.startsWith(QStringLiteral("hint: ")))
            hints << line;
    // Exactly one hint line, carrying both model names.
    ASSERT_EQ(hints.size(), 1) << r.err.join('\n').toStdString();
    EXPECT_TRUE(hints[0].contains(QStringLiteral("servo model OTHER"))) << hints[0].toStdString();
    EXPECT_TRUE(hints[0].contains(QStringLiteral("the servo in the adapter is SERVO")))
        << hints[0].toStdString();
    for (const QString& line : r.out)
        EXPECT_FALSE(line.contains(QStringLiteral("OTHER"))) << "the hint is no status line";

    // With --json the document's log holds the lines alone; the hint stays on stderr.
    const CliRun json = run({QStringLiteral("--json"), QStringLiteral("update"), path}, sim);
    // The same simulator is reused for the --json and -q runs that follow.
    EXPECT_FALSE(json.out.join('\n').contains(QStringLiteral("OTHER")));
    EXPECT_TRUE(json.err.join('\n').contains(QStringLiteral("hint: This firmware is for")));
    // -q: nothing but the exit status.
    const CliRun quiet = run({QStringLiteral("-q"), QStringLiteral("update"), path}, sim);
    // -q keeps the failing exit status but drops the hint as well.
    EXPECT_EQ(quiet.rc, ExitFailed);
    EXPECT_FALSE(quiet.err.join('\n').contains(QStringLiteral("hint:")));
}

} // namespace
