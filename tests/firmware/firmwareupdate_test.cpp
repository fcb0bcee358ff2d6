// The update procedure against the simulated adapter and boot loader, with a fake window:
// what goes over the wire, what the user reads, and where the poll is left.
#include "aescipher.h"
#include "commands.h"
#include "firmwaresave.h"
#include "firmwareupdate.h"
#include "identity.h"
#include "simcontroller.h"
#include "updatehost.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

using namespace servoprog;

namespace {

using Report = SimController::Report;
using Bytes = std::vector<std::uint8_t>;

// These codes show up again in the requests: 11 22 33 44 in the enter request and A1 B2 C3 in the
// leave request.
ToolSettings codes() {
    ToolSettings t;
    t.entryCode = 0x11223344;
    t.exitCode = 0xA1B2C3;
    return t;
}

QByteArray hex2(int value) {
    // Masking to the low byte makes negative sums and addresses above 0xFF still give two
    // upper-case digits; for example -1 becomes "FF".
    return QByteArray::number(value & 0xFF, 16).rightJustified(2, '0').toUpper();
}

/// An Intel HEX record with a correct checksum.
QByteArray record(int address, const Bytes& data, int type = 0) {
    // The checksum is the two's complement of the low byte of this sum; for ":00000001FF", count 0
    // + address 0 + type 1 gives 1, and hex2(-1) gives "FF".
    int sum = static_cast<int>(data.size()) + (address >> 8) + (address & 0xFF) + type;
    QByteArray line =
        ':' + hex2(static_cast<int>(data.size())) + hex2(address >> 8) + hex2(address) + hex2(type);
    for (std::uint8_t b : data) {
        line += hex2(b);
        sum += b;
    }
    return line + hex2(-sum);
}

std::uint8_t checksumOf(const QByteArray& line) {
    // The last two hex digits of a record are its checksum byte.
    return static_cast<std::uint8_t>(line.right(2).toUInt(nullptr, 16));
}

// Values step by 7 from `first` and wrap at 256; for example counting(4, 1) gives 1, 8, 15, 22.
Bytes counting(int count, int first) {
    Bytes v;
    for (int i = 0; i < count; ++i)
        v.push_back(static_cast<std::uint8_t>(first + 7 * i));
    return v;
}

/// A header the default scenario and servo accept: target 01 02, model SERVO.
const QByteArray GoodHeader = "@0102SERVO   ";

/// The session and its user as the update sees them: lines, poll, questions and progress, all
/// recorded.
struct FakeHost : UpdateHost, UpdateQuestions {
    // Every status line in the order the update logged it.
    QStringList lines;
    // Starts on, as for a window whose poll is running when the update begins.
    bool pollEnabled = true;
    QString file;
    /// The user cancels the file dialog.
    bool cancels = false;
    bool answer = true;
    QStringList confirmTexts;
    // Counts calls to readParameters, which the marker tests use to see whether READ ran.
    int reads = 0;
    std::vector<int> progressSeen;
    int finished = 0;
    bool pollRanDuringTransfer = false;
    // Hook run on each READ, so a test can let the read find a servo.
    std::function<void()> onRead;
    std::function<void()> duringFileDialog;
    std::function<void()> duringConfirm;

    // Counts calls to takeDeviceNotices; no expectation here reads it.
    int noticesTaken = 0;

    void logStatus(const std::string& text) override { lines.append(QString::fromStdString(text)); }
    void readParameters() override {
        ++reads;
        if (onRead)
            onRead();
    }
    /// Every start or stop of the poll, whatever it was before.
    int pollSwitches = 0;
    // Counted even when `enabled` equals the current value, so a stop followed by a start shows up
    // as two.
    void setPollEnabled(bool enabled) override {
        pollEnabled = enabled;
        ++pollSwitches;
    }
    void takeDeviceNotices() override { ++noticesTaken; }
    std::string firmwareFile() override {
        if (duringFileDialog)
            duringFileDialog();
        // A cancelled dialog hands back an empty path.
        return cancels ? std::string() : file.toStdString();
    }
    bool confirmModel(const std::string& text) override {
        confirmTexts.append(QString::fromStdString(text));
        if (duringConfirm)
            duringConfirm();
        return answer;
    }
    void progress(int percent) override {
        progressSeen.push_back(percent);
        // Latches: one progress call made while the poll was on is enough to make it true.
        pollRanDuringTransfer = pollRanDuringTransfer || pollEnabled;
    }
    void transferFinished() override { ++finished; }
    QStringList explained;
    void explain(const std::string& text) override { explained << QString::fromStdString(text); }
    /// Answers true from this many questions on (-1: never).
    int stopAfter = -1;
    int stopQuestions = 0;
    // The counter only moves when `stopAfter` is not negative. With 2, the first two questions
    // answer false and the third true; with 0, the first question already answers true.
    bool stopRequested() override { return stopAfter >= 0 && ++stopQuestions > stopAfter; }
};

/// A started simulator with its adapter checked out and announced, a servo "SERVO" of kind
/// 3 recognised by the poll, and the update wired to a fake window.
struct UpdateRig {
    // Nothing runs yet, so a test can change `scenario` and `host` before start builds the
    // simulator from them.
    explicit UpdateRig(Scenario s = Scenario(), ToolSettings t = codes())
        : scenario(std::move(s)), settings(std::move(t)) {
        update.setQuestions(&host);
    }

