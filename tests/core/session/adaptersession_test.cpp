// The session as the core runs it, with no event loop: a hub of simulated adapters, the events
// it tells in order (lines, state, the timers it asks its host for), backups kept in memory and
// files saved in memory.
#include "adaptersession.h"
#include "aescipher.h"
#include "backupnames.h"
#include "commands.h"
#include "coretest.h"
#include "enginedevice.h"
#include "factoryblock.h"
#include "firmwaremaker.h"
#include "messages.h"
#include "paramcodec.h"
#include "parameterfile.h"
#include "scenario.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace servoprog;
using namespace servoprog::coretest;

namespace {

/// A device list a test plugs adapters into; check-outs marked as a real hub marks them.
class FakeHub : public DeviceHub {
public:
    // The hub owns each simulated adapter through a unique_ptr. The returned reference therefore
    // stays valid for the test, even after unplug moves the device into m_gone.
    EngineDevice& plug(const Scenario& scenario = Scenario()) {
        m_devices.push_back(std::make_unique<EngineDevice>(scenario));
        return static_cast<EngineDevice&>(*m_devices.back());
    }
    /// Takes device out of the list, as an unplug does; the session is told by the test.
    void unplug(HidDevice* device) {
        // A device that isn't in the list is ignored.
        for (auto it = m_devices.begin(); it != m_devices.end(); ++it)
            if (it->get() == device) {
                // The device is marked disconnected before it leaves the list, so a session still
                // holding the pointer sees it as gone. It is kept in m_gone instead of being
                // destroyed, so that pointer still points at a live object.
                setDisconnected(*device);
                m_gone.push_back(std::move(*it));
                m_devices.erase(it);
                return;
            }
    }

    std::vector<HidDevice*> devices() const override {
        std::vector<HidDevice*> out;
        for (const auto& device : m_devices)
            out.push_back(device.get());
        return out;
    }
    // Devices are searched in plug order for the first free one with both ids. While holder is
    // set, each free matching device is recorded in refused under that holder and skipped, so the
    // call returns nullptr and refusedBy can name who holds it. A successful check-out clears that
    // device's refusal.
    HidDevice* checkOut(std::uint16_t vendorId, std::uint16_t productId) override {
        for (const auto& device : m_devices) {
            HidDevice* d = device.get();
            if (d->isCheckedOut() || d->vendorId() != vendorId || d->productId() != productId)
                continue;
            if (holder) {
                refused[d] = *holder;
                continue;
            }
            refused.erase(d);
            setCheckedOut(*d, true);
            return d;
        }
        return nullptr;
    }
    void release(HidDevice* device) override {
        // A null device is allowed: the call is still counted in releases.
        if (device)
            setCheckedOut(*device, false);
        ++releases;
    }
    std::optional<DeviceHolder> refusedBy(const HidDevice* device) const override {
        const auto it = refused.find(device);
        return it == refused.end() ? std::nullopt : std::optional<DeviceHolder>(it->second);
    }
    // The notices are only counted.
    void takePendingNotices() override { ++noticesTaken; }

    /// Set: every check-out is refused, another program holding the adapter.
    std::optional<DeviceHolder> holder;
    std::map<const HidDevice*, DeviceHolder> refused;
    int releases = 0;
    int noticesTaken = 0;

private:
    std::vector<std::unique_ptr<HidDevice>> m_devices;
    std::vector<std::unique_ptr<HidDevice>> m_gone;
};

/// Everything the session tells, one text per event, in order.
class Recorder : public SessionEvents {
public:
    void statusLine(const std::string& text, LineKind kind) override {
        // Each line goes into events with a prefix for its kind, and also into problems or lines.
        // This lets tests check the whole order, or just the last line of one kind.
        events.push_back((kind == LineKind::Problem ? "problem: " : "line: ") + text);
        (kind == LineKind::Problem ? problems : lines).push_back(text);
    }
    void lineExplained(const std::string& text, LineSeverity, const std::string& hint) override {
        // The hint is stored under the line's own text, so a test looks it up with the line it
        // expects; the severity is dropped.
        hints[text] = hint;
    }
    void adapterReadyChanged(bool ready) override {
        events.push_back(ready ? "ready" : "not ready");
    }
    // States get their own list and stay out of events, so an expected event sequence doesn't
    // depend on how many state changes were told.
    void linkStateChanged(const LinkState& state) override { states.push_back(state); }
    void parametersLoaded(int kind, const ServoParams& block) override {
        events.push_back("loaded " + std::to_string(kind));
        loaded.push_back(block);
    }
    void busyChanged(bool busy) override { events.push_back(busy ? "busy" : "idle"); }
    void fileError(const std::string& text) override { events.push_back("file error: " + text); }
    void parameterFileSaved(const std::string& path, int kind, const ServoParams&) override {
        events.push_back("saved " + path + " " + std::to_string(kind));
    }
    void backupStored(const std::string& where) override { events.push_back("backup " + where); }
    void adapterArrivalChecked(Arrival result) override {
        // Any result other than Ready or CheckOutFailed is recorded as a failed memory check.
        events.push_back(result == Arrival::Ready            ? "arrival ready"
                         : result == Arrival::CheckOutFailed ? "arrival check-out failed"
                                                             : "arrival memory check failed");
    }
    void startPollTimer(std::chrono::milliseconds interval) override {
        // No timer runs. Tests drive the ticks themselves through firstPollTick, pollPresence and
        // retryAdapterInUse, and these records only keep the interval asked for.
        events.push_back("poll start " + std::to_string(interval.count()));
    }
    void stopPollTimer() override { events.push_back("poll stop"); }
    void startInUseRetry(std::chrono::milliseconds delay) override {
        events.push_back("retry start " + std::to_string(delay.count()));
    }
    void stopInUseRetry() override { events.push_back("retry stop"); }

    /// The events since the last call.
    std::vector<std::string> take() {
        // The events are moved out and the vector is then cleared, since a moved-from vector's
        // contents are unspecified. Only events are emptied; the other lists keep everything.
        std::vector<std::string> out = std::move(events);
        events.clear();
        return out;
    }

