#pragma once

#include "paramcodec.h"
#include "servokinds.h"

#include <nlohmann/json.hpp>

#include <string>

namespace servoprog {

// A kind's settings as a profile's "settings" (and --json's) name them, both ways, by the
// settings table's rows and the value API (settingvalues.h): each row under its JSON key, a
// check box as true or false, a drop-down (or a track bar with value names) as its JSON name, a
// track bar as its position (or scaled by the row's JsonScale, to one decimal), a spin edit to
// one decimal. Two forms are not one row per key, and this is the one place that knows them:
// - the pulse range: the PPM range bar and the boxes that choose another range instead share
//   its key, as one object {"mode", "lowerUs", "upperUs"} naming one of pulseRangeChoices();
// - the overload levels: the rows kept per level (perLevel) are a list under "overload", one
//   object per level with those rows' keys, written while the levels are held (protection
//   on), and read value by value as the bytes the servo stores.

/// A field a profile can't hold; the message names the field and what it may hold.
struct ProfileRefusal {
    std::string message;
};

/// Throws ProfileRefusal: "FIELD: must be ALLOWED".
[[noreturn]] void refuseField(const std::string& field, const std::string& allowed);

/// A member of an object; null when it has none of that name (or is no object). A field a
/// profile leaves out is neither null nor any value.
const nlohmann::json* jsonMember(const nlohmann::json& object, const std::string& key);

/// Whether two fields hold the same; numbers compare by value (90 is 90.0), a missing field
/// only matches a missing one.
bool sameField(const nlohmann::json* a, const nlohmann::json* b);

/// A whole number from low to high, or ProfileRefusal naming field.
int wholeField(const nlohmann::json* v, const std::string& field, int low, int high);

/// The kind's settings under their keys, laid into object.
void addSettingsJson(const ServoKind& kind, const ServoSettings& settings, nlohmann::json& object);

/// Lays a profile's value of one key of the kind's settings over settings; was is the key's
/// value as the bytes hold it now (null when they hold none), against which the overload levels
/// are compared value by value. Throws ProfileRefusal for a key the kind has no setting of
/// or a value its control could not hold.
void applySettingJson(const ServoKind& kind, const std::string& key, const nlohmann::json& value,
                      const nlohmann::json* was, ServoSettings& settings);

} // namespace servoprog
