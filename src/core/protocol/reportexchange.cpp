/*
 * Moves servo memory through the adapter in chunks of up to 59 bytes, with one request report and
 * one reply each, and a ChunkPause before every chunk. outReport and inReport are shared buffers
 * that every chunk reuses. sendOut counts each request, and every pause adds to the paused total.
 * startNextPause marks a point in time, so that time spent elsewhere since then counts against the
 * next pause.
 */
#include "reportexchange.h"

#include "clock.h"
#include "commands.h"
#include "hiddevice.h"

#include <algorithm>
#include <cstring>

namespace servoprog {

// By default, pauses block on the steady clock.
ReportExchange::ReportExchange()
    : m_sleeper([](std::chrono::milliseconds d) { Clock::steady().sleepFor(d); }) {}

void ReportExchange::sleep(std::chrono::milliseconds duration) const {
    // The full requested duration is counted even when no sleeper is set.
    m_pausedMs.fetch_add(duration.count(), std::memory_order_relaxed);
    if (m_sleeper)
        m_sleeper(duration);
}

void ReportExchange::startNextPause() {
    m_pauseStarted = true;
    m_pauseStartedAt = Clock::steady().now();
}

void ReportExchange::pauseBeforeChunk() {
    if (!m_pauseStarted) {
        sleep(ChunkPause);
        return;
    }
    // The mark is used once; the pause after this one is a whole ChunkPause again unless
    // startNextPause is called anew.
    m_pauseStarted = false;
    // Rounded up: the adapter never gets less than the whole pause.
    const auto left = std::max(std::chrono::milliseconds(0),
                               std::chrono::ceil<std::chrono::milliseconds>(
                                   ChunkPause - (Clock::steady().now() - m_pauseStartedAt)));
    // The paused total counts the whole ChunkPause, not only the part actually slept.
    m_pausedMs.fetch_add(ChunkPause.count(), std::memory_order_relaxed);
    if (m_sleeper)
        m_sleeper(left);
}

bool ReportExchange::sendOut() {
    if (!activeAdapter)
        return false;
    int written = 0;
    m_requests.fetch_add(1, std::memory_order_relaxed);
    return activeAdapter->writeReport(outReport.data(), HidDevice::ReportSize, written);
}

bool ReportExchange::receiveIn() {
    return receiveIn(HidDevice::ReadTimeout);
}

bool ReportExchange::receiveIn(std::chrono::milliseconds timeout) {
    if (!activeAdapter)
        return false;
    int read = 0;
    return activeAdapter->readReport(inReport.data(), HidDevice::ReportSize, read, timeout);
}

bool ReportExchange::readServoMemory(std::uint8_t command, std::uint16_t address,
                                     std::uint8_t* buffer, std::uint16_t length) {
    return transfer(command, address, buffer, nullptr, length);
}

bool ReportExchange::writeServoMemory(std::uint8_t command, std::uint16_t address,
                                      const std::uint8_t* data, std::uint16_t length) {
    return transfer(command, address, nullptr, data, length);
}

bool ReportExchange::transfer(std::uint8_t command, std::uint16_t address, std::uint8_t* readInto,
                              const std::uint8_t* writeFrom, std::uint16_t length) {
    std::uint16_t remaining = length;
    std::size_t done = 0;
    while (remaining > 0) {
        // Example: 95 bytes go as a chunk of 59 and then one of 36.
        const auto chunk = static_cast<std::uint8_t>(std::min<int>(remaining, MaxChunk));
        pauseBeforeChunk();
        // Bytes past the chunk keep what the previous request left: the adapter ignores them.
        outReport[0] = ReportNumber;
        outReport[1] = command;
        outReport[2] = static_cast<std::uint8_t>(address >> 8);
        outReport[3] = static_cast<std::uint8_t>(address & 0xFF);
        outReport[4] = chunk;
        if (writeFrom)
            std::memcpy(outReport.data() + ReplyData, writeFrom + done, chunk);
        // Chunks already done stay done; the caller learns only false, not how many bytes went
        // through.
        if (!sendOut() || !receiveIn())
            return false;
        // A status of 0 fails the chunk for reads and writes alike; the error byte is checked only
        // on reads.
        if (inReport[ReplyStatus] == 0)
            return false;
        if (readInto) {
            if (inReport[ReplyError] != 0)
                return false;
            std::memcpy(readInto + done, inReport.data() + ReplyData, chunk);
        }
        // Addresses are 16-bit on the wire; a block running past 0xFFFF wraps like the servo's.
        address = static_cast<std::uint16_t>(address + chunk);
        done += chunk;
        remaining = static_cast<std::uint16_t>(remaining - chunk);
    }
    return true;
}

} // namespace servoprog
