// "-" as a file name, -q and -v: servoctl in a pipe. "read -" used to create a file named "-",
// "read - > x.svo" put the status lines into the file, and "import P -", "export F -o -",
// "make-sfw T -" and "--csv -" each made a file named "-".
#include "aescipher.h"
#include "clirun.h"
#include "firmwarefile.h"
#include "firmwaresave.h"
#include "production.h"
#include "profile.h"
#include "simcontroller.h"
#include "toolsettings.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace servoprog;
using namespace servoprog::testing;

namespace {

// Fixture for the in-process runs: each test gets its own temporary folder and a default simulated
// controller, which runCli talks to through CliInput.
class ServoctlStreams : public ::testing::Test {
protected:
    // Runs servoctl with the fixture's simulator and the given bytes as standard input. The
    // current folder is switched to the temporary one, so a file named "-" or any other relative
    // output lands where the tests look for it. The previous folder is restored before returning,
    // so the switch does not leak into later tests. The settings path names a file in that folder
    // that these tests never write.
    CliRun run(const QStringList& args, const QByteArray& input = QByteArray()) {
        CliInput in;
        in.controller = &sim;
        in.settingsPath = dir.filePath(QStringLiteral("none.ini"));
        in.input = input;
        const QString before = QDir::currentPath();
        QDir::setCurrent(dir.path());
        const CliRun r = runCli(args, in);
        QDir::setCurrent(before);
        return r;
    }
    QTemporaryDir dir;
    SimController sim;
};

// Copies a scenario block into a QByteArray of the same size, the form runs take as standard input
// and give back in r.written.
QByteArray bytesOf(const Scenario::Block& block) {
    return QByteArray(reinterpret_cast<const char*>(block.data()), qsizetype(block.size()));
}

// Reads a whole file. A file that can't be opened gives an empty array, which then fails the
// comparison that uses it rather than stopping the test.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Plain firmware text that firmwareFile encrypts; makeSfwBothWays also compares the lines
// decrypted from its output with it.
const QByteArray FirmwareText = "@0102SERVO   \r\n$0000\r\n";

// Encrypts FirmwareText into fw.sfw in dir with default ToolSettings and returns the file's bytes.
// Its signature matches StreamCase::input, so table rows pass it directly and the encrypted file
// becomes standard input. A failed encryption is reported as a non-fatal failure and gives back an
// empty array.
QByteArray firmwareFile(const QString& dir) {
    const QString path = dir + QStringLiteral("/fw.sfw");
    AesCipher aes;
    QString error;
    EXPECT_TRUE(makeFirmwareFile(aes, FirmwareText, path, ToolSettings(), &error))
        << error.toStdString();
    return fileBytes(path);
}

// One row of the parameterised table: the arguments, an optional input maker (nullptr gives empty
// standard input) and a check that runs between the common exit-status check and the no-dash-file
// check.
struct StreamCase {
    const char* name;
    QStringList args;
    /// Standard input, made in the test's folder.
    std::function<QByteArray(const QString& dir)> input;
    /// Checks what reached standard output (bytes) and what was said where.
    std::function<void(const CliRun& r, SimController& sim, const QString& dir)> check;
};

// Lets googletest show a row by its name instead of a byte dump of the struct.
void PrintTo(const StreamCase& c, std::ostream* os) {
    *os << c.name;
}

// Joins the fixture with the row parameter, so every row runs in its own folder against a fresh
// simulator.
class StandardStreams : public ServoctlStreams, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(StandardStreams, DataGoesThroughTheStreamAndNoFileNamedDashAppears) {
    const StreamCase& c = GetParam();
    // The input is built inside this row's temporary folder, where firmwareFile writes its file.
    const QByteArray input = c.input ? c.input(dir.path()) : QByteArray();
    const CliRun r = run(c.args, input);
    EXPECT_EQ(r.rc, ExitOk) << r.err.join('\n').toStdString();
    c.check(r, sim, dir.path());
    // The shared proof that "-" was taken as a stream: no file of that name appeared in the
    // working folder.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("-"))));
}

// Profile JSON fed to import on standard input; the check parses the same text with importProfile
// to get the expected block.
const QByteArray ProfileJson = R"({"kind": 3, "settings": {"angle": 150}})";

INSTANTIATE_TEST_SUITE_P(
    Table, StandardStreams,
    ::testing::Values(
        StreamCase{"readWithoutQuiet",
                   {"read", "-"},
                   nullptr,
                   [](const CliRun& r, SimController& sim, const QString&) {
                       // Only the 95 bytes on standard output; the status lines beside them.
                       EXPECT_EQ(r.written, bytesOf(sim.adapter().servoMemory()));
                       // With data on standard output, no status line may go there; the line after
                       // checks that the status went to standard error.
                       EXPECT_TRUE(r.out.isEmpty()) << r.out.join('\n').toStdString();
                       EXPECT_TRUE(r.err.contains(QStringLiteral("Success read parameter!")));
                   }},
        StreamCase{"importToStandardOutput",
                   {"import", "-", "-"},
                   [](const QString&) { return ProfileJson; },
                   [](const CliRun& r, SimController&, const QString&) {
                       std::string error;
                       // The expected bytes come from the library's own import of the same text,
                       // so this row checks where the data goes, not the profile format.
                       const auto block = importProfile(ProfileJson.toStdString(), &error);
                       ASSERT_TRUE(block) << error;
                       // Only the first 95 bytes of the parsed block are compared, the block size
                       // the readWithoutQuiet row's comment gives.
                       EXPECT_EQ(r.written,
                                 QByteArray(reinterpret_cast<const char*>(block->data()), 95));
                       EXPECT_TRUE(r.out.isEmpty());
                   }},
        StreamCase{
            "exportToStandardOutput",
            {"export", "-", "-o", "-"},
            [](const QString&) { return bytesOf(Scenario::defaultBlock("PIPE", 2022, 2, 2)); },
            [](const CliRun& r, SimController&, const QString&) {
                // Parsing gives an empty object if anything besides the profile reached standard
                // output, so the kind and name checks would then fail.
                const QJsonObject profile = QJsonDocument::fromJson(r.written).object();
                EXPECT_EQ(profile.value(QStringLiteral("kind")).toInt(), 3);
                EXPECT_EQ(profile.value(QStringLiteral("settings"))
                              .toObject()
                              .value(QStringLiteral("name"))
                              .toString(),
                          QStringLiteral("PIPE"));
                EXPECT_TRUE(r.out.isEmpty());
            }},
        StreamCase{"exportTheServoToStandardOutput",
                   {"export", "servo"},
                   nullptr,
                   [](const CliRun& r, SimController& sim, const QString&) {
                       // The adapter's status lines must not end up inside the profile.
                       const QJsonObject profile = QJsonDocument::fromJson(r.written).object();
                       // A status line mixed into the bytes would make the JSON unreadable and
                       // leave this object empty; stopping here keeps the later checks from
                       // reporting noise.
                       ASSERT_FALSE(profile.isEmpty()) << r.written.toStdString();
                       std::string error;
                       // Round trip: importing the exported text must give back the simulated
                       // servo's memory exactly.
                       EXPECT_EQ(importProfile(r.written.toStdString(), &error),
                                 std::optional<ServoParams>(sim.adapter().servoMemory()));
                       // The adapter's status line is still printed, but on standard error.
                       EXPECT_TRUE(r.err.contains(QStringLiteral("Adapter plug-in!")));
                   }},
        StreamCase{"makeSfwBothWays",
                   {"make-sfw", "-", "-"},
                   [](const QString&) { return FirmwareText; },
                   [](const CliRun& r, SimController&, const QString& dir) {
                       // loadFirmwareLines takes a path, so the bytes taken from standard output
                       // are written to a file first.
                       const QString path = dir + QStringLiteral("/made.sfw");
                       QFile f(path);
                       ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                       f.write(r.written);
                       f.close();
                       AesCipher aes;
                       // Decrypting what make-sfw produced must give the same lines as splitting
                       // the plain text that was fed in.
                       EXPECT_EQ(loadFirmwareLines(aes, path.toStdString(), ToolSettings()).lines,
                                 splitFirmwareText(FirmwareText.toStdString()));
                       EXPECT_TRUE(r.out.isEmpty()) << "no line among the file's bytes";
                   }},
        StreamCase{"checkSfwFromStandardInput",
                   {"check-sfw", "-"},
                   firmwareFile,
                   [](const CliRun& r, SimController&, const QString&) {
                       // The input here is an encrypted file made by firmwareFile; in the message,
                       // standard input is named "standard input" where a path would be shown.
                       EXPECT_EQ(r.out.value(0),
                                 QStringLiteral("Firmware file \"standard input\" passed the "
                                                "pre-flight check."));
                   }},
        StreamCase{"updateFromStandardInput",
                   {"update", "-"},
                   firmwareFile,
                   [](const CliRun& r, SimController&, const QString&) {
                       // Only the last status line is checked; value() gives an empty string on an
                       // empty list instead of reading out of range.
                       EXPECT_EQ(r.out.value(r.out.size() - 1), QStringLiteral("Success Update!"));
                   }},
        StreamCase{"diffAgainstStandardInput",
                   {"diff", "servo", "-"},
                   [](const QString&) { return bytesOf(SimController().adapter().servoMemory()); },
                   [](const CliRun& r, SimController&, const QString&) {
                       // The input was the memory of a second, default SimController, which
                       // matches the fixture simulator's block, so diff must report them equal.
                       EXPECT_TRUE(r.out.contains(QStringLiteral("The two blocks are equal.")));
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

// The batch record on standard output: the header and one line per unit, the unit lines on
// standard error.
TEST_F(ServoctlStreams, BatchRecordOnStandardOutput) {
    // Writes a default block as the profile file that the batch programs.
    const QString profile = dir.filePath(QStringLiteral("profile.svo"));
    QFile f(profile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytesOf(Scenario::defaultBlock("PROFILE", 2022, 1, 1)));
    f.close();
    // No controller is passed here; the run is given --simulate instead.
    CliInput in;
    in.settingsPath = dir.filePath(QStringLiteral("none.ini"));
    // The same folder switch as run(), so that "--csv -" creating a file named "-" would be caught
    // at the end.
    const QString before = QDir::currentPath();
    QDir::setCurrent(dir.path());
    const CliRun r = runCli({"batch", "--simulate", "--count", "1", "--csv", "-", profile}, in);
    QDir::setCurrent(before);
    EXPECT_EQ(r.rc, ExitOk) << r.err.join('\n').toStdString();
    // SkipEmptyParts drops the empty piece after the final newline, so the header plus one unit
    // gives exactly two lines.
    const QStringList lines = QString::fromUtf8(r.written).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << r.written.toStdString();
    EXPECT_EQ(lines[0], QString::fromStdString(UnitRecord::csvHeader()));
    // The unit's record carries the pass field between two commas.
    EXPECT_TRUE(lines[1].contains(QStringLiteral(",pass,"))) << lines[1].toStdString();
    EXPECT_TRUE(r.out.isEmpty()) << r.out.join('\n').toStdString();
    // The unit's line goes to standard error exactly once.
    EXPECT_TRUE(r.err.filter(QStringLiteral("PASS  simulator")).size() == 1);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("-"))));
}

TEST_F(ServoctlStreams, StandardInputIsReadOnceAndBoundedAndTheTraceStaysOffIt) {
    struct Case {
        QStringList args;
        int rc;
        const char* err;
    };
    // Each row gives its arguments, the exit code it expects and a piece of the error text.
    const Case cases[] = {
        {{"diff", "-", "-"}, ExitUsage, "can be read only once"},
        {{"--trace", "-", "info"}, ExitUsage, "-v writes it to standard error"},
        {{"--json", "import", "-", "-"}, ExitUsage, "which --json needs"},
        // More than a profile can hold is not read to its end.
        {{"import", "-", "out.svo"}, ExitFailed, "more than a profile can"},
        {{"check-sfw", "-"}, ExitFailed, "larger than"},
    };
    // 8 MiB of '{' is input far larger than any of these commands accepts; the rows that read it
    // must fail instead of reading it to the end, and the usage rows are refused whatever the
    // input holds.
    const QByteArray endless(8 * 1024 * 1024, '{');
    for (const Case& c : cases) {
        const CliRun r = run(c.args, endless);
        EXPECT_EQ(r.rc, c.rc) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.err.join('\n').contains(QLatin1String(c.err)))
            << r.err.join('\n').toStdString();
        // No row may put anything on standard output.
        EXPECT_TRUE(r.written.isEmpty());
    }
    // Nothing was created by any row: not the import row's out.svo, not a file named "-", not the
    // settings file that run() names.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty()) << "nothing was created";
}

TEST_F(ServoctlStreams, ReadToStandardOutputWritesTheBlockAndNoFile) {
    // -q silences the status lines, so standard output holds only the block.
    const CliRun r = run({"-q", "read", "-"});
    ASSERT_EQ(r.rc, ExitOk) << r.err.join('\n').toStdString();
    const auto& memory = sim.adapter().servoMemory();
    EXPECT_EQ(r.written,
              QByteArray(reinterpret_cast<const char*>(memory.data()), qsizetype(memory.size())));
    EXPECT_TRUE(r.out.isEmpty()) << "-q: no status lines among the bytes";
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("-"))));
}

