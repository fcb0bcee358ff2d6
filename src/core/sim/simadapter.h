#pragma once

#include "scenario.h"
#include "simbootloader.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace servoprog {

struct CoreSettings;

/// The programming adapter and the servo plugged into it, as a peer of the tool: takes one
/// request report, carries it out against real state and answers one reply report, refusing
/// (status 0) whatever the device would refuse. Knows nothing of USB or of time: SimEngine
/// times its replies, and SimController puts the engine behind the HID controller contract.
class SimAdapter {
public:
    using Report = std::array<std::uint8_t, 64>;
    using Block = Scenario::Block;

    /// The servo's memory as the block commands address it: the 95-byte parameter block.
    /// Anything past it is refused, so a chunk that runs over shows up as a failure.
    static constexpr int ServoMemorySize = 95;
    /// The adapter's own memory that 145 reads: the ready marker in its first byte.
    static constexpr int MarkerMemorySize = 32;
    /// Kind and three version bytes, as 138 reads them.
    static constexpr int PresenceSize = 4;
    static constexpr std::uint8_t ErrorByteValue = 3;

    /// What became of one request.
    struct Outcome {
        /// False: the write itself failed and the adapter never saw the request.
        bool delivered = true;
        /// The reply to queue for the next read; none when the request goes unanswered.
        std::optional<Report> reply;
        /// Something the simulator itself could not do, for the user to hear of.
        std::string problem;
        /// How long carrying the request out took before the reply could go (an erase).
        int workMs = 0;
    };

    /// random and saver go to the servo's boot loader (see SimBootLoader).
    SimAdapter(const Scenario& scenario, const CoreSettings& settings, RandomSource random = {},
               ImageSaver saver = {});

    /// Counts the request, applies a fault that hits it, and answers it.
    Outcome exchange(const Report& request);

    /// Requests taken since start, failed writes included.
    std::int64_t requestCount() const { return m_requestCount; }

    const Block& servoMemory() const { return m_memory; }
    void setServoMemory(const Block& block) { m_memory = block; }
    const Block& factoryBlock() const { return m_factory; }
    void setFactoryBlock(const Block& block) { m_factory = block; }
    bool restores() const { return m_restores; }
    void setRestores(bool restores) { m_restores = restores; }
    bool stores() const { return m_stores; }
    void setStores(bool stores) { m_stores = stores; }

    std::uint8_t marker() const { return m_marker; }
    void setMarker(std::uint8_t marker) { m_marker = marker; }

    bool servoPresent() const { return m_servoPresent; }
    /// Plugging or pulling the servo; pulling it cuts its power, ending a boot-loader session.
    void setServoPresent(bool present);
    std::uint8_t kind() const { return m_kind; }
    void setKind(std::uint8_t kind) { m_kind = kind; }
    const std::array<std::uint8_t, 3>& version() const { return m_version; }
    void setVersion(const std::array<std::uint8_t, 3>& version) { m_version = version; }

    SimBootLoader& bootLoader() { return m_boot; }
    const SimBootLoader& bootLoader() const { return m_boot; }

    const std::vector<ScenarioFault>& faults() const { return m_faults; }
    void setFaults(std::vector<ScenarioFault> faults) { m_faults = std::move(faults); }

    /// The adapter lost USB power: the servo behind it restarts (out of its boot loader) and
    /// the adapter's reply buffer starts empty again. Memories, flash and marker keep their
    /// contents.
    void powerLost();

private:
    /// The answer of a healthy adapter; badAck corrupts a boot acknowledgement.
    Report answer(const Report& request, bool badAck, Outcome& outcome);
    /// A reply that starts from the adapter's previous one: it only writes the bytes it means,
    /// so bytes past the data hold what the last reply left there.
    Report startReply(std::uint8_t status) const;
    const ScenarioFault* faultFor(std::uint8_t command, std::int64_t nth) const;

    Block m_memory{};
    Block m_factory{};
    bool m_restores = true;
    bool m_stores = true;
    std::uint8_t m_marker = 0;
    bool m_servoPresent = false;
    std::uint8_t m_kind = 0;
    std::array<std::uint8_t, 3> m_version{};
    SimBootLoader m_boot;

    std::vector<ScenarioFault> m_faults;
    std::int64_t m_requestCount = 0;
    std::array<std::int64_t, 256> m_commandCounts{};
    Report m_lastReply{};
};

} // namespace servoprog