    std::vector<std::string> events;
    std::vector<std::string> lines;
    std::vector<std::string> problems;
    std::map<std::string, std::string> hints;
    std::vector<LinkState> states;
    std::vector<ServoParams> loaded;
};

/// Backups kept as names and bytes, in the order stored; a reason set makes every store fail.
class MemoryBackups : public BackupStorage {
public:
    bool store(const std::string& stem, const std::vector<std::uint8_t>& bytes, std::string* where,
               std::string* error) override {
        // The store first waits storeTakes. If failure is set, it then fails with that reason and
        // keeps nothing.
        std::this_thread::sleep_for(storeTakes);
        if (!failure.empty()) {
            *error = failure;
            return false;
        }
        // n counts up from 1 to the first name that isn't kept yet, so two stores of the same stem
        // in the same second get different names. The newest name goes to the front of order.
        for (int n = 1;; ++n) {
            const std::string name = backupFileName(stem, n);
            if (kept.count(name))
                continue;
            kept[name] = bytes;
            order.insert(order.begin(), name);
            *where = "memory:" + name;
            break;
        }
        // pruneBackups gets a copy of order, because its remover edits order itself through
        // remove.
        std::vector<std::string> last = order;
        pruneBackups(last, keep, order.front(),
                     [this](const std::string& name) { return remove(name); });
        return true;
    }
    std::vector<std::string> names(std::string* error) const override {
        // Listing can't fail here: error is cleared and the names come newest first.
        error->clear();
        return order;
    }
    bool remove(const std::string& name) override {
        // An unknown name returns false and leaves order as it is.
        if (!kept.erase(name))
            return false;
        order.erase(std::find(order.begin(), order.end(), name));
        return true;
    }