TEST_F(ServoctlStreams, WriteAndDecodeTakeStandardInput) {
    const auto& memory = sim.adapter().servoMemory();
    const QByteArray block(reinterpret_cast<const char*>(memory.data()), qsizetype(memory.size()));
    // The simulator's memory block is given to decode and then to write on standard input.
    const CliRun decoded = run({"decode", "-"}, block);
    EXPECT_EQ(decoded.rc, ExitOk);
    // decode prints the block's fields; the default servo shows an angle of 180.
    EXPECT_TRUE(decoded.out.contains(QStringLiteral("Servo Angle: 180")));
    const CliRun written = run({"write", "-"}, block);
    EXPECT_EQ(written.rc, ExitOk);
    EXPECT_EQ(written.out.last(), QStringLiteral("Success write parameter!"));
    // 50 bytes are short of a full block; the error names how many bytes came in.
    const CliRun shortInput = run({"write", "-"}, block.left(50));
    EXPECT_EQ(shortInput.rc, ExitFailed);
    EXPECT_TRUE(shortInput.err.join('\n').contains(QStringLiteral("held 50 bytes")));
    // Two blocks back to back are more than one block, so decode fails instead of using the first.
    const CliRun longInput = run({"decode", "-"}, block + block);
    EXPECT_EQ(longInput.rc, ExitFailed);
}

