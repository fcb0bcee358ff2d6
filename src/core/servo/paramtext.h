#pragma once

#include "servoparams.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace servoprog {

/// The settings a parameter block holds for a kind-3 servo, one line each, in the words of
/// the main parameter page: value labels, check box captions, the lost-signal item, the
/// overload levels while protection is on, and the name and date the block carries.
std::vector<std::string> describeMainParams(const ServoParams& block);

/// The same for a kind-4 servo and its second-kind page.
std::vector<std::string> describeSecondKindParams(const ServoParams& block);

/// The lines for a servo of kind number (3 or 4; any other is read as kind 3).
std::vector<std::string> describeParams(const ServoParams& block, int kindNumber);

/// The settings of a block as a servo of kind (3 or 4) reads them, by name, in the units the
/// editor shows (docs/servoctl.md lists the fields). Keys are in std::map order, as a JSON
/// document lists them; whole values are integers, the rest doubles.
nlohmann::json settingsJson(const ServoParams& block, int kind);

} // namespace servoprog