    // Sets the link state as if detection and poll had already checked out and announced the
    // adapter and recognised the servo.
    void start() {
        sim = std::make_unique<SimController>(scenario, settings);
        sim->start();
        // Pending events run once after the simulator starts, before its adapter is checked out.
        QCoreApplication::processEvents();
        link.activeAdapter = sim->checkOutById(AdapterVendorId, AdapterProductId);
        ASSERT_NE(link.activeAdapter, nullptr);
        state.adapterCheckedOut = true;
        state.adapterReady = true;
        state.adapterAnnounced = true;
        state.servoPresent = true;
        state.servoWasPresent = true;
        state.servoKind = KindMain;
        state.servoName = "SERVO   ";
        // Pauses are recorded and not slept, so the test runs without delay and can check the 5 ms
        // wait after enter.
        link.setSleeper([this](std::chrono::milliseconds d) { pauses.push_back(d); });
        update.boot().setRandom([this] {
            // Deterministic bytes (11 + 29·n) mod 255: 11, 40, 69, and so on. They are kept in
            // `drawn` so the challenge and filler can be compared with what was drawn.
            const auto b = static_cast<std::uint8_t>((11 + 29 * drawn.size()) % 255);
            drawn.push_back(b);
            return b;
        });
    }

    /// Makes an *.sfw of text lines and hands it to the file dialog.
    void useFirmware(const QList<QByteArray>& lines) { host.file = makeSfw(lines.join("\r\n")); }
    QString makeSfw(const QByteArray& text) {
        // Each call writes a new numbered file in the rig's own folder, so files from an earlier
        // call are not overwritten.
        const QString path = dir.filePath(QStringLiteral("fw%1.sfw").arg(++files));
        QString error;
        // A separate cipher, made with the rig's settings, is used to write the file.
        AesCipher maker;
        EXPECT_TRUE(makeFirmwareFile(maker, text, path, settings, &error)) << error.toStdString();
        return path;
    }

    /// What the detection does when the adapter is pulled: the window hears of it while a
    /// modal window is open.
    void pullAdapter() {
        // Follows what detection does: the simulator loses the adapter and its handle is released,
        // the presence flags are cleared, and the window logs the removal.
        sim->unplugAdapter();
        state.adapterReady = false;
        state.adapterCheckedOut = false;
        sim->release(link.activeAdapter);
        state.servoPresent = false;
        state.servoWasPresent = false;
        host.logStatus("Adapter remove!");
    }

    std::vector<Report> requests() const {
        std::vector<Report> out;
        for (const auto& e : sim->wireLog())
            if (e.toAdapter)
                out.push_back(e.report);
        return out;
    }
    std::vector<Report> replies() const {
        std::vector<Report> out;
        for (const auto& e : sim->wireLog())
            if (!e.toAdapter)
                out.push_back(e.report);
        return out;
    }
    std::vector<int> commands() const {
        std::vector<int> out;
        // Byte 1 of every request is the command code.
        for (const Report& r : requests())
            out.push_back(r[1]);
        return out;
    }
    bool sent(int command) const {
        const auto c = commands();
        return std::find(c.begin(), c.end(), command) != c.end();
    }
    /// The mask worked out from the wire alone: challenge request XOR its reply.
    std::array<std::uint8_t, 22> wireMask() const {
        std::array<std::uint8_t, 22> mask{};
        const auto& log = sim->wireLog();
        // Only a challenge request directly followed by a reply counts. If several such pairs are
        // found, the last one fills the mask.
        for (std::size_t i = 0; i + 1 < log.size(); ++i) {
            if (log[i].toAdapter && log[i].report[1] == CmdChallenge && !log[i + 1].toAdapter) {
                for (std::size_t k = 0; k < mask.size(); ++k)
                    mask[k] = log[i].report[3 + k] ^ log[i + 1].report[ReplyData + k];
            }
        }
        return mask;
    }
    /// Every CmdBootData payload, unmasked with the mask seen on the wire.
    std::vector<std::array<std::uint8_t, 22>> dataPayloads() const {
        // With an all-zero mask this unmasking would change nothing, which is why the whole-update
        // test rejects a zero mask.
        const auto mask = wireMask();
        std::vector<std::array<std::uint8_t, 22>> out;
        for (const Report& r : requests()) {
            if (r[1] != CmdBootData)
                continue;
            std::array<std::uint8_t, 22> p{};
            for (std::size_t k = 0; k < p.size(); ++k)
                p[k] = r[3 + k] ^ mask[k];
            out.push_back(p);
        }
        return out;
    }

