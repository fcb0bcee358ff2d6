// READ, WRITE, DEFAULT and the read-back against the simulated adapter: what each returns and the
// one line it hands its caller, for the paths that succeed and each way they fail.
#include "commands.h"
#include "coresettings.h"
#include "enginedevice.h"
#include "hiddevice.h"
#include "messages.h"
#include "paramcodec.h"
#include "presence.h"
#include "scenario.h"
#include "servoflows.h"
#include "simengine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace servoprog;
using namespace servoprog::coretest;

namespace {

// Pairs a simulated device with the exchange that talks through it. The sleeper returns at once,
// so the pauses between reports cost no real time.
struct Rig {
    explicit Rig(const Scenario& scenario = Scenario()) : device(scenario) {
        // The device member is declared first, so it is already built when the exchange is pointed
        // at it here.
        exchange.activeAdapter = &device;
        exchange.setSleeper([](std::chrono::milliseconds) {});
    }
    // What the simulated servo holds now, used to check what a flow left behind.
    const Scenario::Block& held() { return device.engine().adapter().servoMemory(); }

    EngineDevice device;
    ReportExchange exchange;
};

ServoSettings changedSettings() {
    // Starts from the scenario's own block, so only the angle differs from what the servo holds.
    ServoSettings settings = decodeSettings(Scenario().block);
    settings.main.angle = 91;
    return settings;
}

TEST(ServoFlows, ReadTellsEachEndingByItsLine) {
    struct Case {
        const char* name;
        void (*tweak)(Scenario&);
        bool blockRead;
        std::string line;
    };
    const Case cases[] = {
        {"read", [](Scenario&) {}, true, messageText(SessionMessage::ReadDone)},
        {"noServo", [](Scenario& s) { s.servoPresent = false; }, false,
         messageText(SessionMessage::ReadIdentityFailed)},
        {"blockUnread",
         [](Scenario& s) {
             // Fails the second block-read request. A block read takes two of these, as the
             // read-back case below notes, so READ loses the block partway and reports the block
             // failure rather than the identity one.
             s.faults = {{CmdReadBlock, 2, FaultEffect::NoReply}};
         },
         false, messageText(SessionMessage::ReadBlockFailed)},
        // A kind-2 servo is identified, its block read, and READ has nothing to say.
        {"readOnlyKind", [](Scenario& s) { s.kind = 2; }, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario scenario;
        c.tweak(scenario);
        Rig rig(scenario);
        const ReadOutcome read = readServo(rig.exchange);
        EXPECT_EQ(read.blockRead, c.blockRead);
        EXPECT_EQ(read.statusLine, c.line);
        if (c.blockRead) {
            EXPECT_EQ(read.block, scenario.block) << "exactly the servo's bytes";
        }
    }
}

TEST(ServoFlows, WriteLaysTheSettingsOverTheServosBlockAndTellsEachEnding) {
    struct Case {
        const char* name;
        void (*tweak)(Scenario&);
        int kind;
        bool ok;
        bool blockRead;
        long blockWrites;
        std::string line;
    };
    const Case cases[] = {
        {"written", [](Scenario&) {}, KindMain, true, true, 2,
         messageText(SessionMessage::WriteDone)},
        {"noServo", [](Scenario&) {}, KindNone, false, false, 0,
         messageText(SessionMessage::WriteNoServo)},
        {"currentUnread",
         [](Scenario& s) {
             // The first block read fails, so nothing is written.
             s.faults = {{CmdReadBlock, 1, FaultEffect::NoReply}};
         },
         KindMain, false, false, 0, messageText(SessionMessage::WriteCurrentUnread)},
        {"writeFails",
         [](Scenario& s) {
             // The first block write goes unanswered, so the second is never sent, leaving a count
             // of 1.
             s.faults = {{CmdWriteBlock, 1, FaultEffect::NoReply}};
         },
         KindMain, false, true, 1, messageText(SessionMessage::WriteFailed)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario scenario;
        c.tweak(scenario);
        Rig rig(scenario);
        const WriteOutcome write = writeServo(rig.exchange, c.kind, changedSettings());
        EXPECT_EQ(write.ok, c.ok);
        EXPECT_EQ(write.blockRead, c.blockRead);
        EXPECT_EQ(write.statusLine, c.line);
        EXPECT_EQ(rig.device.writesOfBlock(), c.blockWrites);
        if (c.ok) {
            // The angle changed; every other byte is the servo's own.
            EXPECT_EQ(decodeSettings(rig.held()).main.angle, 91);
            // The expected block is the servo's own with the settings encoded over it, so a write
            // must keep every byte outside the settings.
            ServoParams expected = scenario.block;
            encodeSettings(KindMain, changedSettings(), expected);
            EXPECT_EQ(rig.held(), expected);
            EXPECT_EQ(write.block, expected);
        }
    }
}

TEST(ServoFlows, AWriteStoppedBeforeItStartsSendsNothingAndSaysNothing) {
    Rig rig;
    ServoParams told{};
    // The callback is handed the block as read, before anything is written. Returning false stops
    // the write: the block counts as read, but ok is false and the line stays empty.
    const WriteOutcome write =
        writeServo(rig.exchange, KindMain, changedSettings(), [&told](const ServoParams& current) {
            told = current;
            return false;
        });
    EXPECT_FALSE(write.ok);
    EXPECT_TRUE(write.blockRead);
    EXPECT_TRUE(write.statusLine.empty());
    EXPECT_EQ(told, Scenario().block) << "told the block as the servo held it";
    EXPECT_EQ(rig.device.writesOfBlock(), 0);
    EXPECT_EQ(rig.held(), Scenario().block);
}

TEST(ServoFlows, WhatIsDoneBeforeAWriteTakesPlaceInItsFirstPauseAndOneStoppedLeavesNoneShort) {
    using std::chrono::milliseconds;
    // The sleeper records each pause. The first two pauses come from the write reading the servo,
    // before the callback runs.
    for (const bool goOn : {true, false}) {
        SCOPED_TRACE(goOn ? "written" : "stopped");
        Rig rig;
        std::vector<milliseconds> pauses;
        rig.exchange.setSleeper([&pauses](milliseconds d) { pauses.push_back(d); });
        // The callback's 10 ms are taken out of the next pause rather than added to it.
        writeServo(rig.exchange, KindMain, changedSettings(), [goOn](const ServoParams&) {
            // A backup that takes its time.
            std::this_thread::sleep_for(milliseconds(10));
            return goOn;
        });
        // What comes next (a READ's identity and block) has every pause whole.
        ASSERT_TRUE(readServo(rig.exchange).blockRead);
        // Two pauses for the two block writes, but only when the write went on.
        const std::size_t written = goOn ? 2 : 0;
        // The trailing four are the READ's identity and block.
        ASSERT_EQ(pauses.size(), 2 + written + 4);
        if (goOn) {
            // The first pause after the callback is shortened by the callback's time. The one
            // after it is whole again.
            EXPECT_LE(pauses[2], milliseconds(15)) << "the backup's time is part of the pause";
            EXPECT_EQ(pauses[3], ReportExchange::ChunkPause);
        }
        // The READ's pauses are whole in both cases, so a stopped write leaves no shortening
        // behind.
        for (std::size_t i = 2 + written; i < pauses.size(); ++i)
            EXPECT_EQ(pauses[i], ReportExchange::ChunkPause) << "pause " << i;
        // paused() counts each pause as a full ChunkPause, even the shortened one.
        EXPECT_EQ(rig.exchange.paused(),
                  static_cast<long>(pauses.size()) * ReportExchange::ChunkPause)
            << "every pause counts whole";
    }
}

TEST(ServoFlows, TheReadBackNamesHowManyBytesDifferAndWhere) {
    Scenario forgetful;
    // With stores off, the servo acknowledges block writes but keeps its old bytes. The read-back
    // therefore returns the original block, and the differing offsets are exactly those the
    // settings changed.
    forgetful.stores = false;
    Rig rig(forgetful);
    const WriteOutcome write = writeServo(rig.exchange, KindMain, changedSettings());
    ASSERT_TRUE(write.ok) << "the servo acknowledges what it doesn't keep";
    const VerifyOutcome verified = verifyWrite(rig.exchange, write.block);
    ASSERT_TRUE(verified.blockRead);
    std::vector<int> differ;
    for (std::size_t i = 0; i < write.block.size(); ++i)
        if (write.block[i] != forgetful.block[i])
            differ.push_back(static_cast<int>(i));
    ASSERT_FALSE(differ.empty()) << "the fixture must change a byte";
    EXPECT_EQ(verified.offsets, differ);
    EXPECT_EQ(verified.differing, static_cast<int>(differ.size()));
    EXPECT_EQ(verified.firstOffset, differ.front());
    EXPECT_FALSE(verified.ok());
    EXPECT_EQ(verified.statusLine,
              verifyMismatchText(static_cast<int>(differ.size()), 95, differ.front()));
}

TEST(ServoFlows, TheReadBackConfirmsOrSaysItCouldNotRead) {
    {
        Rig rig;
        const WriteOutcome write = writeServo(rig.exchange, KindMain, changedSettings());
        ASSERT_TRUE(write.ok);
        const VerifyOutcome verified = verifyWrite(rig.exchange, write.block);
        EXPECT_TRUE(verified.ok());
        // With nothing differing, firstOffset is -1.
        EXPECT_EQ(verified.firstOffset, -1);
        EXPECT_EQ(verified.statusLine, messageText(SessionMessage::VerifyDone));
    }
    {
        Scenario scenario;
        // WRITE's own read takes the first two block reads; the read-back's first is the third.
        scenario.faults = {{CmdReadBlock, 3, FaultEffect::NoReply}};
        Rig rig(scenario);
        const WriteOutcome write = writeServo(rig.exchange, KindMain, changedSettings());
        ASSERT_TRUE(write.ok);
        const VerifyOutcome verified = verifyWrite(rig.exchange, write.block);
        EXPECT_FALSE(verified.blockRead);
        EXPECT_FALSE(verified.ok());
        EXPECT_EQ(verified.statusLine, messageText(SessionMessage::VerifyReadBackFailed));
    }
}

TEST(ServoFlows, DefaultAndItsReadBackTellEachEnding) {
    Scenario changed;
    // Flipping byte 40 makes the held block differ from the factory one. The read-back can then
    // tell whether a restore took place.
    changed.block[40] ^= 0xFF;
    changed.factory = Scenario().block;
    struct Case {
        const char* name;
        std::vector<ScenarioFault> faults;
        bool restores;
        bool ok;
        std::string line;
        bool readBack;
        std::string readBackLine;
    };
    const Case cases[] = {
        {"restored",
         {},
         true,
         true,
         messageText(SessionMessage::DefaultDone),
         true,
         messageText(SessionMessage::DefaultReadBackDone)},
        {"noAnswer",
         {{CmdRestoreDefaults, 1, FaultEffect::NoReply}},
         true,
         false,
         messageText(SessionMessage::DefaultRefused),
         true,
         messageText(SessionMessage::DefaultReadBackDone)},
        {"servoRefuses",
         {},
         false,
         false,
         messageText(SessionMessage::DefaultRefused),
         true,
         messageText(SessionMessage::DefaultReadBackDone)},
        {"readBackFails",
         {{CmdReadBlock, 1, FaultEffect::NoReply}},
         true,
         true,
         messageText(SessionMessage::DefaultDone),
         false,
         messageText(SessionMessage::DefaultReadBackFailed)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario scenario = changed;
        scenario.faults = c.faults;
        scenario.restores = c.restores;
        Rig rig(scenario);
        const DefaultOutcome outcome = restoreDefaults(rig.exchange);
        EXPECT_EQ(outcome.ok, c.ok);
        EXPECT_EQ(outcome.statusLine, c.line);
        const DefaultReadBack readBack = readBackDefaults(rig.exchange);
        EXPECT_EQ(readBack.blockRead, c.readBack);
        EXPECT_EQ(readBack.statusLine, c.readBackLine);
        if (c.readBack) {
            // After a restore that succeeded, the read-back shows the factory block; otherwise it
            // shows the changed block as it was.
            EXPECT_EQ(readBack.block, c.ok ? changed.factory : changed.block)
                << "what is shown is what the servo now holds";
        }
    }
}

} // namespace
