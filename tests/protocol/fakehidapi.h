#pragma once

// A stand-in for hidapi's and libudev's C API, linked into a test build of the hidapi backend
// in place of the real libraries: the test sets up the devices the system would list and how
// each one behaves, and reads back every call the backend made.

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace servoprog::testing {

using Bytes = std::vector<std::uint8_t>;

/// One HID device as the system lists it, and how it behaves once opened.
struct FakeHidDevice {
    std::string path;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::wstring product;
    std::wstring serial;

    /// The errno an open fails with; 0: it opens.
    int openErrno = 0;
    /// Answers each report written (null, or nothing returned: no answer). A reply shorter
    /// than 64 bytes is delivered as the short report it is.
    std::function<std::optional<Bytes>(const Bytes& written)> respond;
    /// Reports waiting to be read, before any answer.
    std::deque<Bytes> inputs;
    /// The next writes fail, with hidapi's error text.
    int failingWrites = 0;
    /// The next read finds the device unplugged: it fails, and the device leaves the list.
    bool unplugDuringRead = false;
};

/// What the backend did, and the devices the system has. One instance: the C API is global.
struct FakeHidapi {
    static FakeHidapi& instance();
    /// Nothing listed, nothing recorded, udev present.
    void reset();

    /// Adds a device to the list; listedTwice lists it once more (hidapi lists a device once
    /// per interface and usage).
    FakeHidDevice& add(const std::string& path, std::uint16_t vendorId, std::uint16_t productId,
                       const std::wstring& product = L"", const std::wstring& serial = L"",
                       bool listedTwice = false);
    FakeHidDevice* find(const std::string& path);
    /// Takes a device off the list; its open handles fail from now on.
    void unplug(const std::string& path);

    /// Whether udev can be had at all; without it the backend must compare the list itself.
    bool udevPresent = true;
    /// The monitor reports one event (a byte on its descriptor).
    void uevent();

    // What the backend did.
    int enumerations = 0;
    int opens = 0;
    int closes = 0;
    /// Handles closed twice, or used after their close.
    int misuses = 0;
    struct Write {
        std::string path;
        Bytes report;
    };
    std::vector<Write> writes;
    /// The timeout of every read, in order (0: a look for a report already waiting).
    std::vector<int> readTimeouts;

    /// A deque: add() hands out references that later adds keep valid.
    std::deque<FakeHidDevice> devices;
    std::vector<std::string> listedTwice;
    /// The monitor's event pipe: [0] the descriptor the backend watches.
    int eventPipe[2] = {-1, -1};
};

} // namespace servoprog::testing
