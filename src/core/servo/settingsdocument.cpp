/*
 * Turns the settings table and a block's decoded values into JSON for a front end, and lays a JSON
 * list of values back over a block. Reading goes through settingsTablesJson for the rows and
 * settingValuesJson for one kind's values, and settingsDocument merges the two per kind. Writing,
 * in applySettingValuesJson, decodes the block and checks each entry's slot, duplicates, range and
 * interlock. It then applies the changed values over the decoded settings in page order, checks
 * that the result reads back as asked, and only then encodes. Every refusal is a Refusal exception
 * caught at that one entry point, so the block is written only at the very end.
 */
#include "settingsdocument.h"

#include "paramcodec.h"
#include "servokinds.h"
#include "settingstable.h"
#include "settingvalues.h"
#include "textformat.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace servoprog {

namespace {

using Json = nlohmann::json;

const char* controlName(Control control) {
    switch (control) {
    case Control::TrackBar:
        return "trackBar";
    case Control::CheckBox:
        return "checkBox";
    case Control::DropDown:
        return "dropDown";
    case Control::SpinEdit:
        return "spinEdit";
    }
    // Reached only for a value outside the listed enumerators, which gets an empty name.
    return "";
}

const char* pageName(EditorPage page) {
    switch (page) {
    case EditorPage::None:
        return "none";
    case EditorPage::Main:
        return "main";
    case EditorPage::SecondKind:
        return "secondKind";
    }
    return "";
}

const char* ruleName(Interlock::Rule rule) {
    switch (rule) {
    case Interlock::None:
        return "none";
    case Interlock::Requires:
        return "requires";
    case Interlock::Excludes:
        return "excludes";
    }
    return "";
}

int idOf(SettingId id) {
    return static_cast<int>(id);
}

Json rowJson(const Setting& row) {
    Json texts = Json::array();
    for (std::size_t i = 0; i < row.valueCount; ++i)
        texts.push_back(row.valueTexts[i]);
    // The other setting and the tip are added only for a real rule, so a row without one carries
    // just rule "none".
    Json interlock = {{"rule", ruleName(row.interlock.rule)}};
    if (row.interlock.rule != Interlock::None) {
        interlock["other"] = idOf(row.interlock.other);
        interlock["tip"] = row.interlock.tip;
    }
    return {
        {"id", idOf(row.id)},       {"control", controlName(row.control)},
        {"name", row.name},         {"key", row.jsonKey},
        {"unit", row.unit},         {"range", {{"low", row.range.low}, {"high", row.range.high}}},
        {"step", row.step},         {"valueTexts", texts},
        {"tip", row.tip},           {"interlock", interlock},
        {"perLevel", perLevel(row)}};
}

Json valuesJson(const ServoKind& kind, const ServoParams& block) {
    Json values = Json::array();
    for (const SettingValue& v : settingValues(kind, block)) {
        // Whole numbers stay whole, so a front end can put them on a bar as they are.
        const Json value = setting(v.slot.id).control == Control::SpinEdit
                               ? Json(v.value)
                               : Json(static_cast<int>(std::lround(v.value)));
        values.push_back({{"id", idOf(v.slot.id)},
                          {"level", v.slot.level},
                          {"value", value},
                          {"held", v.held},
                          {"text", v.text}});
    }
    return values;
}

/// A setting that can't be set as asked; the message names it.
struct Refusal {
    std::string message;
};

/// Whether a value is one the setting's control can hold.
void checkValue(const Setting& row, const std::string& name, double value) {
    // Built once before the switch because both range messages use it; the bounds are formatted as
    // text::limit gives them.
    const std::string range = text::limit(row.range.low) + " to " + text::limit(row.range.high);
    switch (row.control) {
    case Control::CheckBox:
        // Exactly 0 or 1; values such as 0.5 or 2 are refused.
        if (value != 0 && value != 1)
            throw Refusal{name + ": must be 1 (on) or 0 (off)"};
        return;
    case Control::TrackBar:
    case Control::DropDown:
        // Must be whole and inside the range. For Sensitivity's {0, 3}, 2 passes, but 2.5 or 4 is
        // refused.
        if (!row.range.contains(value) || value != std::floor(value))
            throw Refusal{name + ": must be a whole number from " + range};
        return;
    case Control::SpinEdit:
        // Only the range is checked here, so fractional values pass.
        if (!row.range.contains(value))
            throw Refusal{name + ": must be a number from " + range};
        return;
    }
}

/// The slot an entry of the list names; refused when the kind has none of that id and level.
SettingSlot slotOf(const Json& entry, const std::string& at, const ServoKind& kind,
                   const std::vector<SettingSlot>& slots) {
    const auto id = entry.find("id");
    const auto level = entry.find("level");
    // id must be an integer. level may be missing, which is taken as 0, but if present it must
    // also be an integer; a float such as 1.0 fails is_number_integer.
    const bool whole = id != entry.end() && id->is_number_integer() &&
                       (level == entry.end() || level->is_number_integer());
    if (whole) {
        const SettingSlot slot{static_cast<SettingId>(id->get<int>()),
                               level == entry.end() ? 0 : level->get<int>()};
        // The pair must be one of the kind's slots. So a main-page id sent for kind 4, or a level
        // past the setting's count, falls through to the refusal.
        if (std::find(slots.begin(), slots.end(), slot) != slots.end())
            return slot;
    }
    // A malformed entry and an unknown setting get the same message.
    throw Refusal{at + ": is not a setting of a kind-" + std::to_string(kind.number) + " servo"};
}

/// A changed value must be one the editor could set with the other setting of its interlock as
/// asked (otherOn). A box may always be cleared: that frees the other one.
void checkInterlock(SettingSlot slot, double value, bool otherOn) {
    const Setting& row = setting(slot.id);
    const Interlock& lock = row.interlock;
    // Clearing a box always passes, even against its rule; for example, unticking Narrow Band is
    // allowed while SSR is on.
    if (lock.rule == Interlock::None || (row.control == Control::CheckBox && value == 0))
        return;
    // Requires fails when the other setting is off, and Excludes fails when it is on. For example,
    // a new OverloadTime with OverloadProtection off throws that row's tip.
    if (lock.rule == Interlock::Requires ? !otherOn : otherOn)
        throw Refusal{slotName(slot) + ": " + lock.tip};
}

} // namespace

