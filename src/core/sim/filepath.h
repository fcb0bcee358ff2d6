#pragma once

#include <string>

namespace servoprog {

/// path with "." and empty parts dropped and each ".." taken back with the part before it;
/// a ".." with nothing before it stays.
std::string cleanPath(const std::string& path);

/// name as seen from folder: name itself when it is absolute, else inside folder, which is
/// itself taken from the current directory when it is relative.
std::string absoluteFilePath(const std::string& folder, const std::string& name);

/// The absolute path of the folder that holds the file at path.
std::string folderOf(const std::string& path);

} // namespace servoprog
