// The simulated boot loader, driven with hand-built boot reports.
#include "coretest.h"
#include "simrig.h"

#include <fstream>
#include <numeric>
#include <string>
#include <vector>

using namespace servoprog;
using namespace servoprog::coresim;
using coretest::Bytes;
using coretest::fileExists;
using coretest::readBytes;
using coretest::TempDir;

namespace {

using Payload = std::array<std::uint8_t, 22>;

// Entry and exit codes the boot loader is built with, so a test can show that the CoreSettings
// defaults are refused.
CoreSettings codes() {
    CoreSettings t;
    t.entryCode = 0x11223344;
    t.exitCode = 0xA1B2C3;
    return t;
}

/// Enter as the tool sends it: count 5, so byte 2 is 4 and the code fills bytes 3 to 6.
Report enterRequest(std::uint32_t code) {
    // The code goes in big-endian order: 0x11223344 fills bytes 3 to 6 with 0x11, 0x22, 0x33,
    // 0x44.
    return report({4, CmdEnterBoot, 4, static_cast<int>(code >> 24),
                   static_cast<int>((code >> 16) & 0xFF), static_cast<int>((code >> 8) & 0xFF),
                   static_cast<int>(code & 0xFF)});
}

// Byte 2 gives a length of 22, and the payload fills bytes 3 to 24.
Report payloadRequest(std::uint8_t command, const Payload& payload) {
    Report r = report({4, command, 22});
    std::copy(payload.begin(), payload.end(), r.begin() + 3);
    return r;
}

// Byte 0 chooses the operation: 10 here, where a record uses 58; the refusal test shows that 11 is
// turned down.
Payload erasePayload() {
    Payload p;
    p.fill(0x77); // stands for the random fill
    p[0] = 10;
    p[1] = 0x00;
    p[2] = 0x3F;
    return p;
}

/// A record as the tool builds it: count, address, type 0, data, then filler.
Payload recordPayload(int address, const std::vector<std::uint8_t>& bytes, std::uint8_t fill) {
    // The address is big-endian in bytes 2 and 3, and data starts at byte 5, so at most 17 bytes
    // fit in the 22-byte payload.
    Payload p;
    p.fill(fill);
    p[0] = 58;
    p[1] = static_cast<std::uint8_t>(bytes.size());
    p[2] = static_cast<std::uint8_t>(address >> 8);
    p[3] = static_cast<std::uint8_t>(address & 0xFF);
    p[4] = 0;
    std::copy(bytes.begin(), bytes.end(), p.begin() + 5);
    return p;
}

// A record of type 0 adds nothing to the sum. For example, one byte 0x55 at address 0 sums to 1 +
// 0x55 = 0x56, giving 0x100 - 0x56 = 0xAA, as the bad-ack test asserts.
std::uint8_t intelChecksum(int address, const std::vector<std::uint8_t>& bytes) {
    int sum = static_cast<int>(bytes.size()) + (address >> 8) + (address & 0xFF);
    sum = std::accumulate(bytes.begin(), bytes.end(), sum);
    return static_cast<std::uint8_t>((0x100 - (sum & 0xFF)) & 0xFF);
}

// Each step adds 13 and wraps modulo 256, so sequence(17, 0x80) runs past 0xFF and starts again
// from low values.
std::vector<std::uint8_t> sequence(int count, int start) {
    std::vector<std::uint8_t> v(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        v[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(start + 13 * i);
    return v;
}

// A SimRig built with the test codes that also holds the mask learned from the challenge, for
// sendData to apply.
struct BootRig : SimRig {
    explicit BootRig(const Scenario& s = Scenario()) : SimRig(s, codes()) {}

    Report enter() { return exchange(enterRequest(codes().entryCode)); }

    /// Runs the challenge and learns the mask the way the tool does: challenge XOR reply.
    bool agreeMask() {
        Payload challenge;
        for (std::size_t i = 0; i < challenge.size(); ++i)
            challenge[i] = static_cast<std::uint8_t>(0x30 + 7 * i);
        const Report reply = exchange(payloadRequest(CmdChallenge, challenge));
        // On a refusal the mask is left as it was.
        if (reply[ReplyStatus] == 0 || reply[ReplyError] != 0)
            return false;
        for (std::size_t i = 0; i < mask.size(); ++i)
            mask[i] = challenge[i] ^ reply[ReplyData + i];
        return true;
    }

    // Before agreeMask the mask is all zeros, so the payload goes out unmasked.
    Report sendData(const Payload& plain) {
        Payload masked;
        for (std::size_t i = 0; i < masked.size(); ++i)
            masked[i] = plain[i] ^ mask[i];
        return exchange(payloadRequest(CmdBootData, masked));
    }

    // The low three bytes of the code go big-endian into bytes 0 to 2: 0xA1B2C3 is sent as A1 B2
    // C3.
    Report leave(std::uint32_t code = codes().exitCode) {
        Payload p;
        p.fill(0xEE); // whatever the work area held
        p[0] = static_cast<std::uint8_t>(code >> 16);
        p[1] = static_cast<std::uint8_t>(code >> 8);
        p[2] = static_cast<std::uint8_t>(code);
        return exchange(payloadRequest(CmdLeaveBoot, p));
    }

    // The boot loader inside the simulated adapter, read to check its state, mask, flash and
    // image.
    const SimBootLoader& boot() const { return engine->adapter().bootLoader(); }

    // Zero until agreeMask succeeds.
    Payload mask{};
};

TEST(SimBoot, EntersOnlyOnTheConfiguredCodeAndAnswersVersionAndTarget) {
    Scenario s;
    s.bootVersion = "V2.7";
    s.bootTarget = {0x31, 0x42};
    BootRig rig(s);

    // Both requests here are refused, and neither may leave the boot loader active.
    EXPECT_EQ(rig.exchange(enterRequest(CoreSettings().entryCode))[ReplyStatus], 0)
        << "the default code is not this boot loader's";
    Report wrongLayout = enterRequest(codes().entryCode);
    wrongLayout[2] = 22;
    EXPECT_EQ(rig.exchange(wrongLayout)[ReplyStatus], 0) << "payload length must be 4";
    EXPECT_FALSE(rig.boot().active());

    const Report reply = rig.enter();
    EXPECT_EQ(reply[ReplyStatus], 1);
    EXPECT_EQ(reply[ReplyError], 0);
    // Reply bytes 5 to 10 carry the version's four characters followed by the two target bytes.
    EXPECT_EQ(std::vector<int>(reply.begin() + 5, reply.begin() + 11),
              (std::vector<int>{'V', '2', '.', '7', 0x31, 0x42}));
    EXPECT_TRUE(rig.boot().active());
}

TEST(SimBoot, WholeTransferUnmasksErasesProgramsAndSavesTheImage) {
    TempDir dir;
    ASSERT_TRUE(dir.isValid());
    Scenario s;
    s.flashOut = dir.filePath("flash.bin");
    BootRig rig(s);

    ASSERT_EQ(rig.enter()[ReplyStatus], 1);
    ASSERT_TRUE(rig.agreeMask());
    // The mask learned as challenge XOR reply must be exactly the one the simulator holds.
    EXPECT_EQ(rig.boot().mask(), rig.mask);

    // An erase is acknowledged with 85 in the data byte, while a record is acknowledged with its
    // own checksum.
    EXPECT_EQ(rig.sendData(erasePayload())[ReplyData], 85);

    // 16 data bytes: the tool's filler overwrites the file's checksum at byte 21.
    const auto first = sequence(16, 0x10);
    const Report ack1 = rig.sendData(recordPayload(0x0000, first, 0x99));
    EXPECT_EQ(ack1[ReplyStatus], 1);
    EXPECT_EQ(ack1[ReplyData], intelChecksum(0x0000, first));

    // 17 data bytes fill the payload to its last byte.
    const auto second = sequence(17, 0x80);
    EXPECT_EQ(rig.sendData(recordPayload(0x0010, second, 0))[ReplyData],
              intelChecksum(0x0010, second));

    EXPECT_FALSE(fileExists(s.flashOut)) << "saved only when the boot loader is left";
    const Report left = rig.leave();
    EXPECT_EQ(left[ReplyStatus], 1);
    EXPECT_FALSE(rig.boot().active());

    // The first record ends at 0x000F and the second starts at 0x0010, so the saved image is the
    // two data runs back to back.
    Bytes expected(first.begin(), first.end());
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(readBytes(s.flashOut), expected);
}

TEST(SimBoot, ImageLeavesUnprogrammedGapsErased) {
    BootRig rig;
    rig.enter();
    ASSERT_TRUE(rig.agreeMask());
    // Two bytes at address 4 make the image six bytes long, and addresses 0 to 3, never
    // programmed, keep the erased value 0xFF.
    rig.sendData(recordPayload(0x0004, {0x12, 0x34}, 0));
    std::vector<std::uint8_t> expected(6, 0xFF);
    expected[4] = 0x12;
    expected[5] = 0x34;
    EXPECT_EQ(rig.boot().image(), expected);
}

TEST(SimBoot, ProgrammingOnlyClearsBitsUntilErased) {
    BootRig rig;
    rig.enter();
    ASSERT_TRUE(rig.agreeMask());
    // Programming ANDs with the flash: 0xF0 then 0x3C leaves 0x30. Only an erase brings the byte
    // back to 0xFF, after which 0x3C is stored as given.
    rig.sendData(recordPayload(0x0100, {0xF0}, 0));
    rig.sendData(recordPayload(0x0100, {0x3C}, 0));
    EXPECT_EQ(rig.boot().flash()[0x100], 0x30);
    rig.sendData(erasePayload());
    EXPECT_EQ(rig.boot().flash()[0x100], 0xFF);
    rig.sendData(recordPayload(0x0100, {0x3C}, 0));
    EXPECT_EQ(rig.boot().flash()[0x100], 0x3C);
}

TEST(SimBoot, RefusesWhatTheBootLoaderWouldRefuse) {
    BootRig rig;
    const Payload anything{};
    EXPECT_EQ(rig.exchange(payloadRequest(CmdChallenge, anything))[ReplyStatus], 0)
        << "challenge before entering";
    rig.enter();
    EXPECT_EQ(rig.sendData(erasePayload())[ReplyStatus], 0) << "data before a mask is agreed";
    ASSERT_TRUE(rig.agreeMask());

    // Each payload breaks one rule: an unknown operation byte, a count of 18 where 17 is the most
    // that fits, a record type of 1, and two bytes at 0xFFFF that would run past the top address.
    Payload unknown = erasePayload();
    unknown[0] = 11;
    Payload tooLong = recordPayload(0, sequence(17, 0), 0);
    tooLong[1] = 18;
    Payload otherType = recordPayload(0, {1, 2}, 0);
    otherType[4] = 1;
    const Payload pastEnd = recordPayload(0xFFFF, {1, 2}, 0);
    for (const Payload& p : {unknown, tooLong, otherType, pastEnd})
        EXPECT_EQ(rig.sendData(p)[ReplyStatus], 0);
    EXPECT_TRUE(rig.boot().image().empty()) << "nothing was programmed";

    Report shortPayload = payloadRequest(CmdChallenge, anything);
    // A length of 21 in byte 2 is refused even for a payload that is otherwise valid.
    shortPayload[2] = 21;
    EXPECT_EQ(rig.exchange(shortPayload)[ReplyStatus], 0);
}

TEST(SimBoot, LeavesOnlyOnTheExitCode) {
    TempDir dir;
    Scenario s;
    s.flashOut = dir.filePath("flash.bin");
    BootRig rig(s);
    rig.enter();
    // The default exit code is refused: the boot loader stays active and nothing is saved.
    EXPECT_EQ(rig.leave(CoreSettings().exitCode)[ReplyStatus], 0);
    EXPECT_TRUE(rig.boot().active());
    EXPECT_FALSE(fileExists(s.flashOut));
    EXPECT_EQ(rig.leave()[ReplyStatus], 1);
    EXPECT_FALSE(rig.boot().active());
    EXPECT_TRUE(fileExists(s.flashOut));
    // Once the loader has been left, a further leave is refused.
    EXPECT_EQ(rig.leave()[ReplyStatus], 0) << "not in the boot loader any more";
}

TEST(SimBoot, ServoApplicationIsSilentWhileTheBootLoaderRuns) {
    BootRig rig;
    rig.enter();
    // While the boot loader runs, this query is answered with status 1 but data 0, and the 205
    // request gets status 0.
    const Report presence = rig.exchange(report({4, 138, 0, 0, 4}));
    EXPECT_EQ(presence[ReplyStatus], 1);
    EXPECT_EQ(presence[ReplyData], 0) << "no kind while in the boot loader";
    EXPECT_EQ(rig.exchange(report({4, 205, 0, 0, 59}))[ReplyStatus], 0);

    // The adapter keeps its marker at hand: the update writes it before leaving.
    EXPECT_EQ(rig.exchange(report({4, 144, 15}))[ReplyStatus], 1);
    // The marker written during the session is held by the adapter, not by the boot loader.
    EXPECT_EQ(rig.engine->adapter().marker(), 15);

    rig.leave();
    // Once the loader is left, the same query answers with data 3 again.
    EXPECT_EQ(rig.exchange(report({4, 138, 0, 0, 4}))[ReplyData], 3);
}

TEST(SimBoot, BadAckCorruptsOnlyTheAcknowledgementOfTheNthDataReport) {
    Scenario s;
    // The first and second boot data reports have their acknowledgements corrupted; the erase is
    // the first and the record the second.
    s.faults.push_back({CmdBootData, 1, FaultEffect::BadAck});
    s.faults.push_back({CmdBootData, 2, FaultEffect::BadAck});
    BootRig rig(s);
    rig.enter();
    ASSERT_TRUE(rig.agreeMask());

    const Report erase = rig.sendData(erasePayload());
    EXPECT_EQ(erase[ReplyStatus], 1);
    EXPECT_NE(erase[ReplyData], 85);

    // Checksum 0xAA is the one whose complement would read as an erase acknowledgement.
    const std::vector<std::uint8_t> bytes{0x55};
    ASSERT_EQ(intelChecksum(0, bytes), 0xAA);
    const Report record = rig.sendData(recordPayload(0, bytes, 0));
    // The corrupted acknowledgement must match neither the record's checksum nor the erase's 85,
    // so the tool can't take it as either.
    EXPECT_NE(record[ReplyData], 0xAA);
    EXPECT_NE(record[ReplyData], 85);
    EXPECT_EQ(rig.boot().flash()[0], 0x55) << "the record was still programmed";

    // The third data report has no fault and is acknowledged normally.
    EXPECT_EQ(rig.sendData(recordPayload(1, bytes, 0))[ReplyData], intelChecksum(1, bytes));
}

TEST(SimBoot, NoReplyMidTransferDropsThatRecordOnly) {
    Scenario s;
    s.faults.push_back({CmdBootData, 2, FaultEffect::NoReply});
    BootRig rig(s);
    rig.enter();
    ASSERT_TRUE(rig.agreeMask());
    rig.sendData(recordPayload(0, {0x01}, 0));

    // Masked by hand and sent with write and read separately, because sendData's exchange would
    // hide that no reply came.
    Payload masked = recordPayload(1, {0x02}, 0);
    for (std::size_t i = 0; i < masked.size(); ++i)
        masked[i] ^= rig.mask[i];
    ASSERT_TRUE(rig.write(payloadRequest(CmdBootData, masked)));
    Report nothing{};
    EXPECT_FALSE(rig.read(nothing));
    // The unanswered record was not programmed either, so address 1 keeps its erased value.
    EXPECT_EQ(rig.boot().flash()[1], 0xFF);

    EXPECT_EQ(rig.sendData(recordPayload(2, {0x03}, 0))[ReplyData], intelChecksum(2, {0x03}));
}

TEST(SimBoot, AdapterPulledMidTransferEndsTheSessionButKeepsTheFlash) {
    TempDir dir;
    Scenario s;
    s.flashOut = dir.filePath("flash.bin");
    // enter, challenge, one record: then the cable goes.
    s.events.push_back({std::nullopt, 3, SimAction::RemoveAdapter});
    s.events.push_back({std::nullopt, 3, SimAction::InsertAdapter});
    BootRig rig(s);
    rig.enter();
    ASSERT_TRUE(rig.agreeMask());
    rig.sendData(recordPayload(0, {0x42}, 0));
    // The next write after the record fails, and the boot session ends with it.
    EXPECT_FALSE(rig.write(payloadRequest(CmdBootData, Payload{})));
    EXPECT_FALSE(rig.boot().active());

    rig.reconnect();
    ASSERT_NE(rig.link, nullptr);
    // After reconnecting, the mask is gone, so the record masked with the old mask is refused.
    EXPECT_EQ(rig.sendData(recordPayload(1, {0x43}, 0))[ReplyStatus], 0)
        << "a fresh start knows no mask";
    // Flash programmed before the cable was pulled keeps its byte.
    EXPECT_EQ(rig.boot().flash()[0], 0x42);
    EXPECT_FALSE(fileExists(s.flashOut)) << "never left, never saved";
}

TEST(SimBoot, RemovingTheServoEndsTheSession) {
    BootRig rig;
    rig.enter();
    ASSERT_TRUE(rig.agreeMask());
    // Removing and reinserting the servo resets the boot loader, so data sent with the old mask is
    // refused.
    rig.engine->removeServo();
    rig.engine->insertServo();
    EXPECT_FALSE(rig.boot().active());
    EXPECT_EQ(rig.sendData(erasePayload())[ReplyStatus], 0);
}

TEST(SimBoot, BootCommandsNeedAServo) {
    Scenario s;
    s.servoPresent = false;
    BootRig rig(s);
    // With no servo, the enter request is refused and the loader never starts.
    EXPECT_EQ(rig.enter()[ReplyStatus], 0);
    EXPECT_FALSE(rig.boot().active());
}

TEST(SimBoot, UnwritableFlashOutIsReportedAndTheLeaveStillSucceeds) {
    TempDir dir;
    Scenario s;
    // The folder doesn't exist, so saving the image must fail.
    s.flashOut = dir.filePath("missing/dir/flash.bin");
    BootRig rig(s);
    rig.enter();
    // The leave still succeeds; the failure is reported once through the host's problems, carrying
    // the system's error text.
    EXPECT_EQ(rig.leave()[ReplyStatus], 1);
    ASSERT_EQ(rig.host.problems.size(), 1u);
    EXPECT_EQ(rig.host.problems[0], "Simulator: can't write the flash image to " + s.flashOut +
                                        ": No such file or directory");
}

} // namespace

namespace {

// image.hex is `objcopy -I binary -O ihex image.bin image.hex`: flashed record by record as
// the tool sends them, the saved image must be image.bin byte for byte.
TEST(SimBoot, ObjcopyImageComesOutByteForByte) {
    // Each line is read as hex pairs after the leading colon: count, address high, address low,
    // type, data, then checksum; each data record is sent with filler 0x5A.
    std::ifstream hex(coretest::testDataPath("sim/image.hex"));
    const Bytes bin = readBytes(coretest::testDataPath("sim/image.bin"));
    ASSERT_TRUE(hex);
    ASSERT_FALSE(bin.empty());
    TempDir dir;
    Scenario s;
    s.flashOut = dir.filePath("flash.bin");
    BootRig rig(s);
    rig.enter();
    ASSERT_TRUE(rig.agreeMask());
    // Erase first, so every byte starts from 0xFF and programming lands exactly as given.
    ASSERT_EQ(rig.sendData(erasePayload())[ReplyData], 85);

    int records = 0;
    std::string line;
    while (std::getline(hex, line)) {
        // Strips carriage returns and trailing spaces, which would otherwise upset the pairing of
        // hex digits.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        std::vector<std::uint8_t> bytes;
        for (std::size_t i = 1; i + 1 < line.size(); i += 2)
            bytes.push_back(static_cast<std::uint8_t>(std::stoi(line.substr(i, 2), nullptr, 16)));
        // Five bytes is the smallest record: count, two address bytes, type and checksum.
        ASSERT_GE(bytes.size(), 5u);
        const auto count = static_cast<std::uint8_t>(bytes[0]);
        if (bytes[3] != 0)
            continue; // end-of-file record: the tool skips it
        // Data begins at index 4 because the parsed bytes have no leading operation byte, unlike
        // the payload.
        std::vector<std::uint8_t> data(bytes.begin() + 4, bytes.begin() + 4 + count);
        const int address =
            (static_cast<std::uint8_t>(bytes[1]) << 8) | static_cast<std::uint8_t>(bytes[2]);
        const auto checksum = static_cast<std::uint8_t>(bytes[4 + count]);
        // The acknowledgement must equal the file's own checksum, even though the 0x5A filler
        // overwrites that checksum in the payload.
        EXPECT_EQ(rig.sendData(recordPayload(address, data, 0x5A))[ReplyData], checksum)
            << "record at " << address;
        ++records;
    }
    // The file is expected to hold 19 data records, and the saved image must then equal image.bin
    // exactly.
    EXPECT_EQ(records, 19);
    ASSERT_EQ(rig.leave()[ReplyStatus], 1);

    EXPECT_EQ(readBytes(s.flashOut), bin);
}

} // namespace