    Scenario scenario;
    ToolSettings settings;
    QTemporaryDir dir;
    int files = 0;
    std::unique_ptr<SimController> sim;
    // `link`, `state`, `settings` and `host` are declared before `update`, so they exist when
    // `update` is built with them.
    ReportExchange link;
    LinkState state;
    FakeHost host;
    FirmwareUpdate update{link, state, settings, host};
    std::vector<std::uint8_t> drawn;
    std::vector<std::chrono::milliseconds> pauses;
};

TEST(FirmwareUpdate, WholeUpdateOnTheWire) {
    UpdateRig rig;
    rig.start();
    // The two records are contiguous: 16 bytes from 0x0100 and 17 bytes from 0x0110, so together
    // they end at 0x0121.
    const QByteArray r16 = record(0x0100, counting(16, 0x10));
    const QByteArray r17 = record(0x0110, counting(17, 0x90));
    // Five lines: the header, an erase line carrying 12 34, two data records and the end record.
    // The end record sends nothing, which leaves three data requests.
    rig.useFirmware({GoodHeader, "$1234", r16, r17, ":00000001FF"});
    rig.update.run();

    EXPECT_EQ(rig.host.lines, (QStringList{"Boot Version:V1.3", "Update....Don't Remove device!",
                                           "Success Update!"}));
    EXPECT_EQ(rig.commands(), (std::vector<int>{CmdEnterBoot, CmdChallenge, CmdBootData,
                                                CmdBootData, CmdBootData, CmdLeaveBoot}));
    const auto req = rig.requests();

    // Enter: the count-5 layout puts the code in bytes 3 to 6 with length 4; 5 ms to answer.
    EXPECT_EQ(Bytes(req[0].begin(), req[0].begin() + 7),
              (Bytes{4, CmdEnterBoot, 4, 0x11, 0x22, 0x33, 0x44}));
    // Only one pause in the whole run: the one after the enter request.
    EXPECT_EQ(rig.pauses, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(5)}));

    // Challenge: the generator's first 22 bytes, plain.
    ASSERT_GE(rig.drawn.size(), 22u);
    EXPECT_EQ(req[1][2], 22);
    EXPECT_EQ(Bytes(req[1].begin() + 3, req[1].begin() + 25),
              Bytes(rig.drawn.begin(), rig.drawn.begin() + 22));
    const auto mask = rig.wireMask();
    EXPECT_NE(mask, (std::array<std::uint8_t, 22>{})) << "a zero mask would hide unmasked data";
    EXPECT_EQ(rig.update.boot().BootMask, mask);
    EXPECT_EQ(rig.sim->adapter().bootLoader().mask(), mask);

    // Every data payload is masked: unmasked it is exactly what the file asks for, with the
    // generator's bytes as filler.
    const auto payloads = rig.dataPayloads();
    ASSERT_EQ(payloads.size(), 3u);
    // The first 22 draws went into the challenge, so filler starts at draw 22.
    std::size_t nextRandom = 22;
    // The erase payload is 10 and the two bytes after "$"; the other 19 bytes are filler.
    Bytes erase = {10, 0x12, 0x34};
    for (int i = 3; i < 22; ++i)
        erase.push_back(rig.drawn.at(nextRandom++));
    EXPECT_EQ(Bytes(payloads[0].begin(), payloads[0].end()), erase);

    // A record payload holds five leading bytes (58, length, address high, address low, type) and
    // then the data; 5 + 16 leaves one byte to fill.
    Bytes p16 = {58, 16, 0x01, 0x00, 0x00};
    for (std::uint8_t b : counting(16, 0x10))
        p16.push_back(b);
    p16.push_back(rig.drawn.at(nextRandom++)); // byte 21: filler, not the checksum
    EXPECT_EQ(Bytes(payloads[1].begin(), payloads[1].end()), p16);

    // 5 + 17 bytes fill all 22 exactly, so nothing is drawn for filler.
    Bytes p17 = {58, 17, 0x01, 0x10, 0x00};
    for (std::uint8_t b : counting(17, 0x90))
        p17.push_back(b);
    EXPECT_EQ(Bytes(payloads[2].begin(), payloads[2].end()), p17);
    EXPECT_EQ(rig.drawn.size(), nextRandom) << "a 17-byte record draws no filler";

    // Leave: the exit code, plain.
    EXPECT_EQ(Bytes(req.back().begin(), req.back().begin() + 6),
              (Bytes{4, CmdLeaveBoot, 22, 0xA1, 0xB2, 0xC3}));

    // The boot loader took the image and is left; the next poll will announce the servo.
    const auto& flash = rig.sim->adapter().bootLoader().flash();
    const Bytes d16 = counting(16, 0x10), d17 = counting(17, 0x90);
    EXPECT_EQ(Bytes(flash.begin() + 0x100, flash.begin() + 0x110), d16);
    EXPECT_EQ(Bytes(flash.begin() + 0x110, flash.begin() + 0x121), d17);
    EXPECT_FALSE(rig.sim->adapter().bootLoader().active());
    // After success the poll runs again and the servo flags are cleared, so the next poll finds
    // the servo afresh.
    EXPECT_TRUE(rig.host.pollEnabled);
    EXPECT_FALSE(rig.state.servoPresent);
    EXPECT_FALSE(rig.state.servoWasPresent);
    EXPECT_FALSE(rig.state.pollBusy);
    EXPECT_EQ(rig.state.servoKind, KindNone);

    // Progress: 0 before the first line, then j * 100 div 5 after each line.
    EXPECT_EQ(rig.host.progressSeen, (std::vector<int>{0, 0, 20, 40, 60, 80}));
    EXPECT_FALSE(rig.host.pollRanDuringTransfer);
    EXPECT_EQ(rig.host.finished, 1);
}

