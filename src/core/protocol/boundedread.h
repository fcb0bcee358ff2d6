#pragma once

#include <cstddef>
#include <string>

namespace servoprog {

/// How a bounded read ended.
enum class BoundedRead { Ok, Unreadable, TooLarge };

/// Reads at most limit + 1 bytes of the file at path (UTF-8) into data: a device or a pipe
/// reports no size, so only what is actually read can be judged, and one that never ends can't
/// exhaust memory. Unreadable sets reason ("No such file or directory", "file to open is a
/// directory"); TooLarge leaves the words for the limit to the caller. Every file the core
/// reads whole (scenarios, firmware files) comes through here.
BoundedRead readBoundedBytes(const std::string& path, std::size_t limit, std::string* data,
                             std::string* reason);

} // namespace servoprog