// One entry per kind, in servoKinds() order; the read-only kind gets an empty settings list
// because its settings vector is empty.
Json settingsTablesJson() {
    Json kinds = Json::array();
    for (const ServoKind& kind : servoKinds()) {
        Json rows = Json::array();
        for (const SettingId id : kind.settings)
            rows.push_back(rowJson(setting(id)));
        kinds.push_back({{"number", kind.number},
                         {"code", kind.code},
                         {"page", pageName(kind.page)},
                         {"restoresDefaults", kind.restoresDefaults},
                         {"settings", rows}});
    }
    return {{"kinds", kinds}};
}

Json settingValuesJson(const ServoParams& block, int kindNumber) {
    const ServoKind* kind = kindByNumber(kindNumber);
    // Unknown numbers and kinds without a page give JSON null rather than an empty list.
    if (!kind || kind->page == EditorPage::None)
        return nullptr;
    return valuesJson(*kind, block);
}

Json settingsDocument(const ServoParams& block) {
    Json document = settingsTablesJson();
    for (Json& kind : document["kinds"]) {
        const Json values = settingValuesJson(block, kind["number"].get<int>());
        // The read-only kind's null leaves it without a "values" key.
        if (!values.is_null())
            kind["values"] = values;
    }
    return document;
}

bool applySettingValuesJson(const Json& values, int kindNumber, ServoParams& block,
                            std::string* error) {
    try {
        const ServoKind* kind = kindByNumber(kindNumber);
        if (!kind || kind->page == EditorPage::None)
            throw Refusal{"a kind-" + std::to_string(kindNumber) + " servo has no settings to set"};
        if (!values.is_array())
            throw Refusal{"values: must be a list of objects with id, level and value"};
        const std::vector<SettingSlot> slots = settingSlots(*kind);
        // before is the decoded view that every comparison below uses; block itself is not touched
        // until encodeSettings.
        const ServoSettings before = decodeSettings(block);
        // Each slot as asked: the given value where it differs from the block's, else the
        // block's own. Laid over the decoded settings in page order, so the pulse-range boxes
        // meet each other as the editor's do.
        std::vector<std::pair<SettingSlot, double>> asked;
        std::vector<SettingSlot> given;
        for (std::size_t i = 0; i < values.size(); ++i) {
            const std::string at = "values[" + std::to_string(i) + "]";
            const Json& entry = values[i];
            if (!entry.is_object())
                throw Refusal{at + ": must be an object with id, level and value"};
            const SettingSlot slot = slotOf(entry, at, *kind, slots);
            const std::string name = slotName(slot);
            // Duplicates are matched on id and level together, so the same setting at two
            // different levels is allowed.
            if (std::find(given.begin(), given.end(), slot) != given.end())
                throw Refusal{name + ": is given twice"};
            given.push_back(slot);
            const auto value = entry.find("value");
            if (value == entry.end() || !value->is_number())
                throw Refusal{name + ": must be a number"};
            const double v = value->get<double>();
            // Exact equality with the decoded value skips the entry before checkValue runs, so an
            // unchanged value outside the editor's range is still accepted.
            if (v == settingValue(*kind, before, slot))
                continue;
            checkValue(setting(slot.id), name, v);
            asked.emplace_back(slot, v);
        }
        // With nothing changed, it returns without encoding, so the block keeps every byte.
        if (asked.empty())
            return true;
        // Orders the changes by each slot's position in settingSlots, so setSettingValue sees them
        // in page order whatever order the list gave.
        std::sort(asked.begin(), asked.end(), [&slots](const auto& a, const auto& b) {
            return std::find(slots.begin(), slots.end(), a.first) <
                   std::find(slots.begin(), slots.end(), b.first);
        });
        auto changed = [&asked](SettingSlot slot) {
            return std::find_if(asked.begin(), asked.end(),
                                [slot](const auto& a) { return a.first == slot; });
        };
        // Gives the asked value for a changed slot and the decoded value otherwise, so the checks
        // see the combination after all the changes together.
        auto wanted = [&](SettingSlot slot) {
            const auto at = changed(slot);
            return at != asked.end() ? at->second : settingValue(*kind, before, slot);
        };
        for (const auto& [slot, value] : asked)
            checkInterlock(slot, value, wanted({setting(slot.id).interlock.other, 0}) != 0);
        ServoSettings settings = before;
        for (const auto& [slot, value] : asked)
            setSettingValue(*kind, settings, slot, value);
        // Every value as asked, and every changed one held: nothing given is dropped on the
        // way to the bytes, and nothing else moves.
        for (const SettingSlot slot : slots)
            if (settingValue(*kind, settings, slot) != wanted(slot) ||
                (changed(slot) != asked.end() && !settingHeld(*kind, settings, slot)))
                throw Refusal{slotName(slot) + ": can't be kept with the other settings as given"};
        // Encoded by the kind's presence code, not by its number.
        encodeSettings(kind->code, settings, block);
        return true;
    } catch (const Refusal& refusal) {
        if (error)
            *error = refusal.message;
        // error may be null, in which case the message is dropped and only false reports the
        // refusal.
        return false;
    }
}

} // namespace servoprog