TEST(FirmwareUpdate, ObjcopyImageComesOutByteForByteInFlashOut) {
    QTemporaryDir out;
    Scenario scenario;
    // The simulator writes its flash to this file, which must equal the reference binary made from
    // the same HEX file.
    scenario.flashOut = out.filePath(QStringLiteral("flash.bin")).toStdString();
    UpdateRig rig(scenario);
    rig.start();

    QFile hex(QStringLiteral(SERVOPROG_TEST_DATA "/firmware/image.hex"));
    QFile bin(QStringLiteral(SERVOPROG_TEST_DATA "/firmware/image.bin"));
    ASSERT_TRUE(hex.open(QIODevice::ReadOnly));
    ASSERT_TRUE(bin.open(QIODevice::ReadOnly));
    // The header and an erase line for 00 00 go in front of the HEX file's own records.
    rig.host.file = rig.makeSfw(GoodHeader + "\r\n$0000\r\n" + hex.readAll());
    rig.update.run();

    ASSERT_EQ(rig.host.lines.last(), QStringLiteral("Success Update!"))
        << rig.host.lines.join('\n').toStdString();
    QFile flash(QString::fromStdString(scenario.flashOut));
    ASSERT_TRUE(flash.open(QIODevice::ReadOnly));
    EXPECT_EQ(flash.readAll(), bin.readAll());
}

/// One way out of the procedure and what it must leave behind.
struct EndCase {
    const char* name;
    std::function<void(UpdateRig&)> setUp;
    QStringList lines;
    // The expected poll state once the run is over.
    bool pollEnabled;
    // Whether a leave request went out at all.
    bool leaveSent;
    bool dataSent;
};

// Makes gtest show the case name instead of the struct's bytes.
void PrintTo(const EndCase& c, std::ostream* os) {
    *os << c.name;
}

class UpdateEnds : public ::testing::TestWithParam<EndCase> {};

TEST_P(UpdateEnds, LinesPollAndBootLoader) {
    const EndCase& c = GetParam();
    UpdateRig rig;
    c.setUp(rig);
    // Cases that only change the scenario or the host leave `sim` unset. Starting here, after
    // them, builds the simulator with their faults.
    if (!rig.sim)
        rig.start();
    // Cases that don't choose a file get a small valid one: the header, an erase line and one
    // 4-byte record.
    if (rig.host.file.isEmpty())
        rig.useFirmware({GoodHeader, "$0000", record(0, counting(4, 1))});
    rig.update.run();

    EXPECT_EQ(rig.host.lines, c.lines);
    EXPECT_EQ(rig.host.pollEnabled, c.pollEnabled);
    EXPECT_EQ(rig.sent(CmdLeaveBoot), c.leaveSent);
    if (c.leaveSent) {
        EXPECT_EQ(rig.commands().back(), CmdLeaveBoot) << "leave is the last request";
    }
    EXPECT_EQ(rig.sent(CmdBootData), c.dataSent);
    // No ending, failure included, may leave the servo in its boot loader.
    EXPECT_FALSE(rig.sim->adapter().bootLoader().active()) << "the boot loader was not left";
    EXPECT_FALSE(rig.update.running());
}

void faultOn(UpdateRig& rig, std::uint8_t command, qint64 nth, FaultEffect effect) {
    // Only takes effect before start. `nth` counts requests of that command, so 2 on CmdBootData
    // is the first record after the erase.
    rig.scenario.faults.push_back({command, nth, effect});
}

const QString V13 = QStringLiteral("Boot Version:V1.3");
const QString Updating = QStringLiteral("Update....Don't Remove device!");
const QString Aborted = QStringLiteral("Error Update,please check connect.");

