#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace servoprog {

/// What a fault does to the report it hits.
enum class FaultEffect {
    NoReply,    // the request is dropped; the read finds nothing
    WriteFails, // the write itself fails; the adapter never sees the request
    Status0,    // refused: byte 1 = 0, nothing carried out
    Status2,    // carried out, byte 1 = 2
    ErrorByte,  // carried out, byte 2 = 3
    BadAck,     // boot data only: carried out, the reply byte matches nothing
};

/// Something that happens to the hardware while the simulation runs.
enum class SimAction { RemoveServo, InsertServo, RemoveAdapter, InsertAdapter };

/// The nth report (counted from 1) that carries command gets effect.
struct ScenarioFault {
    std::uint8_t command = 0;
    std::int64_t nth = 1;
    FaultEffect effect = FaultEffect::NoReply;
};

/// An action after a time from start, or once the adapter has taken a number of requests.
/// Exactly one of the two is set.
struct ScenarioEvent {
    std::optional<int> afterMs;
    std::optional<std::int64_t> afterReports;
    SimAction action = SimAction::RemoveServo;
};

/// How the simulated adapter, the servo in it and the servo's boot loader start out.
/// Every field has a default, so a default-constructed scenario is a ready adapter holding a
/// kind-3 servo.
struct Scenario {
    using Block = std::array<std::uint8_t, 95>;

    /// When a servo of the queue comes out of the adapter.
    enum class Removal {
        AfterMs,      // removeAfter ms after it went in
        AfterReports, // once the adapter has taken removeAfter requests since it went in
        WhenIdle,     // removeAfter ms after the tool last worked on it, once it has
        AfterCommand, // once the adapter has answered a request carrying command removeAfter
    };
    static constexpr std::int64_t DefaultIdleMs = 100;
    /// The next servo of a queue goes in no sooner than the adapter has answered this many
    /// presence requests while empty: a production lane takes a servo as taken out only once
    /// that many polls in a row found the adapter empty.
    static constexpr int EmptyPollsBeforeNextServo = 3;

    /// One servo of an adapter's queue: the servo itself, as the "servo" fields describe it,
    /// and when it goes in and comes out.
    struct QueuedServo {
        std::uint8_t kind = 3;
        std::array<std::uint8_t, 3> version{1, 15, 3};
        Block block = defaultBlock("SERVO***", 2021, 5, 3);
        Block factory = block;
        bool restores = true;
        bool stores = true;
        /// After the previous servo of the queue came out (the first: after start-up).
        std::int64_t insertMs = 0;
        Removal removal = Removal::WhenIdle;
        /// Milliseconds, requests for Removal::AfterReports, the command byte for
        /// Removal::AfterCommand.
        std::int64_t removeAfter = DefaultIdleMs;
    };

    bool adapterPresent = true;
    std::string product = "Servo Programmer";
    std::uint8_t marker = 15;
    /// The adapter's USB serial number; distinct for each adapter of a file.
    std::string serial = "SIM1";
    /// Where the device is found: "simulator" for a file of one plain scenario,
    /// "simulator:<n>" for the n-th entry (from 1) of a file listing adapters. Not a field of
    /// the file.
    std::string devicePath = "simulator";

    bool servoPresent = true;
    std::uint8_t kind = 3;
    std::array<std::uint8_t, 3> version{1, 15, 3};
    Block block = defaultBlock("SERVO***", 2021, 5, 3);
    Block factory = block;
    bool restores = true;
    /// false: writes are acknowledged and dropped, as by a servo whose memory no longer takes
    /// them.
    bool stores = true;
    /// Set: the servos go in and come out one after another, as listed, and the single servo
    /// above is not there. An empty queue leaves the adapter without a servo.
    std::optional<std::vector<Scenario::QueuedServo>> servos;

    std::string bootVersion = "V1.3";
    std::array<std::uint8_t, 2> bootTarget{1, 2};
    /// How long the boot loader takes to erase its flash before it acknowledges the erase.
    int bootEraseMs = 0;

    int latencyMs = 0;
    /// Each reply takes latencyMs plus a random 0 to latencyJitterMs more.
    int latencyJitterMs = 0;
    std::vector<ScenarioFault> faults;
    std::vector<ScenarioEvent> events;
    /// Where the boot loader's flash image goes each time it is left; empty: nowhere.
    std::string flashOut;

    static constexpr int MaxLatencyMs = 1000;
    /// Entries of "adapters" a file may list.
    static constexpr int MaxAdapters = 32;
    static constexpr int MaxBootEraseMs = 600000;

    /// Reads a scenario file of one adapter. On a malformed file, or one listing several
    /// adapters, returns nothing and sets error to one line naming the file, the field and what
    /// is wrong with it.
    /// Paths and texts are UTF-8.
    static std::optional<Scenario> load(const std::string& path, std::string* error);
    /// Parses scenario text; fileName names it in messages, and a relative flash_out is taken
    /// relative to baseDir.
    static std::optional<Scenario> parse(const std::string& json, const std::string& fileName,
                                         const std::string& baseDir, std::string* error);
    /// Reads a scenario file of any number of adapters: one scenario for a plain file, one for
    /// each entry of "adapters" (each with its own device path and serial number).
    static std::optional<std::vector<Scenario>> loadAll(const std::string& path,
                                                        std::string* error);
    static std::optional<std::vector<Scenario>> parseAll(const std::string& json,
                                                         const std::string& fileName,
                                                         const std::string& baseDir,
                                                         std::string* error);

    /// A plausible kind-3 parameter block carrying name (at most 8 characters, padded with
    /// '*' as the servos store it) and the manufacture date.
    static Block defaultBlock(const std::string& name, int year, int month, int day);
    /// Writes name (padded with '*') and date into an existing block.
    static void stampIdentity(Block& block, const std::string& name, int year, int month, int day);
};

} // namespace servoprog
