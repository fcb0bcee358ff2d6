#pragma once

#include "servoparams.h"

#include <nlohmann/json.hpp>

#include <string>

namespace servoprog {

// The kinds and settings tables, and a block's values, as data for a front end that builds its
// editor from them (the browser page): what the window's pages are made from, without Qt.

/// {"kinds": [...]}: every kind (number, code, page, restoresDefaults) with its settings' rows
/// in page order. A row: id (its place in the settings table), control, name, key, unit,
/// range {low, high}, step, valueTexts, tip, interlock {rule, other, tip} and perLevel.
nlohmann::json settingsTablesJson();

/// The values of a block as a kind with a page (3 or 4) reads them, in its page's order: a
/// list of {id, level, value, held, text}; null for a kind without a page.
nlohmann::json settingValuesJson(const ServoParams& block, int kindNumber);

/// settingsTablesJson() with the block's values in each kind that has a page ("values").
nlohmann::json settingsDocument(const ServoParams& block);

/// Lays values (a list as settingValuesJson() gives it; held and text are not read) over the
/// block for a servo of kindNumber. Values equal to the block's own change nothing: with none
/// changed the block stays byte for byte. A changed one must be one the editor could set, with
/// its interlock free, and the kind's settings are then encoded as WRITE encodes the editor's
/// (a value outside the editor's ranges held to them). Nothing is changed and error says why,
/// naming the setting, when a value can't be set.
bool applySettingValuesJson(const nlohmann::json& values, int kindNumber, ServoParams& block,
                            std::string* error);

} // namespace servoprog