TEST_F(ServoctlStreams, VerboseShowsEachExchangeOnStandardError) {
    const CliRun r = run({"-v", "info"});
    ASSERT_EQ(r.rc, ExitOk);
    QStringList exchanges;
    // Only lines that start with "OUT " or "IN " count as exchanges; other standard error lines
    // are skipped.
    for (const QString& line : r.err)
        if (line.startsWith(QStringLiteral("OUT ")) || line.startsWith(QStringLiteral("IN ")))
            exchanges << line;
    ASSERT_FALSE(exchanges.isEmpty());
    // The first exchange sent starts with 0491.
    EXPECT_TRUE(exchanges[0].startsWith(QStringLiteral("OUT 0491"))) << "the marker read first";
    // Four characters for "OUT " plus 128 characters for the report.
    EXPECT_EQ(exchanges[0].size(), 4 + 128);
    // -v adds to standard error only; standard output keeps the usual status lines.
    EXPECT_TRUE(r.out.contains(QStringLiteral("Adapter plug-in!"))) << "stdout as without -v";
}

// Data on standard output is the file's bytes, whatever the servo's name holds: C1 controls
// (0x85, 0x9B), bytes that are no UTF-8 and a control character. Made printable on the way out,
// "export F -o - | import - G" would change the name without a word.
class DataThroughPipes : public ::testing::Test {
protected:
    // Builds the fixture block: the 95-byte servo.svo from the test data, with its eight name
    // bytes replaced by bytes that are hard to print. It is saved raw as f.svo and, as hex, as the
    // servo block of a simulator scenario in sc.json.
    void SetUp() override {
        QFile fixture(QStringLiteral(SERVOPROG_TEST_DATA "/cli/servo.svo"));
        ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
        block = fixture.readAll();
        ASSERT_EQ(block.size(), 95);
        // The literal is split after \x85 because a hex escape takes every hex digit that follows,
        // so "\x85B" would be a single escape; the explicit size 8 keeps all eight bytes.
        block.replace(qsizetype(ParamOffset::ServoName), 8,
                      QByteArray("A\x85"
                                 "B\x9B\xFF\x01\x7F*",
                                 8));
        write(QStringLiteral("f.svo"), block);
        // toHex gives plain ASCII, so fromLatin1 loses nothing when the block goes into the JSON
        // string.
        write(
            QStringLiteral("sc.json"),
            QJsonDocument(
                QJsonObject{{"servo", QJsonObject{{"block", QString::fromLatin1(block.toHex())}}}})
                .toJson());
    }
    // The file is flushed and closed when f goes out of scope at the end of the call.
    void write(const QString& name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray read(const QString& name) { return fileBytes(dir.filePath(name)); }
    /// Runs script in bash in the test's folder, with $S the servoctl program; its status.
    int shell(const QString& script, QString* err) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Both XDG homes point at the test folder, so the per-user files that programs look up
        // under these standard variables stay inside it.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.path());
        env.insert(QStringLiteral("S"), QStringLiteral(SERVOCTL_PATH));
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(dir.path());
        // -e stops at the first failing command, and pipefail makes a pipe fail when any stage
        // fails, not only the last, so a failure anywhere reaches the exit code.
        process.start(QStringLiteral("/bin/bash"),
                      {QStringLiteral("-c"), QStringLiteral("set -eo pipefail; ") + script});
        // A run over 60 s, or one ended by a signal, gives -1, apart from the program's own exit
        // codes; err is left unset in that case.
        if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
            return -1;
        *err = QString::fromLocal8Bit(process.readAllStandardError());
        return process.exitCode();
    }
    QTemporaryDir dir;
    QByteArray block;
};

