#pragma once

#include "servoparams.h"

#include <optional>
#include <string>

namespace servoprog {

/// Builds a block from a profile (exportProfile in profileexport.h writes one): the raw bytes
/// (or, without them, the factory default block), then every named setting that differs from what
/// those bytes decode to laid over them (an overload level's values one by one), so an unedited
/// export gives its block back byte for byte and an unchanged value is never refused. Nothing on a
/// bad profile (not JSON, another format or version, an unknown field at any depth, a changed
/// value the editor could not set), and error (UTF-8) names the field and what it may hold. kind,
/// when given, receives the profile's kind (3 or 4).
std::optional<ServoParams> importProfile(const std::string& json, std::string* error,
                                         int* kind = nullptr);

} // namespace servoprog
