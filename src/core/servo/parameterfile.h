#pragma once

#include "servoparams.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace servoprog {

/// A parameter file's bytes: exactly the 95 bytes of the block, no header.
std::vector<std::uint8_t> parameterFileBytes(const ServoParams& block);

/// Lays the bytes of a parameter file over the leading bytes of block: a shorter file leaves
/// the rest of block as it was, bytes past the 95th are ignored.
void overlayParameterFile(const std::uint8_t* data, std::size_t size, ServoParams& block);

/// Reads up to 95 bytes from the start of a parameter file over the leading bytes of block
/// (overlayParameterFile); bytes past the 95th are not read. Any regular file is taken as a
/// block, whatever its name; anything else (a folder, a device, a pipe) is refused, since
/// reading it could wait forever. On failure block is unchanged and error names the file and
/// the system's reason.
bool loadParameterFile(const std::string& path, ServoParams& block, std::string* error);

/// The leading bytes of a parameter file, at most the 95 of a block, read with the checks of
/// loadParameterFile(); on failure bytes is empty and error says why, as there.
bool readParameterFileBytes(const std::string& path, std::vector<std::uint8_t>& bytes,
                            std::string* error);

/// The line that says a parameter file (named as the user knows it) could not be read.
std::string parameterFileReadError(const std::string& name, const std::string& reason);

} // namespace servoprog
