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
/// block for a servo of kindNumber. A value equal to the block's own is left as the bytes hold
/// it; a changed one must be one the editor could set, with its interlock free. Nothing is
/// changed and error says why (naming the setting) when one isn't.
bool applySettingValuesJson(const nlohmann::json& values, int kindNumber, ServoParams& block,
                            std::string* error);

} // namespace servoprog