std::vector<EndCase> endCases() {
    // `badAck` is the record's checksum with all bits flipped; the Write error line is expected to
    // print that value.
    const QByteArray badRecord = record(0x40, counting(8, 0x55));
    const std::uint8_t badAck = checksumOf(badRecord) ^ 0xFF;
    return {
        {"notReady",
         [](UpdateRig& r) {
             r.start();
             // Cleared after start, since start sets it; the update refuses before sending
             // anything.
             r.state.adapterReady = false;
         },
         {"Error :Please check connect of module!"},
         true,
         false,
         false},
        {"pollBusy",
         [](UpdateRig& r) {
             r.start();
             r.state.pollBusy = true;
         },
         {"Error :Please check connect of module!"},
         true,
         false,
         false},
        {"noEnterReply",
         [](UpdateRig& r) { faultOn(r, CmdEnterBoot, 1, FaultEffect::NoReply); },
         {"Boot Version:ERROR!"},
         true,
         true,
         false},
        {"enterRefused",
         [](UpdateRig& r) { faultOn(r, CmdEnterBoot, 1, FaultEffect::Status0); },
         {"Boot Version:ERROR!"},
         true,
         true,
         false},
        {"notV",
         [](UpdateRig& r) { r.scenario.bootVersion = "X1.3"; },
         {"Boot Version:ERROR!"},
         true,
         true,
         false},
        {"tooOld",
         [](UpdateRig& r) { r.scenario.bootVersion = "V0.2"; },
         {"Boot Version:V0.2",
          "Boot Version is too old, Can't update.Please use v1.1 software to update."},
         true,
         true,
         false},
        {"tooOldAnyThirdCharacter",
         [](UpdateRig& r) { r.scenario.bootVersion = "V0x2"; },
         {"Boot Version:V0x2",
          "Boot Version is too old, Can't update.Please use v1.1 software to update."},
         true,
         true,
         false},
        {"cancelled",
         [](UpdateRig& r) { r.host.cancels = true; },
         {V13, Aborted},
         false,
         true,
         false},
        {"noChallengeReply",
         [](UpdateRig& r) { faultOn(r, CmdChallenge, 1, FaultEffect::NoReply); },
         {V13, "Error Update-01 please check connect."},
         true,
         true,
         false},
        {"noMarkerInHeader",
         [](UpdateRig& r) {
             r.start();
             r.useFirmware({"#0102SERVO   ", "$0000", record(0, counting(4, 1))});
         },
         {V13},
         true,
         true,
         false},
        {"wrongTarget",
         [](UpdateRig& r) {
             r.start();
             r.useFirmware({"@0103SERVO   ", "$0000"});
         },
         {V13, "Error 1030:Firmware is incorrect."},
         true,
         true,
         false},
        {"wrongModel",
         [](UpdateRig& r) {
             r.start();
             r.useFirmware({"@0102OTHER   ", "$0000"});
         },
         {V13, "Error 1031:Firmware is incorrect."},
         true,
         true,
         false},
        {"confirmationNo",
         [](UpdateRig& r) {
             r.start();
             // The poll has not recognised the servo, so the update asks about the model; the host
             // answers no.
             r.state.servoKind = KindNone;
             r.state.servoName = "A";
             r.host.answer = false;
         },
         {V13, "Error 1032:Firmware upgrade is terminated."},
         true,
         true,
         false},
        {"eraseNotAcknowledged",
         [](UpdateRig& r) { faultOn(r, CmdBootData, 1, FaultEffect::BadAck); },
         {V13, Updating, "Error Update-02 Erase error.", Aborted},
         false,
         true,
         true},
        {"eraseUnanswered",
         [](UpdateRig& r) { faultOn(r, CmdBootData, 1, FaultEffect::NoReply); },
         {V13, Updating, "Error Update-02 Erase error.", Aborted},
         false,
         true,
         true},
        {"recordNotAcknowledged",
         [badRecord](UpdateRig& r) {
             faultOn(r, CmdBootData, 2, FaultEffect::BadAck);
             r.start();
             r.useFirmware({GoodHeader, "$0000", badRecord, record(0x48, counting(8, 1))});
         },
         {V13, Updating, "Error Update-02 Write error.",
          QString::asprintf("-->0x%.2x at 2 line", badAck), Aborted},
         false,
         true,
         true},
        {"fileNotHex",
         [](UpdateRig& r) {
             r.start();
             // "ZZ" fails as hex, and the error gives the file line and the columns.
             r.useFirmware({GoodHeader, "$ZZ00", record(0, counting(4, 1))});
         },
         {V13, "Firmware file line 1, columns 2-3: \"ZZ\" is not a hexadecimal byte."},
         true,
         true,
         false},
        {"fileNotFirmware",
         [](UpdateRig& r) {
             r.start();
             const QString path = r.dir.filePath(QStringLiteral("plain.sfw"));
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             // 64 bytes never written by makeFirmwareFile, so decryption must fail.
             f.write(QByteArray(64, 'x'));
             r.host.file = path;
         },
         {V13, "Firmware file \"plain.sfw\" can't be decrypted: it isn't a firmware file, or it "
               "was made with another key."},
         true,
         true,
         false},
        {"success", [](UpdateRig&) {}, {V13, Updating, "Success Update!"}, true, true, true},
    };
}