TEST_F(DataThroughPipes, TheBlockComesBackByteForByteAsThroughAFile) {
    // Every row must leave out.svo holding the fixture block unchanged, whether the data goes
    // through a pipe, a file or a chain of three programs.
    const struct {
        const char* name;
        const char* script;
    } cases[] = {
        {"export -o - | import", R"("$S" export f.svo -o - | "$S" import - out.svo)"},
        {"export | import", R"("$S" export f.svo | "$S" import - out.svo)"},
        {"through a file", R"("$S" export f.svo -o p.json; "$S" import p.json out.svo)"},
        {"import to standard output",
         R"("$S" export f.svo -o p.json; "$S" import p.json - > out.svo)"},
        {"read -", R"("$S" --simulate sc.json read - > out.svo)"},
        {"export servo | import",
         R"("$S" --simulate sc.json export servo | "$S" import - out.svo)"},
        {"read | export | import",
         R"("$S" --simulate sc.json read - | "$S" export - | "$S" import - - > out.svo)"},
    };
    for (const auto& c : cases) {
        // Removing the previous row's output keeps a stale out.svo from passing a row that wrote
        // nothing.
        QFile::remove(dir.filePath(QStringLiteral("out.svo")));
        QString err;
        EXPECT_EQ(shell(QString::fromLatin1(c.script), &err), 0)
            << c.name << ": " << err.toStdString();
        // Comparing hex strings makes a mismatch print readable bytes.
        EXPECT_EQ(read(QStringLiteral("out.svo")).toHex().toStdString(),
                  block.toHex().toStdString())
            << c.name;
    }
}