    std::string failure;
    /// How long a store takes (a disk that syncs slowly).
    std::chrono::milliseconds storeTakes{0};
    // keep is far above the two stores any test here makes, so pruning removes nothing unless a
    // test lowers it.
    int keep = 500;
    std::map<std::string, std::vector<std::uint8_t>> kept;
    std::vector<std::string> order; // last stored first
};

class MemorySaver : public FileSaver {
public:
    bool open(const std::string& path, std::string* error) override {
        // A set refuse fails the open with the same text a real failure to create the file gives,
        // with refuse as the reason. Otherwise the path is remembered for write.
        if (!refuse.empty()) {
            *error = cannotCreateFileText(path, refuse);
            return false;
        }
        m_path = path;
        return true;
    }
    bool write(const std::vector<std::uint8_t>& bytes, std::string* error) override {
        // A write can't fail. It replaces the bytes kept for the path last opened.
        static_cast<void>(error);
        files[m_path] = bytes;
        return true;
    }
    std::string refuse;
    std::map<std::string, std::vector<std::uint8_t>> files;

private:
    std::string m_path;
};

/// 2024-03-05 14:07:09 on the local clock.
std::chrono::system_clock::time_point fixedTime() {
    std::tm local{};
    // tm_year counts from 1900 and tm_mon from 0. tm_isdst of -1 lets mktime decide daylight
    // saving, so the time point is this local time in whatever zone runs the test, and the backup
    // names match.
    local.tm_year = 2024 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 5;
    local.tm_hour = 14;
    local.tm_min = 7;
    local.tm_sec = 9;
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

/// A session on a hub, with its events, backups and saver, and nothing that sleeps.
struct Rig {
    explicit Rig(AdapterSession::Options options = AdapterSession::Options(),
                 CoreSettings settings = CoreSettings())
        : session(&hub, settings, options) {
        // Everything is wired before any call is made. The sleeper returns at once so that pauses
        // cost no time, and backup names are built from the fixed wall clock.
        session.setEvents(&events);
        session.setBackupStorage(&backups);
        session.setFileSaver(&saver);
        session.setSleeper([](std::chrono::milliseconds) {});
        session.setWallClock(fixedTime);
    }
    /// An adapter plugged and announced, its first tick run: the servo is in.
    EngineDevice& withServo(const Scenario& scenario = Scenario()) {
        // After the arrival and the first tick, the events and commands so far are dropped. Each
        // test then sees only what its own calls do.
        EngineDevice& device = hub.plug(scenario);
        session.onAdapterArrived(&device);
        session.firstPollTick();
        events.take();
        device.clearCommands();
        return device;
    }

    FakeHub hub;
    Recorder events;
    MemoryBackups backups;
    MemorySaver saver;
    // The session is declared last, so it is built after the hub, events, backups and saver it
    // points at, and destroyed before them.
    AdapterSession session;
};

ServoSettings changedSettings() {
    // The scenario's block is decoded and only the angle is changed. Tests compare what is written
    // with that same block re-encoded with these settings.
    ServoSettings settings = decodeSettings(Scenario().block);
    settings.main.angle = 91;
    return settings;
}

// The texts are built from the session's own message functions, so the expectations follow any
// change in wording.
const std::string Info = adapterInfoText("Servo Programmer");
const std::string AdapterIn = messageText(SessionMessage::AdapterPlugIn);
const std::string ServoIn = messageText(SessionMessage::ServoPlugIn);

TEST(AdapterSession, ArrivalChecksTheMemoryAndStartsThePollWhoseFirstTickReadsTheIdentity) {
    Rig rig;
    EngineDevice& device = rig.hub.plug();
    rig.session.onAdapterArrived(&device);
    EXPECT_EQ(rig.events.take(),
              (std::vector<std::string>{"line: " + Info, "line: " + AdapterIn, "ready",
                                        "poll start 300", "arrival ready"}));
    // The arrival itself sends only the marker read, which is the memory check. The presence poll
    // and the block reads wait for the first tick.
    EXPECT_EQ(device.commands(), std::vector<int>{CmdReadMarker}) << "no poll inside the arrival";
    EXPECT_TRUE(device.isCheckedOut());
    ASSERT_EQ(rig.events.states.size(), 1u) << "one change for the whole arrival";
    EXPECT_TRUE(rig.events.states[0].adapterReady);
    EXPECT_TRUE(rig.session.pollRunning());

    rig.session.firstPollTick();
    // The first tick polls presence and then reads the block twice. The servo is announced and its
    // block loaded, 850 being the main kind's code as the events print it.
    EXPECT_EQ(device.commands(),
              (std::vector<int>{CmdReadMarker, CmdPollPresence, CmdReadBlock, CmdReadBlock}));
    EXPECT_EQ(rig.events.take(), (std::vector<std::string>{"line: " + ServoIn, "loaded 850"}));
    EXPECT_EQ(rig.session.servoKind(), KindMain);
    EXPECT_EQ(rig.session.servoName(), "SERVO   ");
    EXPECT_EQ(rig.session.identityLabels()[int(IdentityField::MainName)], "SERVO   ");
    EXPECT_EQ(rig.session.identityLabels()[int(IdentityField::MainFirmware)], "V010F03");
    EXPECT_EQ(rig.session.identityLabels()[int(IdentityField::MainMade)], "2021/5/3");
    ASSERT_TRUE(rig.session.servoBlock());
    EXPECT_EQ(*rig.session.servoBlock(), Scenario().block);
    EXPECT_EQ(rig.session.pollsSent(), 1u);

    // A poll that finds the same servo tells no event, but it still reports one more link state.
    rig.session.pollPresence();
    EXPECT_TRUE(rig.events.take().empty()) << "the same servo again tells nothing";
    EXPECT_EQ(rig.events.states.size(), 2u);
}

TEST(AdapterSession, TheMemoryCheckDecidesWhetherTheAdapterIsReady) {
    struct Case {
        const char* name;
        void (*tweak)(Scenario&);
        std::vector<std::string> events;
    };
    // Each case tweaks the scenario before plugging. A marker of 0 is blank memory: the session
    // sets it up, tells that it did, and goes on as on a normal arrival. A marker read that gets
    // no answer ends the arrival with only the failure: no lines, no ready and no poll.
    const Case cases[] = {
        {"ready",
         [](Scenario&) {},
         {"line: " + Info, "line: " + AdapterIn, "ready", "poll start 300", "arrival ready"}},
        {"blank memory is set up",
         [](Scenario& s) { s.marker = 0; },
         {"line: " + messageText(SessionMessage::AdapterInitialised), "line: " + Info,
          "line: " + AdapterIn, "ready", "poll start 300", "arrival ready"}},
        {"no answer",
         [](Scenario& s) {
             s.faults = {{CmdReadMarker, 1, FaultEffect::NoReply}};
         },
         {"arrival memory check failed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario scenario;
        c.tweak(scenario);
        Rig rig;
        rig.session.onAdapterArrived(&rig.hub.plug(scenario));
        EXPECT_EQ(rig.events.take(), c.events);
        // The last event decides the case. The adapter counts as ready, and the poll runs, exactly
        // when the arrival ended ready.
        const bool ready = c.events.back() == "arrival ready";
        EXPECT_EQ(rig.session.adapterReady(), ready);
        EXPECT_EQ(rig.session.pollRunning(), ready);
    }
}

TEST(AdapterSession, OnlyAProgrammingAdapterIsTakenAndOnlyOne) {
    Rig rig;
    EngineDevice& first = rig.withServo();
    // The second adapter has the same ids as the first. The session already holds one, so it
    // leaves this one free, and its removal neither releases the held adapter nor changes
    // readiness.
    EngineDevice& second = rig.hub.plug();
    rig.session.onAdapterArrived(&second);
    EXPECT_FALSE(second.isCheckedOut()) << "a second adapter is left for another session";
    EXPECT_TRUE(first.isCheckedOut());
    rig.session.onDeviceRemoved(&second);
    EXPECT_TRUE(rig.session.adapterReady()) << "another device's removal changes nothing";
    EXPECT_EQ(rig.hub.releases, 0);
}

TEST(AdapterSession, RemovalStopsThePollReleasesTheAdapterAndForgetsTheServo) {
    Rig rig;
    EngineDevice& device = rig.withServo();
    rig.hub.unplug(&device);
    rig.session.onDeviceRemoved(&device);
    const std::vector<std::string> told = rig.events.take();
    // The poll is stopped before readiness drops and the removal line is told.
    EXPECT_EQ(told,
              (std::vector<std::string>{"poll stop", "not ready",
                                        "line: " + messageText(SessionMessage::AdapterRemove)}));
    EXPECT_EQ(rig.hub.releases, 1);
    EXPECT_FALSE(rig.session.adapterReady());
    EXPECT_FALSE(rig.session.pollRunning());
    EXPECT_FALSE(rig.session.servoBlock());
    for (const std::string& label : rig.session.identityLabels())
        EXPECT_TRUE(label.empty());
    EXPECT_EQ(rig.session.adapterProductName(), "");

    // What the views still ask of the session finds no adapter.
    rig.session.readParameters();
    // Without an adapter the three operations answer differently. A read tells AdapterNotReady, a
    // write reports NoServo, and a default reports NotStarted.
    EXPECT_EQ(rig.events.lines.back(), messageText(SessionMessage::AdapterNotReady));
    EXPECT_EQ(rig.session.writeParameters(changedSettings()).outcome,
              WriteResult::Outcome::NoServo);
    EXPECT_EQ(rig.session.restoreDefaults().outcome, DefaultResult::Outcome::NotStarted);
}

TEST(AdapterSession, AnAdapterPulledDuringAWriteEndsItAndIsLetGoWhenItsRemovalIsTold) {
    // Four requests bring the servo in; WRITE reads two chunks, and its first chunk written is
    // the adapter's last request.
    Scenario scenario;
    ScenarioEvent pull;
    pull.afterReports = 7;
    pull.action = SimAction::RemoveAdapter;
    scenario.events = {pull};
    Rig rig;
    EngineDevice& device = rig.withServo(scenario);
    const WriteResult result = rig.session.writeParameters(changedSettings());
    EXPECT_EQ(result.outcome, WriteResult::Outcome::WriteFailed);
    EXPECT_EQ(result.line, messageText(SessionMessage::WriteFailed));
    EXPECT_EQ(device.writesOfBlock(), 2) << "the second chunk went out and found no adapter";
    EXPECT_FALSE(rig.session.lastWriteOk());
    EXPECT_EQ(rig.backups.order.size(), 1u) << "the backup was made before anything was sent";

    rig.events.take();
    // Although the write failed on a missing adapter, the session keeps the device until its
    // removal is told, and then releases it exactly once.
    rig.hub.unplug(&device);
    rig.session.onDeviceRemoved(&device);
    EXPECT_EQ(rig.events.take(),
              (std::vector<std::string>{"poll stop", "not ready",
                                        "line: " + messageText(SessionMessage::AdapterRemove)}));
    EXPECT_EQ(rig.hub.releases, 1);
}

TEST(AdapterSession, AServoTakenOutIsToldAndItsBlockForgotten) {
    Rig rig;
    EngineDevice& device = rig.withServo();
    // The servo leaves the simulated adapter, which stays plugged, so nothing is told until the
    // next poll.
    device.engine().removeServo();
    rig.session.pollPresence();
    EXPECT_EQ(rig.events.take(),
              (std::vector<std::string>{"line: " + messageText(SessionMessage::ServoRemove)}));
    EXPECT_FALSE(rig.session.servoPresent());
    EXPECT_FALSE(rig.session.servoBlock());
    // Put back in, the servo is read again at the next poll and loaded as newly plugged in.
    device.engine().insertServo();
    rig.session.pollPresence();
    EXPECT_EQ(rig.events.take(), (std::vector<std::string>{"line: " + ServoIn, "loaded 850"}));
}

TEST(AdapterSession, AFailedPollKeepsOperationsOffUntilOneCompletes) {
    Scenario scenario;
    // While the faulted poll goes unanswered, pollBusy stays set and a write is refused as
    // NoServo. The next poll completes, and then the same write goes through.
    scenario.faults = {{CmdPollPresence, 2, FaultEffect::NoReply}};
    Rig rig;
    rig.withServo(scenario);
    rig.session.pollPresence();
    EXPECT_TRUE(rig.session.pollBusy());
    EXPECT_EQ(rig.session.writeParameters(changedSettings()).outcome,
              WriteResult::Outcome::NoServo);
    rig.session.pollPresence();
    EXPECT_FALSE(rig.session.pollBusy());
    EXPECT_EQ(rig.session.writeParameters(changedSettings()).outcome,
              WriteResult::Outcome::Written);
}

TEST(AdapterSession, TheFirstTickDoesNothingOnceThePollHasStopped) {
    // Shut down, the adapter still counts as ready: only the stopped poll keeps the tick out.
    for (const bool suspend : {true, false}) {
        SCOPED_TRACE(suspend ? "suspended" : "shut down");
        Rig rig;
        EngineDevice& device = rig.hub.plug();
        rig.session.onAdapterArrived(&device);
        // Either way the tick sends nothing: only the arrival's marker read is on the device.
        if (suspend)
            rig.session.setSuspended(true);
        else
            rig.session.shutdown();
        rig.session.firstPollTick();
        EXPECT_EQ(rig.session.pollsSent(), 0u);
        EXPECT_EQ(device.commands(), std::vector<int>{CmdReadMarker});
    }
}

TEST(AdapterSession, SuspendedItLetsGoOfTheAdapterAndResumedItTakesItAgain) {
    Rig rig;
    EngineDevice& device = rig.withServo();
    // Suspending stops the poll, releases the adapter and forgets the servo. The last link state
    // equals a default LinkState.
    rig.session.setSuspended(true);
    EXPECT_EQ(rig.events.take(), (std::vector<std::string>{"poll stop", "not ready"}));
    EXPECT_FALSE(device.isCheckedOut());
    EXPECT_FALSE(rig.session.adapterReady());
    EXPECT_FALSE(rig.session.servoBlock());
    EXPECT_EQ(rig.events.states.back(), LinkState()) << "the views see nothing held";

    // The same device arriving again while suspended is left free. A read still finds no adapter.
    rig.session.onAdapterArrived(&device);
    EXPECT_FALSE(device.isCheckedOut()) << "a suspended session takes no adapter";
    rig.session.readParameters();
    EXPECT_EQ(rig.events.lines.back(), messageText(SessionMessage::AdapterNotReady));
    rig.events.take();

    // Resuming checks the adapter out again and repeats the whole arrival, events included. The
    // first tick then announces the servo afresh.
    rig.session.setSuspended(false);
    EXPECT_TRUE(device.isCheckedOut());
    EXPECT_EQ(rig.events.take(),
              (std::vector<std::string>{"line: " + Info, "line: " + AdapterIn, "ready",
                                        "poll start 300", "arrival ready"}));
    rig.session.firstPollTick();
    EXPECT_EQ(rig.events.take(), (std::vector<std::string>{"line: " + ServoIn, "loaded 850"}))
        << "the servo in the adapter counts as newly plugged in";
}

TEST(AdapterSession, AnAdapterAnotherProgramHoldsIsToldOnceAndAskedForAgain) {
    Rig rig;
    // With holder set, every check-out is refused and recorded under this holder.
    rig.hub.holder = DeviceHolder{4242, "pid 4242, servoctl"};
    EngineDevice& device = rig.hub.plug();
    const std::string inUse =
        adapterInUseText("simulator", "in use by another program (pid 4242, servoctl)", true);
    // The arrival stops the poll, tells the holder as a problem with the holder's description in
    // brackets, and asks for a retry in 1000 ms.
    rig.session.onAdapterArrived(&device);
    EXPECT_EQ(rig.events.take(),
              (std::vector<std::string>{"poll stop", "problem: " + inUse, "retry start 1000",
                                        "arrival check-out failed"}));
    EXPECT_TRUE(rig.session.inUseRetryPending());

    // A retry refused by the same holder asks for the next retry, but it doesn't tell the problem
    // again.
    rig.session.retryAdapterInUse();
    EXPECT_EQ(rig.events.take(), (std::vector<std::string>{"poll stop", "retry start 1000",
                                                           "arrival check-out failed"}))
        << "the same holder is not told of again";

    // A different holder is told again. Its empty description leaves the bracketed part out of the
    // text.
    rig.hub.holder = DeviceHolder{77, ""};
    rig.session.retryAdapterInUse();
    EXPECT_EQ(rig.events.problems.back(),
              adapterInUseText("simulator", "in use by another program", true));

    // With no holder, the retry checks the adapter out, it becomes ready, and no retry is left
    // pending.
    rig.hub.holder.reset();
    rig.session.retryAdapterInUse();
    EXPECT_TRUE(rig.session.adapterReady());
    EXPECT_FALSE(rig.session.inUseRetryPending());
}

TEST(AdapterSession, ACommandSessionIsToldOfTheHolderButDoesNotWait) {
    AdapterSession::Options options;
    // presencePoll off is a session run from the command line. The holder is still told, with
    // adapterInUseText's last argument false, but no retry is scheduled.
    options.presencePoll = false;
    Rig rig(options);
    rig.hub.holder = DeviceHolder{4242, "pid 4242, servoctl"};
    rig.session.onAdapterArrived(&rig.hub.plug());
    EXPECT_EQ(rig.events.problems,
              (std::vector<std::string>{adapterInUseText(
                  "simulator", "in use by another program (pid 4242, servoctl)", false)}));
    EXPECT_FALSE(rig.session.inUseRetryPending());
}

TEST(AdapterSession, ReadTellsTheBlockAndTheIdentity) {
    Rig rig;
    EngineDevice& device = rig.withServo();
    rig.session.readParameters();
    // A read polls presence and then reads the block twice, between busy and idle. The identity it
    // reads updates servoFirmware.
    EXPECT_EQ(device.commands(), (std::vector<int>{CmdPollPresence, CmdReadBlock, CmdReadBlock}));
    EXPECT_EQ(rig.events.take(),
              (std::vector<std::string>{"busy", "loaded 850",
                                        "line: " + messageText(SessionMessage::ReadDone), "idle"}));
    EXPECT_EQ(rig.session.servoFirmware(), "V010F03");
}

TEST(AdapterSession, WriteKeepsABackupOfWhatTheServoHeldFirst) {
    Rig rig;
    EngineDevice& device = rig.withServo();
    const WriteResult result = rig.session.writeParameters(changedSettings());
    EXPECT_EQ(result.outcome, WriteResult::Outcome::Written);
    EXPECT_EQ(result.line, messageText(SessionMessage::WriteDone));
    EXPECT_TRUE(rig.session.lastWriteOk());
    // The backup's name is built from the fixed clock, the servo's name and the action. It holds
    // the block the servo had before the write.
    const std::string name = "20240305-140709-SERVO-write.svo";
    ASSERT_EQ(rig.backups.order, std::vector<std::string>{name});
    const ServoParams before = Scenario().block;
    EXPECT_EQ(rig.backups.kept[name], std::vector<std::uint8_t>(before.begin(), before.end()));
    EXPECT_EQ(rig.events.take(), (std::vector<std::string>{
                                     "busy", "backup memory:" + name,
                                     "line: " + messageText(SessionMessage::WriteDone), "idle"}));
    // The expected block is the servo's old block with the settings encoded over it. The simulated
    // servo memory, the session's servo block and its buffer must all hold it.
    ServoParams expected = before;
    encodeSettings(KindMain, changedSettings(), expected);
    EXPECT_EQ(device.engine().adapter().servoMemory(), expected);
    ASSERT_TRUE(rig.session.servoBlock());
    EXPECT_EQ(*rig.session.servoBlock(), expected);
    EXPECT_EQ(rig.session.parameterBuffer(), expected);

    rig.session.writeParameters(changedSettings());
    // The store's counting loop gives the second backup the "-2" name, since the clock hasn't
    // moved.
    EXPECT_EQ(rig.backups.order.front(), "20240305-140709-SERVO-write-2.svo")
        << "a second backup within the second gets a name of its own";
}

TEST(AdapterSession, ABackupThatCantBeMadeStopsOrGoesOnAsTheSessionIsTold) {
    const std::string reason = "the disk is full";
    struct Case {
        const char* name;
        bool goOn;
        WriteResult::Outcome outcome;
        bool written;
    };
    const Case cases[] = {
        {"window goes on", true, WriteResult::Outcome::Written, true},
        {"command line is refused", false, WriteResult::Outcome::BackupRefused, false},
    };
    // goOnWithoutBackup decides the case. When set, the failure is told as a problem and the write
    // still sends its two chunks. When clear, the write ends as BackupRefused before anything is
    // sent, its line is the problem line, a hint from the refusal advice comes with it, and the
    // servo keeps its old block.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AdapterSession::Options options;
        options.goOnWithoutBackup = c.goOn;
        options.refusalAdvice = BackupAdvice::CommandLine;
        Rig rig(options);
        EngineDevice& device = rig.withServo();
        rig.backups.failure = reason;
        const WriteResult result = rig.session.writeParameters(changedSettings());
        const std::string line = backupFailureText(reason, BackupAction::Write, c.goOn);
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(rig.events.problems, std::vector<std::string>{line});
        EXPECT_EQ(rig.session.backupRefused(), !c.goOn);
        EXPECT_EQ(device.writesOfBlock(), c.written ? 2 : 0);
        if (!c.goOn) {
            EXPECT_EQ(result.line, line);
            EXPECT_EQ(rig.events.hints[line], backupRefusalAdvice(BackupAdvice::CommandLine));
            EXPECT_EQ(device.engine().adapter().servoMemory(), Scenario().block);
        }
    }
}

TEST(AdapterSession, DefaultNeedsABlockReadFirstToKeepABackup) {
    AdapterSession::Options options;
    options.presencePoll = false;
    options.goOnWithoutBackup = false;
    // With no presence poll, no tick ever runs, so no block has been read to back up. With
    // goOnWithoutBackup clear, the default is refused for that reason before any command.
    Rig rig(options);
    EngineDevice& device = rig.hub.plug();
    rig.session.onAdapterArrived(&device);
    device.clearCommands();
    const DefaultResult refused = rig.session.restoreDefaults();
    EXPECT_EQ(refused.outcome, DefaultResult::Outcome::BackupRefused);
    EXPECT_EQ(refused.line, backupFailureText(backupReasonText(BackupReason::NoBlockRead),
                                              BackupAction::Default, false));
    EXPECT_TRUE(device.commands().empty()) << "nothing was sent";

    // readServo reads the block. The default then backs it up under the "default" name and
    // restores.
    rig.session.readServo();
    const DefaultResult restored = rig.session.restoreDefaults();
    EXPECT_EQ(restored.outcome, DefaultResult::Outcome::Restored);
    EXPECT_EQ(restored.line, messageText(SessionMessage::DefaultDone));
    EXPECT_EQ(rig.backups.order, std::vector<std::string>{"20240305-140709-SERVO-default.svo"});
}

TEST(AdapterSession, TheBackupBeforeADefaultIsStoredDuringTheRestoreCommandsPause) {
    using std::chrono::milliseconds;
    for (const bool stored : {true, false}) {
        SCOPED_TRACE(stored ? "stored" : "refused");
        AdapterSession::Options options;
        options.presencePoll = false;
        options.goOnWithoutBackup = false;
        Rig rig(options);
        EngineDevice& device = rig.withServo();
        rig.session.readServo();
        // The store takes 10 ms, and the sleeper records each pause it is asked for in place of
        // sleeping.
        rig.backups.storeTakes = milliseconds(10);
        if (!stored)
            rig.backups.failure = "disk full";
        std::vector<milliseconds> pauses;
        rig.session.setSleeper([&pauses](milliseconds d) { pauses.push_back(d); });
        device.clearCommands();
        const DefaultResult result = rig.session.restoreDefaults();
        ASSERT_EQ(result.outcome, stored ? DefaultResult::Outcome::Restored
                                         : DefaultResult::Outcome::BackupRefused);
        if (stored) {
            // The restore command's, then the read-back's three.
            ASSERT_EQ(pauses.size(), 4u);
            // The store runs inside the restore command's pause. Its time is taken off that pause,
            // so only an upper bound is checked; the other three are whole chunk pauses.
            EXPECT_LE(pauses[0], milliseconds(15)) << "the store's time is part of the pause";
            EXPECT_EQ(std::vector<milliseconds>(pauses.begin() + 1, pauses.end()),
                      std::vector<milliseconds>(3, ReportExchange::ChunkPause));
        } else {
            // A refused backup comes before anything is sent: no pause and no command.
            EXPECT_TRUE(pauses.empty());
            EXPECT_TRUE(device.commands().empty()) << "nothing was sent";
        }
        // What comes next has every pause whole, a refused DEFAULT's started one dropped.
        std::this_thread::sleep_for(milliseconds(10));
        pauses.clear();
        rig.session.readServo();
        EXPECT_EQ(pauses, std::vector<milliseconds>(4, ReportExchange::ChunkPause));
    }
}

TEST(AdapterSession, DefaultShowsTheRestoredBlockAndVerifiesItWhenAsked) {
    Scenario scenario;
    scenario.block[40] ^= 0x5A; // the servo holds other settings than its factory ones
    struct Case {
        const char* name;
        bool verify;
        std::string lastLine;
    };
    const Case cases[] = {
        {"shown", false, messageText(SessionMessage::DefaultDone)},
        {"verified", true, messageText(SessionMessage::DefaultReadBackDone)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.withServo(scenario);
        // Both cases show the factory block in the last load, the buffer and the servo block. Only
        // verify adds a verify result and ends with the read-back line instead of DefaultDone.
        rig.session.setVerify(c.verify);
        const DefaultResult result = rig.session.restoreDefaults();
        EXPECT_EQ(result.outcome, DefaultResult::Outcome::Restored);
        EXPECT_EQ(result.line, c.lastLine);
        EXPECT_EQ(rig.events.lines.back(), c.lastLine);
        ASSERT_FALSE(rig.events.loaded.empty());
        EXPECT_EQ(rig.events.loaded.back(), scenario.factory);
        EXPECT_EQ(rig.session.parameterBuffer(), scenario.factory);
        ASSERT_TRUE(rig.session.servoBlock());
        EXPECT_EQ(*rig.session.servoBlock(), scenario.factory);
        EXPECT_EQ(rig.session.lastVerify().has_value(), c.verify);
    }
}

TEST(AdapterSession, VerifyTellsABlockTheServoDidNotKeep) {
    Scenario forgetful;
    // stores off makes the simulated servo ignore what is written. With verifyWrites set, the
    // read-back differs, the write ends as ReadBackDiffers, and lastWriteOk stays false.
    forgetful.stores = false;
    CoreSettings settings;
    settings.verifyWrites = true;
    Rig rig(AdapterSession::Options(), settings);
    rig.withServo(forgetful);
    const WriteResult result = rig.session.writeParameters(changedSettings());
    EXPECT_EQ(result.outcome, WriteResult::Outcome::ReadBackDiffers);
    ASSERT_TRUE(result.verify);
    EXPECT_FALSE(result.verify->ok);
    EXPECT_GT(result.verify->differing, 0);
    EXPECT_FALSE(rig.session.lastWriteOk());
    EXPECT_EQ(*rig.session.servoBlock(), forgetful.block) << "what the servo holds, read back";
}

/// Answers the update's file question with one file.
struct FileAnswer : UpdateQuestions {
    std::string path;
    // An empty path is the answer a cancelled file question gives; the resume test relies on this.
    std::string firmwareFile() override { return path; }
    bool confirmModel(const std::string&) override { return false; }
};

/// A firmware file for the simulated servo's model, in dir.
std::string firmwareFile(const coretest::TempDir& dir) {
    AesCipher aes;
    std::vector<std::uint8_t> bytes;
    // The firmware text is turned into file bytes with default settings and written into dir for
    // the update to read.
    EXPECT_TRUE(makeFirmwareBytes(aes, "@0102SERVO   \r\n$0000\r\n", CoreSettings(), &bytes));
    const std::string path = dir.filePath("fw.sfw");
    EXPECT_TRUE(coretest::writeBytes(path, bytes));
    return path;
}

TEST(AdapterSession, AnUpdateHoldsThePollKeepsABackupAndStartsThePollAgainAfter) {
    coretest::TempDir dir;
    FileAnswer answer;
    answer.path = firmwareFile(dir);
    Rig rig;
    EngineDevice& device = rig.withServo();
    rig.session.setQuestions(&answer);
    const UpdateResult result = rig.session.updateFirmware();
    EXPECT_EQ(result.outcome, UpdateResult::Outcome::Updated);
    EXPECT_EQ(result.line, MsgUpdateDone);
    const std::vector<std::string> told = rig.events.take();
    ASSERT_GE(told.size(), 3u);
    EXPECT_EQ(told[0], "busy");
    EXPECT_EQ(told[1], "poll stop") << "no poll between boot commands";
    // The backup must be stored before the done line. The poll is restarted exactly once, and the
    // update ends idle with the poll running.
    const auto backup =
        std::find(told.begin(), told.end(), "backup memory:20240305-140709-SERVO-update.svo");
    const auto done = std::find(told.begin(), told.end(), std::string("line: ") + MsgUpdateDone);
    ASSERT_NE(backup, told.end());
    ASSERT_NE(done, told.end());
    EXPECT_LT(backup, done);
    EXPECT_EQ(std::count(told.begin(), told.end(), "poll start 300"), 1);
    EXPECT_EQ(told.back(), "idle");
    EXPECT_TRUE(rig.session.pollRunning());

    // The restarted servo is announced afresh at the first tick.
    device.clearCommands();
    // After the update, the servo counts as new: the first tick announces it and loads its block.
    rig.session.firstPollTick();
    EXPECT_EQ(rig.events.take(), (std::vector<std::string>{"line: " + ServoIn, "loaded 850"}));
}

// A cancelled file question leaves the poll off until the adapter comes again; a production
// lane asks for it back, and gets it only where a poll can run.
TEST(AdapterSession, ResumingThePollStartsItOnlyWhereItIsOffAndCanRun) {
    const struct {
        const char* name;
        bool presencePoll;
        bool unplugged;
        std::vector<std::string> told;
    } cases[] = {
        {"left off by the update", true, false, {"poll start 300"}},
        {"a session without the poll", false, false, {}},
        {"no adapter", true, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AdapterSession::Options options;
        options.presencePoll = c.presencePoll;
        Rig rig(options);
        EngineDevice& device = rig.withServo();
        // FileAnswer's empty path cancels the file question. The update then fails and leaves the
        // poll off.
        FileAnswer cancelled;
        rig.session.setQuestions(&cancelled);
        EXPECT_EQ(rig.session.updateFirmware().outcome, UpdateResult::Outcome::Failed);
        if (c.unplugged) {
            rig.hub.unplug(&device);
            rig.session.onDeviceRemoved(&device);
        }
        ASSERT_FALSE(rig.session.pollRunning());
        rig.events.take();
        // resumePoll starts the poll only if the session polls presence and still has an adapter.
        // A second call leaves a running poll alone.
        rig.session.resumePoll();
        EXPECT_EQ(rig.events.take(), c.told);
        EXPECT_EQ(rig.session.pollRunning(), !c.told.empty());
        rig.session.resumePoll();
        EXPECT_TRUE(rig.events.take().empty()) << "a running poll is left as it runs";
    }
}

TEST(AdapterSession, AnUpdateWithoutTheBackupItNeedsErasesNothing) {
    coretest::TempDir dir;
    FileAnswer answer;
    answer.path = firmwareFile(dir);
    AdapterSession::Options options;
    options.goOnWithoutBackup = false;
    Rig rig(options);
    EngineDevice& device = rig.withServo();
    rig.session.setQuestions(&answer);
    // The store fails while goOnWithoutBackup is clear. The update then ends as BackupRefused with
    // its own line and sends no boot data.
    rig.backups.failure = "the disk is full";
    const UpdateResult result = rig.session.updateFirmware();
    EXPECT_EQ(result.outcome, UpdateResult::Outcome::BackupRefused);
    EXPECT_EQ(result.line, backupFailureText("the disk is full", BackupAction::Update, false));
    EXPECT_TRUE(rig.session.backupRefused());
    EXPECT_EQ(std::count(device.commands().begin(), device.commands().end(), CmdBootData), 0)
        << "nothing erased or written";
}

// A front end without a file system answers the file question with the bytes it holds: the
// update runs on them, and a bad file is refused with its own line before anything is erased.
TEST(AdapterSession, AnUpdateRunsOnTheBytesTheQuestionsHandOver) {
    struct BytesAnswer : UpdateQuestions {
        std::vector<std::uint8_t> bytes;
        std::string firmwareFile() override { return "picked.sfw"; }
        // The bytes are handed over for the name firmwareFile gave, which is checked here.
        bool firmwareBytes(const std::string& file, std::vector<std::uint8_t>* out) override {
            EXPECT_EQ(file, "picked.sfw");
            *out = bytes;
            return true;
        }
        bool confirmModel(const std::string&) override { return false; }
    };
    AesCipher aes;
    std::vector<std::uint8_t> good;
    ASSERT_TRUE(makeFirmwareBytes(aes, "@0102SERVO   \r\n$0000\r\n", CoreSettings(), &good));
    // Dropping the last three bytes makes the length disagree with the file's header. The update
    // fails with the damaged-file line before any boot data goes out.
    const std::vector<std::uint8_t> cut(good.begin(), good.end() - 3);
    const struct {
        const std::vector<std::uint8_t>* bytes;
        UpdateResult::Outcome outcome;
        std::string line;
    } cases[] = {
        {&good, UpdateResult::Outcome::Updated, MsgUpdateDone},
        {&cut, UpdateResult::Outcome::Failed,
         "Firmware file \"picked.sfw\" is damaged: its length doesn't match its header."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        BytesAnswer answer;
        answer.bytes = *c.bytes;
        Rig rig;
        EngineDevice& device = rig.withServo();
        rig.session.setQuestions(&answer);
        const UpdateResult result = rig.session.updateFirmware();
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(result.line, c.line);
        if (c.outcome != UpdateResult::Outcome::Updated) {
            EXPECT_EQ(std::count(device.commands().begin(), device.commands().end(), CmdBootData),
                      0)
                << "nothing erased or written";
        }
    }
}

TEST(AdapterSession, SaveStoresTheBufferWithTheSettingsOrSaysWhyNot) {
    Rig rig;
    // With no servo and nothing opened, the save has nothing to store. The file error comes
    // between busy and idle, and no file is written.
    rig.session.saveParameterFile("nothing.svo", changedSettings());
    EXPECT_EQ(rig.events.take(),
              (std::vector<std::string>{"busy", "file error: " + nothingToSaveText("nothing.svo"),
                                        "idle"}));
    EXPECT_TRUE(rig.saver.files.empty());

    // The saver refuses to open the file, and its reason goes into the error. The buffer stays
    // unfilled.
    rig.saver.refuse = "read-only";
    rig.session.saveParameterFile("a.svo", changedSettings(), KindMain);
    EXPECT_EQ(rig.events.take(),
              (std::vector<std::string>{
                  "busy", "file error: " + cannotCreateFileText("a.svo", "read-only"), "idle"}));
    EXPECT_FALSE(rig.session.parameterBufferFilled());

    rig.saver.refuse.clear();
    rig.withServo();
    // With a servo in, the kind defaults to the servo's (850). The file holds the servo's block
    // with the settings encoded over it.
    rig.session.saveParameterFile("b.svo", changedSettings());
    EXPECT_EQ(rig.events.take(), (std::vector<std::string>{"busy", "saved b.svo 850", "idle"}));
    ServoParams expected = Scenario().block;
    encodeSettings(KindMain, changedSettings(), expected);
    EXPECT_EQ(rig.saver.files["b.svo"], std::vector<std::uint8_t>(expected.begin(), expected.end()))
        << "the servo's own bytes with the editor's settings, not zeros";
}

TEST(AdapterSession, OpenOfBytesShowsWhatOpenOfTheFileShows) {
    // A short file overlays only its leading bytes; past the block's 95 nothing is taken.
    ServoParams fileBlock = factoryBlock(KindSecond);
    fileBlock[0] = 'Z';
    const Bytes whole(fileBlock.begin(), fileBlock.end());
    Bytes longer = whole;
    longer.resize(200, 0xee);
    const Bytes head(whole.begin(), whole.begin() + 10);
    TempDir dir;
    ASSERT_TRUE(dir.isValid());
    // The three inputs are the whole block, 200 bytes with a 0xee tail, and the first 10 bytes.
    // Each yields the KindSecond factory block overlaid with its first min(size, 95) bytes. For
    // example, 10 bytes replace only bytes 0 to 9, and 200 bytes replace all 95 while the tail is
    // ignored.
    for (const Bytes& bytes : {whole, longer, head}) {
        ASSERT_TRUE(writeBytes(dir.filePath("k4.svo"), bytes));
        Rig byPath;
        Rig byBytes;
        // Both sessions first edit the same kind without a servo, so they start from the same
        // buffer, and the open has a kind to show.
        byPath.session.editWithoutServo(KindSecond);
        byBytes.session.editWithoutServo(KindSecond);
        byPath.events.take();
        byBytes.events.take();
        byPath.session.openParameterFile(dir.filePath("k4.svo"), KindSecond);
        byBytes.session.openParameterBytes(bytes, KindSecond);
        EXPECT_EQ(
            byBytes.events.take(),
            (std::vector<std::string>{"busy", "loaded " + std::to_string(KindSecond), "idle"}));
        EXPECT_EQ(byBytes.session.parameterBuffer(), byPath.session.parameterBuffer())
            << bytes.size() << " bytes";
        ServoParams expected = factoryBlock(KindSecond);
        std::copy(bytes.begin(), bytes.begin() + std::min<std::size_t>(bytes.size(), 95),
                  expected.begin());
        EXPECT_EQ(byBytes.session.parameterBuffer(), expected) << bytes.size() << " bytes";
        EXPECT_EQ(byBytes.events.loaded.back(), expected);
    }
}

TEST(AdapterSession, OpenOfBytesWithoutAKindFillsTheBufferButShowsNothing) {
    Rig rig;
    ServoParams block = factoryBlock(KindMain);
    // With neither a kind passed nor a servo in, the bytes fill the buffer but no page is loaded.
    rig.session.openParameterBytes(Bytes(block.begin(), block.end()));
    EXPECT_EQ(rig.events.take(), (std::vector<std::string>{"busy", "idle"}));
    EXPECT_TRUE(rig.session.parameterBufferFilled());
    EXPECT_EQ(rig.session.parameterBuffer(), block);

    // With a servo in, its kind's page shows the file.
    rig.withServo();
    rig.session.openParameterBytes(Bytes(block.begin(), block.end()));
    EXPECT_EQ(rig.events.take(),
              (std::vector<std::string>{"busy", "loaded " + std::to_string(KindMain), "idle"}));
}

TEST(AdapterSession, OpenOfAFileThatCantBeReadSaysWhyAndKeepsTheBuffer) {
    TempDir dir;
    ASSERT_TRUE(dir.isValid());
    Rig rig;
    rig.session.editWithoutServo(KindMain);
    rig.events.take();
    const ServoParams before = rig.session.parameterBuffer();
    rig.session.openParameterFile(dir.filePath("missing.svo"), KindMain);
    const std::vector<std::string> events = rig.events.take();
    // A failed open still tells busy and idle around its error. The error's reason comes from the
    // system for a missing file, and a directory has its own reason.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1], "file error: Can't open file \"" + dir.filePath("missing.svo") +
                             "\": No such file or directory");
    rig.session.openParameterFile(dir.path(), KindMain);
    EXPECT_EQ(rig.events.take()[1],
              "file error: Can't open file \"" + dir.path() + "\": file to open is a directory");
    // Neither failure touches the buffer.
    EXPECT_EQ(rig.session.parameterBuffer(), before);
    EXPECT_EQ(parameterFileReadError("a.svo", "gone"), "Can't read file \"a.svo\": gone");
}

TEST(AdapterSession, AnOperationWhileAnotherRunsIsIgnored) {
    // A host that asks again from inside a notice (a view reacting to busy) gets nothing done.
    struct Nested : Recorder {
        AdapterSession* session = nullptr;
        WriteResult nested;
        // Only the first busy notice tries the nested write, because the recorded line is empty
        // only until then. The write returns NotStarted, and no backup is stored.
        void busyChanged(bool busy) override {
            if (busy && session && nested.line.empty())
                nested = session->writeParameters(changedSettings());
        }
    };
    Rig rig;
    rig.withServo();
    Nested nested;
    nested.session = &rig.session;
    // The nested recorder replaces the rig's own after withServo, so only the read's notices reach
    // it.
    rig.session.setEvents(&nested);
    rig.session.readParameters();
    EXPECT_EQ(nested.nested.outcome, WriteResult::Outcome::NotStarted);
    EXPECT_TRUE(rig.backups.order.empty());
}

TEST(AdapterSession, ShutdownReleasesTheAdapterAndEndsEverything) {
    Rig rig;
    EngineDevice& device = rig.withServo();
    // Shutdown releases the adapter and stops the poll. After it, arrivals are ignored, and a
    // write reports NotStarted rather than NoServo.
    rig.session.shutdown();
    EXPECT_FALSE(device.isCheckedOut());
    EXPECT_FALSE(rig.session.pollRunning());
    rig.session.onAdapterArrived(&device);
    EXPECT_FALSE(device.isCheckedOut()) << "a session shut down takes nothing more";
    EXPECT_EQ(rig.session.writeParameters(changedSettings()).outcome,
              WriteResult::Outcome::NotStarted);
}

} // namespace