INSTANTIATE_TEST_SUITE_P(Table, UpdateEnds, ::testing::ValuesIn(endCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A refused update touches nothing, the poll included: a poll stopped there left pollBusy set
// for good, and every later READ, WRITE and UPF refused.
TEST(FirmwareUpdate, ARefusedUpdateLeavesThePollAsItWas) {
    struct Refusal {
        const char* name;
        std::function<void(LinkState&)> apply;
    };
    const std::vector<Refusal> refusals = {
        {"notReady", [](LinkState& s) { s.adapterReady = false; }},
        {"pollBusy", [](LinkState& s) { s.pollBusy = true; }},
    };
    for (const Refusal& refusal : refusals) {
        for (const bool pollWasOn : {true, false}) {
            SCOPED_TRACE(std::string(refusal.name) + (pollWasOn ? ", poll on" : ", poll off"));
            UpdateRig rig;
            rig.start();
            rig.useFirmware({GoodHeader, "$0000", record(0, counting(4, 1))});
            refusal.apply(rig.state);
            rig.host.pollEnabled = pollWasOn;
            // Wire traffic is counted from here, after start's own traffic, so only what the
            // update sends is compared.
            const std::size_t wireBefore = rig.sim->wireLog().size();
            rig.update.run();

            EXPECT_EQ(rig.host.lines,
                      QStringList{QStringLiteral("Error :Please check connect of module!")});
            EXPECT_EQ(rig.host.pollEnabled, pollWasOn);
            // Neither stopped nor restarted, not even to the same value.
            EXPECT_EQ(rig.host.pollSwitches, 0) << "not even stopped and started again";
            EXPECT_EQ(rig.sim->wireLog().size(), wireBefore) << "nothing sent";
        }
    }
}

// The status log says nothing when line 0 holds no "@" (the system's own behaviour), which left
// the user with an update that simply stopped; the reason now goes to the user beside the log.
// A boot loader that erases its whole flash answers the erase seconds later. The update waits
// for it up to [boot] replyTimeoutMs; one that takes longer is one that never answers.
struct SlowEraseCase {
    const char* name;
    int eraseMs;
    int boundMs;
    QStringList lines;
    /// Time spent waiting for replies, on the simulator's clock.
    qint64 waitedMs;
};

void PrintTo(const SlowEraseCase& c, std::ostream* os) {
    *os << c.name;
}

class SlowErase : public ::testing::TestWithParam<SlowEraseCase> {};

TEST_P(SlowErase, TheEraseIsWaitedForUpToTheBound) {
    const SlowEraseCase& c = GetParam();
    Scenario scenario;
    // How long the simulated boot loader takes to answer the erase.
    scenario.bootEraseMs = c.eraseMs;
    ToolSettings settings = codes();
    // The reply timeout under test.
    settings.bootReplyTimeout = std::chrono::milliseconds(c.boundMs);
    UpdateRig rig(scenario, settings);
    rig.start();
    // Virtual time makes clockMs report waited milliseconds without really waiting.
    rig.sim->setVirtualTime(true);
    const Bytes data = counting(16, 0x21);
    rig.useFirmware({GoodHeader, "$0000", record(0x0200, data)});
    rig.update.run();

    EXPECT_EQ(rig.host.lines, c.lines);
    // 3000 when the erase answers in time. When it doesn't, two full waits: the erase's, then the
    // leave's.
    EXPECT_EQ(rig.sim->clockMs(), c.waitedMs);
    EXPECT_EQ(rig.commands().back(), CmdLeaveBoot) << "the boot loader is told to leave";
    const bool updated = c.lines.last() == QStringLiteral("Success Update!");
    const auto& flash = rig.sim->adapter().bootLoader().flash();
    EXPECT_EQ(Bytes(flash.begin() + 0x0200, flash.begin() + 0x0210),
              updated ? data : Bytes(16, 0xFF));
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, SlowErase,
    ::testing::Values(
        SlowEraseCase{"threeSecondsWithinTheDefaultBound",
                      3000,
                      10000,
                      {"Boot Version:V1.3", "Update....Don't Remove device!", "Success Update!"},
                      3000},
        // The bound every reply had before: such a servo could never be updated.
        SlowEraseCase{"threeSecondsAgainstOneSecond",
                      3000,
                      1000,
                      {"Boot Version:V1.3", "Update....Don't Remove device!",
                       "Error Update-02 Erase error.", "Error Update,please check connect."},
                      // The erase's wait, then the leave's, queued behind the erase.
                      2000},
        SlowEraseCase{"neverWithinTheBound",
                      600000,
                      10000,
                      {"Boot Version:V1.3", "Update....Don't Remove device!",
                       "Error Update-02 Erase error.", "Error Update,please check connect."},
                      20000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FirmwareUpdate, AHeaderWithoutMarkerIsExplainedOutsideTheLog) {
    UpdateRig rig;
    rig.start();
    rig.useFirmware({"#0102SERVO   ", "$0000", record(0, counting(4, 1))});
    rig.update.run();
    // The reason goes to explain only, not to the status log.
    EXPECT_EQ(rig.host.lines, QStringList{V13}) << "no new status-log line";
    ASSERT_EQ(rig.host.explained.size(), 1);
    EXPECT_TRUE(rig.host.explained[0].contains(QStringLiteral("line 0 holds no \"@\"")));
    EXPECT_FALSE(rig.sent(CmdBootData)) << "nothing erased";

    // Every other ending has its status line and needs no explanation.
    UpdateRig good;
    good.start();
    // A normal run explains nothing.
    good.useFirmware({GoodHeader, "$0000"});
    good.update.run();
    EXPECT_TRUE(good.host.explained.isEmpty());
}

// A termination signal used to kill the program wherever it was: in the middle of the transfer
// that leaves the boot loader running and the servo without firmware, and nobody told.
TEST(FirmwareUpdate, AStopEndsTheRunAtASafePointWithTheBootLoaderLeft) {
    struct Case {
        const char* name;
        int stopAfter;
        QStringList lines;
        bool erased;
        const char* explained;
    };
    const std::vector<QByteArray> records = {record(0, counting(4, 1)), record(4, counting(4, 9)),
                                             record(8, counting(4, 17))};
    const Case cases[] = {
        {"afterTheFileQuestion", 0, {V13, Aborted}, false, ExplainStoppedBeforeErase},
        {"afterTheEraseLine", 2, {V13, Updating, Aborted}, true, ExplainStoppedDuringTransfer},
    };
    for (const Case& c : cases) {
        UpdateRig rig;
        rig.start();
        rig.useFirmware({GoodHeader, "$0000", records[0], records[1], records[2]});
        rig.host.stopAfter = c.stopAfter;
        rig.update.run();
        EXPECT_EQ(rig.host.lines, c.lines) << c.name;
        EXPECT_EQ(rig.sent(CmdBootData), c.erased) << c.name;
        // Both stops still send the leave request last.
        EXPECT_EQ(rig.commands().back(), CmdLeaveBoot) << c.name << ": boot loader left";
        EXPECT_EQ(rig.host.explained, QStringList{QLatin1String(c.explained)}) << c.name;
    }
}

TEST(FirmwareUpdate, BadFileReachesNeitherChallengeNorFlash) {
    UpdateRig rig;
    rig.start();
    // 18 data bytes don't fit: five leading bytes plus 18 exceeds the 22-byte payload. The file is
    // rejected before the challenge.
    rig.useFirmware({GoodHeader, "$0000", record(0, counting(18, 1))});
    rig.update.run();
    EXPECT_EQ(rig.commands(), (std::vector<int>{CmdEnterBoot, CmdLeaveBoot}));
    EXPECT_EQ(rig.host.lines.size(), 2);
    EXPECT_TRUE(rig.host.lines.last().contains(QStringLiteral("18 data bytes")))
        << rig.host.lines.last().toStdString();
}

TEST(FirmwareUpdate, HeaderOnlyFileSucceedsWithEnterChallengeAndLeaveAlone) {
    UpdateRig rig;
    rig.start();
    rig.useFirmware({GoodHeader});
    rig.update.run();
    // Without an erase line or records, no data request is sent.
    EXPECT_EQ(rig.commands(), (std::vector<int>{CmdEnterBoot, CmdChallenge, CmdLeaveBoot}));
    EXPECT_EQ(rig.host.lines.last(), QStringLiteral("Success Update!"));
}

struct MarkerCase {
    const char* name;
    const char* product;
    int kind;
    bool clears;
};

void PrintTo(const MarkerCase& c, std::ostream* os) {
    *os << c.product << " kind " << c.kind;
}

class MarkerStep : public ::testing::TestWithParam<MarkerCase> {};

TEST_P(MarkerStep, OneTwoAdapterWithoutServoClearsAndRestoresTheMarker) {
    const MarkerCase c = GetParam();
    Scenario scenario;
    scenario.product = QString::fromLatin1(c.product).toStdString();
    UpdateRig rig(scenario);
    rig.start();
    // KindNone means the poll did not recognise a servo; with the product naming "1.2", the marker
    // is cleared.
    rig.state.servoKind = c.kind;
    rig.state.servoName.clear();
    // READ finds the servo the poll had not recognised.
    rig.host.onRead = [&rig] {
        rig.state.servoKind = KindMain;
        rig.state.servoName = "SERVO   ";
    };
    if (c.kind != KindNone)
        rig.state.servoName = "SERVO   ";
    // Filled with 0xEE so the test can show the marker request sets only its own bytes.
    rig.link.outReport.fill(0xEE);
    rig.useFirmware({GoodHeader, "$0000"});
    rig.update.run();

    ASSERT_EQ(rig.host.lines.last(), QStringLiteral("Success Update!"));
    const auto req = rig.requests();
    if (!c.clears) {
        EXPECT_FALSE(rig.sent(CmdWriteMarker));
        EXPECT_EQ(rig.host.reads, 0);
        return;
    }
    EXPECT_EQ(rig.host.reads, 1);
    // Marker cleared to 0, enter, challenge, the erase, marker restored to MarkerReady, then
    // leave.
    EXPECT_EQ(rig.commands(), (std::vector<int>{CmdWriteMarker, CmdEnterBoot, CmdChallenge,
                                                CmdBootData, CmdWriteMarker, CmdLeaveBoot}));
    EXPECT_EQ(req[0][2], 0);
    EXPECT_EQ(req[0][3], 0xEE) << "the bare marker request leaves the rest of the buffer alone";
    EXPECT_EQ(req[4][2], MarkerReady);
    EXPECT_EQ(rig.sim->adapter().marker(), MarkerReady);
}

INSTANTIATE_TEST_SUITE_P(
    Products, MarkerStep,
    ::testing::Values(MarkerCase{"atStart", "1.2 Programmer", KindNone, true},
                      MarkerCase{"inMiddle", "Programmer v1.2 rev", KindNone, true},
                      MarkerCase{"atEnd", "Programmer 1.2", KindNone, true},
                      MarkerCase{"servoRecognised", "Programmer 1.2", KindMain, false},
                      MarkerCase{"otherVersion", "Programmer 1.3", KindNone, false},
                      MarkerCase{"noDot", "Programmer 12", KindNone, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A dry run leaves the adapter as it found it: the marker cleared for the boot loader comes
// back, and nothing is erased.
TEST(FirmwareUpdate, ADryRunStopsBeforeTheEraseAndRestoresTheMarker) {
    Scenario scenario;
    scenario.product = "Programmer 1.2";
    UpdateRig rig(scenario);
    rig.start();
    rig.state.servoKind = KindNone;
    rig.useFirmware({GoodHeader, "$0000", record(0, counting(4, 1))});
    rig.update.setDryRun(true);
    rig.update.run();
    // The run stops before any data request and still leaves the boot loader and restores the
    // marker.
    EXPECT_EQ(rig.update.lastOutcome(), FirmwareUpdate::Outcome::DryRunPassed);
    EXPECT_FALSE(rig.sent(CmdBootData));
    EXPECT_EQ(rig.commands().back(), CmdLeaveBoot);
    EXPECT_EQ(rig.sim->adapter().marker(), MarkerReady);
    EXPECT_FALSE(rig.host.lines.contains(Updating));
    EXPECT_EQ(rig.host.explained, QStringList{QLatin1String(ExplainDryRun)});
    EXPECT_TRUE(rig.host.pollEnabled);
}

TEST(FirmwareUpdate, MarkerIsNotRestoredWhenTheRunFails) {
    Scenario scenario;
    scenario.product = "Programmer 1.2";
    UpdateRig rig(scenario);
    rig.start();
    rig.state.servoKind = KindNone;
    rig.host.cancels = true;
    rig.update.run();
    // READ still ran once, but a cancelled run leaves the marker at 0.
    EXPECT_EQ(rig.host.reads, 1);
    EXPECT_EQ(rig.sim->adapter().marker(), 0);
    EXPECT_EQ(rig.host.lines.last(), Aborted);
}

TEST(FirmwareUpdate, UndeterminedModelAsksWithTheModelAndGoesOnAfterYes) {
    UpdateRig rig;
    rig.start();
    rig.state.servoKind = KindNone;
    rig.state.servoName.clear();
    // The header's model "SE RVO  " appears in the question as "SERVO" with its spaces dropped.
    rig.useFirmware({"@0102SE RVO  ", "$0000", record(0, counting(4, 1))});
    rig.update.run();

    ASSERT_EQ(rig.host.confirmTexts.size(), 1);
    EXPECT_EQ(rig.host.confirmTexts[0],
              QStringLiteral(
                  "Unable to determine the current module model.The firmware you currently "
                  "select is suitable for module [ SERVO ].If you select an inappropriate "
                  "firmware to update to the current module, it may cause damage.Please select "
                  "YES to update, else please choose No."));
    EXPECT_EQ(rig.host.lines, (QStringList{V13, Updating, "Success Update!"}));
    EXPECT_TRUE(rig.host.pollEnabled);
}

struct RemovalCase {
    const char* name;
    QList<QByteArray> lines;
    QStringList tail;
};

void PrintTo(const RemovalCase& c, std::ostream* os) {
    *os << c.name;
}

class RemovedDuringConfirmation : public ::testing::TestWithParam<RemovalCase> {};

TEST_P(RemovedDuringConfirmation, NothingMoreIsSentAndTheRunFails) {
    const RemovalCase& c = GetParam();
    UpdateRig rig;
    rig.start();
    rig.state.servoKind = KindNone;
    rig.state.servoName.clear();
    rig.useFirmware(c.lines);
    std::size_t wireAtRemoval = 0;
    // The adapter goes while the model question is open; from then on nothing may reach the wire.
    rig.host.duringConfirm = [&] {
        rig.pullAdapter();
        wireAtRemoval = rig.sim->wireLog().size();
    };
    rig.update.run();

    EXPECT_EQ(rig.sim->wireLog().size(), wireAtRemoval) << "something was sent after removal";
    QStringList expected{V13, "Adapter remove!", Updating};
    expected += c.tail;
    EXPECT_EQ(rig.host.lines, expected);
    // The run had started the transfer, so the poll stays off, and transferFinished is still
    // called exactly once.
    EXPECT_FALSE(rig.host.pollEnabled);
    EXPECT_EQ(rig.host.finished, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Files, RemovedDuringConfirmation,
    ::testing::Values(
        RemovalCase{"erase",
                    {GoodHeader, "$0000", record(0, counting(4, 1))},
                    {"Error Update-02 Erase error.", Aborted}},
        RemovalCase{"record",
                    {GoodHeader, record(0, counting(4, 1))},
                    {"Error Update-02 Write error.", "-->0x00 at 1 line", Aborted}},
        // Records whose checksum is 0 compare equal to an answer that can't be read, so the
        // run reaches its end with no adapter: nothing to send, and no success to report.
        RemovalCase{"checksumZero", {GoodHeader, ":0100FF000000", ":0100FF000000"}, {Aborted}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FirmwareUpdate, AdapterRemovedDuringTheFileDialogEndsAtTheChallenge) {
    UpdateRig rig;
    rig.start();
    rig.useFirmware({GoodHeader, "$0000"});
    std::size_t wireAtRemoval = 0;
    // Removal while the file dialog is open; the run fails at the challenge and turns the poll
    // back on.
    rig.host.duringFileDialog = [&] {
        rig.pullAdapter();
        wireAtRemoval = rig.sim->wireLog().size();
    };
    rig.update.run();
    EXPECT_EQ(rig.sim->wireLog().size(), wireAtRemoval);
    EXPECT_EQ(rig.host.lines,
              (QStringList{V13, "Adapter remove!", "Error Update-01 please check connect."}));
    EXPECT_TRUE(rig.host.pollEnabled);
}

TEST(FirmwareUpdate, PollStartedDuringADialogIsStoppedAgain) {
    UpdateRig rig;
    rig.start();
    // An adapter announced while the file dialog is open starts the poll.
    rig.host.duringFileDialog = [&rig] { rig.host.pollEnabled = true; };
    rig.host.cancels = true;
    rig.update.run();
    EXPECT_EQ(rig.host.lines.last(), Aborted);
    EXPECT_FALSE(rig.host.pollEnabled);
}

TEST(FirmwareUpdate, ASecondClickWhileRunningDoesNothing) {
    UpdateRig rig;
    rig.start();
    // A nested run while the first is busy must return without sending or logging anything.
    rig.host.duringFileDialog = [&rig] {
        EXPECT_TRUE(rig.update.running());
        rig.update.run();
    };
    rig.useFirmware({GoodHeader, "$0000"});
    rig.update.run();
    EXPECT_EQ(rig.host.lines, (QStringList{V13, Updating, "Success Update!"}));
    // One enter, challenge, erase and leave: those of the outer run alone.
    EXPECT_EQ(rig.commands(),
              (std::vector<int>{CmdEnterBoot, CmdChallenge, CmdBootData, CmdLeaveBoot}));
}

TEST(FirmwareUpdate, VersionCharactersThatWouldBreakTheLogShowAsQuestionMarks) {
    // The newline and the zero byte would break the log line, so each shows as "?".
    const std::uint8_t reply[4] = {'V', '\n', 0, '3'};
    EXPECT_EQ(FirmwareUpdate::bootVersionText(reply), "Boot Version:V??3");
}

} // namespace
