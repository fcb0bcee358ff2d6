#pragma once

#include <cstddef>
#include <string>

namespace servoprog {

/// How a bounded read ended.
enum class BoundedRead { Ok, Unreadable, TooLarge };

/// Reads at most limit + 1 bytes of the file at path (UTF-8) into data: a device or a pipe
/// reports no size, so only what is actually read can be judged. Unreadable and TooLarge set
/// reason ("No such file or directory", "file to open is a directory").
BoundedRead readBoundedBytes(const std::string& path, std::size_t limit, std::string* data,
                             std::string* reason);

/// path with "." and empty parts dropped and each ".." taken back with the part before it;
/// a ".." with nothing before it stays.
std::string cleanPath(const std::string& path);

/// name as seen from folder: name itself when it is absolute, else inside folder, which is
/// itself taken from the current directory when it is relative.
std::string absoluteFilePath(const std::string& folder, const std::string& name);

/// The absolute path of the folder that holds the file at path.
std::string folderOf(const std::string& path);

} // namespace servoprog