TEST_F(DataThroughPipes, TheProfileOnStandardOutputIsTheFilesBytes) {
    QString err;
    // The same profile three ways: to a file, to standard output with -o -, and inside a --json
    // document.
    ASSERT_EQ(shell(R"("$S" export f.svo -o p.json; "$S" export f.svo -o - > piped.json; )"
                    R"("$S" --json export f.svo > doc.json)",
                    &err),
              0)
        << err.toStdString();
    const QByteArray profile = read(QStringLiteral("p.json"));
    EXPECT_EQ(read(QStringLiteral("piped.json")), profile);
    // The name as the servo spells it, each byte one character.
    const QJsonObject parsed = QJsonDocument::fromJson(profile).object();
    // fromLatin1 maps each byte to one character; the name compared is the first seven of the
    // eight bytes written in SetUp.
    EXPECT_EQ(parsed.value("settings").toObject().value("name").toString(),
              QString::fromLatin1(block.mid(qsizetype(ParamOffset::ServoName), 7)));
    // The --json document carries the same profile.
    const QJsonObject document = QJsonDocument::fromJson(read(QStringLiteral("doc.json"))).object();
    // The profile object inside the --json document must equal the standalone one.
    EXPECT_EQ(document.value("profile").toObject(), parsed);
}

TEST_F(DataThroughPipes, TheBatchRecordOnStandardOutputIsTheFilesLines) {
    QString err;
    // One batch unit writes its record to standard output, another to a file, both from the same
    // profile and scenario.
    ASSERT_EQ(shell(R"("$S" --simulate sc.json batch --count 1 --csv - f.svo > piped.csv; )"
                    R"("$S" --simulate sc.json batch --count 1 --csv filed.csv f.svo)",
                    &err),
              0)
        << err.toStdString();
    // Every field but the time of the unit.
    const auto fields = [](const QByteArray& record) {
        // Cuts each line at its first comma, dropping the leading time field and keeping the comma
        // and everything after it.
        QList<QByteArray> lines = record.split('\n');
        for (QByteArray& line : lines)
            line = line.mid(line.indexOf(','));
        return lines;
    };
    const QByteArray piped = read(QStringLiteral("piped.csv"));
    // The two records must match field for field after the time. The piped one must also show
    // 0x85, 0x9B, 0x01 and 0x7F as \x escapes and 0xFF as the UTF-8 bytes of its Latin-1
    // character, with the field ending after the seventh byte.
    EXPECT_EQ(fields(piped), fields(read(QStringLiteral("filed.csv"))));
    // The name's control bytes escaped, as the record keeps every unit on one safe line.
    EXPECT_TRUE(piped.contains(QByteArrayLiteral("A\\x85B\\x9b\xc3\xbf\\x01\\x7f,")))
        << piped.toStdString();
}

} // namespace
