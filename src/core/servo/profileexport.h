#pragma once

#include "servoparams.h"

#include <nlohmann/json.hpp>

namespace servoprog {

/// What a profile says it is; a reader refuses another format or version.
inline constexpr char ProfileFormat[] = "servoprog-profile";
inline constexpr int ProfileVersion = 1;

/// A profile: a parameter block's settings by name (settingsJson), in the units the editor
/// shows, with the servo's name, its date and the raw 95 bytes as hex, so nothing is lost
/// (docs/servoctl.md). A profile file is its jsonText, indented.
nlohmann::json exportProfile(const ServoParams& block, int kind);

} // namespace servoprog
