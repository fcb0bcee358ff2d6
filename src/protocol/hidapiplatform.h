#pragma once

// What the hidapi backend does differently per system, kept out of its shared logic: one
// source file per system implements these (hidapicontroller_linux.cpp with libudev, and
// hidapicontroller_other.cpp for systems where hidapi alone is all there is), chosen by the
// build.

#include <memory>
#include <optional>
#include <string>

namespace servoprog {

/// The system's notices of HID devices coming and going, read from a descriptor that an event
/// loop can watch. The notices only say that the list may have changed: the list itself is
/// the truth.
class PlugNotices {
public:
    virtual ~PlugNotices() = default;
    /// Readable when a notice is waiting.
    virtual int descriptor() const = 0;
    /// Takes one waiting notice without blocking; false when none was waiting.
    virtual bool takeOne() = 0;
};

/// The system's plug notices for HID devices; null where there are none (no udev in a
/// container, or a system without such notices), and the list has to be compared periodically.
std::unique_ptr<PlugNotices> openPlugNotices();

/// The errno of asking whether this user may read and write the device node at `path`; none
/// when it may, or when the system can't tell before opening it.
std::optional<int> nodeAccessError(const std::string& path);

} // namespace servoprog
