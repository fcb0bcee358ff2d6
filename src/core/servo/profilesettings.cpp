#include "profilesettings.h"

#include "plausibility.h"
#include "settingstable.h"
#include "settingvalues.h"
#include "textformat.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace servoprog {

namespace {

using Json = nlohmann::json;
using Texts = std::vector<std::string>;

std::string joined(const Texts& items, const std::string& separator) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i)
        text += (i ? separator : std::string()) + items[i];
    return text;
}

/// "a, b or c" (last: " or "), "a, b and c" (last: " and ").
std::string listed(const Texts& items, const std::string& last) {
    if (items.size() < 2)
        return joined(items, std::string());
    return joined(Texts(items.begin(), items.end() - 1), ", ") + last + items.back();
}

bool contains(const Texts& items, const std::string& item) {
    return std::find(items.begin(), items.end(), item) != items.end();
}

double oneDecimal(double value) {
    return std::round(value * 10.0) / 10.0;
}

int nearest(double value) {
    return static_cast<int>(std::lround(value));
}

double number(const Json* v, const std::string& field, double low, double high) {
    if (!v || !v->is_number() || v->get<double>() < low || v->get<double>() > high)
        refuseField(field, "a number from " + text::limit(low) + " to " + text::limit(high));
    return v->get<double>();
}

bool flag(const Json* v, const std::string& field) {
    if (!v || !v->is_boolean())
        refuseField(field, "true or false");
    return v->get<bool>();
}

int choice(const Json* v, const std::string& field, const Texts& names) {
    const auto at = v && v->is_string()
                        ? std::find(names.begin(), names.end(), v->get_ref<const std::string&>())
                        : names.end();
    if (at == names.end())
        refuseField(field, "one of " + joined(names, ", "));
    return static_cast<int>(at - names.begin());
}

Texts jsonValues(const Setting& row) {
    return Texts(row.jsonValues, row.jsonValues + row.valueCount);
}

/// Fields other than these are refused by name, as they are at the top of a profile.
void onlyFields(const Json& object, const std::string& field, const Texts& known,
                const char* what) {
    for (const auto& item : object.items())
        if (!contains(known, item.key()))
            throw ProfileRefusal{field + "." + item.key() + ": is not a field of " + what};
}

// ---- one row, one key

Json rowJson(const Setting& row, double value) {
    switch (row.control) {
    case Control::CheckBox:
        return value != 0;
    case Control::TrackBar:
        if (!row.jsonValues)
            return row.json.whole() ? Json(nearest(value))
                                    : Json(oneDecimal(value * row.json.times / row.json.over));
        [[fallthrough]];
    case Control::DropDown:
        return row.jsonValues[std::clamp(nearest(value), 0, int(row.valueCount) - 1)];
    case Control::SpinEdit:
        return oneDecimal(value);
    }
    return nullptr;
}

/// A track bar's position from a value its JsonScale scales.
int scaledPosition(const Setting& row, const Json& v, const std::string& field) {
    const SettingRange& bar = row.range;
    const JsonScale& scale = row.json;
    // The lowest position as the one decimal a profile shows it (39.2 of 39.22 %), so an
    // exported value imports; rounding lands it on the position again.
    const double value =
        number(&v, field, std::floor(bar.low * scale.times * 10.0 / scale.over) / 10.0,
               bar.high * scale.times / scale.over);
    return std::clamp(nearest(value * scale.over / scale.times), int(bar.low), int(bar.high));
}

/// The value of a row a profile gives, in the units of the row's control.
double rowValue(const Setting& row, const Json& v, const std::string& field) {
    if (row.jsonValues)
        return choice(&v, field, jsonValues(row));
    switch (row.control) {
    case Control::CheckBox:
        return flag(&v, field) ? 1 : 0;
    case Control::TrackBar:
        if (!row.json.whole())
            return scaledPosition(row, v, field);
        return wholeField(&v, field, int(row.range.low), int(row.range.high));
    case Control::DropDown:
    case Control::SpinEdit:
        break;
    }
    return number(&v, field, row.range.low, row.range.high);
}

// ---- the pulse range

/// The PPM range bar and the boxes that choose another range instead: the rows under the
/// bar's key.
bool inPulseRange(const Setting& row) {
    return std::string(row.jsonKey) == setting(SettingId::PulseRange).jsonKey;
}

Json pulseRangeJson(const MainParams& p) {
    const PulseRangeChoice& range = pulseRangeChoice(p.pulseMode, std::clamp(p.ppmRange, 0, 2));
    return {{PulseRangeKeys[0], range.jsonMode},
            {PulseRangeKeys[1], range.lowerUs},
            {PulseRangeKeys[2], range.upperUs}};
}

void applyPulseRange(const Json& v, const std::string& field, MainParams& p) {
    const std::string mode = PulseRangeKeys[0];
    const std::string lower = PulseRangeKeys[1];
    const std::string upper = PulseRangeKeys[2];
    if (!v.is_object())
        refuseField(field, "an object with " + listed({mode, lower, upper}, " and "));
    onlyFields(v, field, {mode, lower, upper}, "a pulse range");
    Texts modes;
    Texts allowed;
    for (const PulseRangeChoice& c : pulseRangeChoices())
        if (!contains(modes, c.jsonMode))
            modes.emplace_back(c.jsonMode);
    for (const std::string& name : modes) {
        Texts ranges;
        for (const PulseRangeChoice& c : pulseRangeChoices())
            if (name == c.jsonMode)
                ranges.push_back(std::to_string(c.lowerUs) + "~" + std::to_string(c.upperUs));
        allowed.push_back(name + ' ' + listed(ranges, " or ") + " us");
    }
    const int chosen = choice(jsonMember(v, mode), field + '.' + mode, modes);
    const int lowerUs = wholeField(jsonMember(v, lower), field + '.' + lower, 0, 3000);
    const int upperUs = wholeField(jsonMember(v, upper), field + '.' + upper, 0, 3000);
    for (const PulseRangeChoice& c : pulseRangeChoices()) {
        if (modes[std::size_t(chosen)] == c.jsonMode && c.lowerUs == lowerUs &&
            c.upperUs == upperUs) {
            p.pulseMode = c.mode;
            if (c.mode == PulseMode::Standard)
                p.ppmRange = c.standard;
            return;
        }
    }
    refuseField(field, listed(allowed, " or "));
}

// ---- the overload levels

/// The kind's rows kept per level, in the kind's order.
std::vector<const Setting*> levelRows(const ServoKind& kind) {
    std::vector<const Setting*> rows;
    for (const SettingId id : kind.settings)
        if (perLevel(setting(id)))
            rows.push_back(&setting(id));
    return rows;
}

Json levelsJson(const ServoKind& kind, const ServoSettings& settings) {
    Json levels = Json::array();
    for (int level = 1; level <= OverloadLevels; ++level) {
        Json values = Json::object();
        for (const Setting* row : levelRows(kind))
            values[row->jsonKey] = rowJson(*row, settingValue(kind, settings, {row->id, level}));
        levels.push_back(values);
    }
    return levels;
}

double percentFromByte(std::uint8_t byte) {
    // The float the codec decodes to, so that the editor's one decimal is the export's.
    return double(overloadPwmFromByte(byte));
}

/// How a level's value is stored: the bytes the editor's range encodes to, and the codec's
/// conversions.
struct LevelBytes {
    SettingRange bytes;
    double (*fromByte)(std::uint8_t);
    std::uint8_t (*toByte)(double);
};

LevelBytes levelBytes(const Setting& row) {
    if (row.id == SettingId::OverloadPwm)
        return {overloadPwmBytes(), percentFromByte, overloadPwmToByte};
    return {overloadTimeBytes(), overloadTimeFromByte, overloadTimeToByte};
}

/// An overload level's value as the servo stores it: the byte a profile's value names,
/// decoded again so that encoding gives that byte. Every value an export shows is one byte's
/// (28.6 % is byte 73, the editor's 29 %; 1.4 s is byte 14), and gives that byte back rather than
/// the one the editor would make of it typed in (72 and 13), so a value copied from an export
/// stays what it was; any other value is converted as the editor converts it. Judged by the
/// byte, as a block is, so the range holds what the editor's limits read back as.
double levelValue(const Json* v, const std::string& field, const Setting& row) {
    const LevelBytes stored = levelBytes(row);
    const int low = int(stored.bytes.low);
    const int high = int(stored.bytes.high);
    const auto shown = [&stored](int byte) {
        return oneDecimal(stored.fromByte(std::uint8_t(byte)));
    };
    const double value = number(v, field, std::min(shown(low), row.range.low),
                                std::max(shown(high), row.range.high));
    int byte = std::clamp(int(stored.toByte(value)), low, high);
    for (int b = low; b <= high; ++b)
        if (shown(b) == value)
            byte = b;
    return stored.fromByte(std::uint8_t(byte));
}

void applyLevels(const ServoKind& kind, const Json& v, const std::string& field, const Json* was,
                 ServoSettings& settings) {
    const std::vector<const Setting*> rows = levelRows(kind);
    Texts keys;
    for (const Setting* row : rows)
        keys.emplace_back(row->jsonKey);
    const std::size_t count = OverloadLevels;
    if (!v.is_array() || v.size() != count)
        refuseField(field, "a list of " + std::to_string(count) + " levels");
    // Level by level and value by value: an edit of one leaves the others as their bytes
    // are, whatever the editor would make of them now. Without protection in the bytes
    // there is nothing to compare with, and every value is judged.
    for (std::size_t i = 0; i < count; ++i) {
        const std::string at = field + '[' + std::to_string(i) + ']';
        const Json& level = v[i];
        if (!level.is_object())
            refuseField(at, "an object with " + listed(keys, " and "));
        onlyFields(level, at, keys, "an overload level");
        const Json none = Json::object();
        const Json& old = was && was->is_array() && i < was->size() ? (*was)[i] : none;
        for (const Setting* row : rows) {
            const Json* value = jsonMember(level, row->jsonKey);
            if (!sameField(value, jsonMember(old, row->jsonKey)))
                setSettingValue(kind, settings, {row->id, int(i) + 1},
                                levelValue(value, at + '.' + row->jsonKey, *row));
        }
    }
}

} // namespace

void refuseField(const std::string& field, const std::string& allowed) {
    throw ProfileRefusal{field + ": must be " + allowed};
}

const Json* jsonMember(const Json& object, const std::string& key) {
    if (!object.is_object())
        return nullptr;
    const auto at = object.find(key);
    return at == object.end() ? nullptr : &*at;
}

bool sameField(const Json* a, const Json* b) {
    return a && b ? *a == *b : a == b;
}

int wholeField(const Json* v, const std::string& field, int low, int high) {
    const double d = number(v, field, low, high);
    if (d != std::floor(d))
        refuseField(field,
                    "a whole number from " + std::to_string(low) + " to " + std::to_string(high));
    return static_cast<int>(d);
}

void addSettingsJson(const ServoKind& kind, const ServoSettings& settings, Json& object) {
    for (const SettingId id : kind.settings) {
        const Setting& row = setting(id);
        // The pulse range object and the levels list stand for several rows: made once.
        if (inPulseRange(row)) {
            if (!object.contains(row.jsonKey))
                object[row.jsonKey] = pulseRangeJson(settings.main);
        } else if (!perLevel(row)) {
            object[row.jsonKey] = rowJson(row, settingValue(kind, settings, {id, 0}));
        } else if (!object.contains(OverloadLevelsKey) && settingHeld(kind, settings, {id, 1})) {
            // The levels' bytes mean something only while they are held.
            object[OverloadLevelsKey] = levelsJson(kind, settings);
        }
    }
}

void applySettingJson(const ServoKind& kind, const std::string& key, const Json& value,
                      const Json* was, ServoSettings& settings) {
    const std::string field = "settings." + key;
    if (key == OverloadLevelsKey && !levelRows(kind).empty()) {
        applyLevels(kind, value, field, was, settings);
        return;
    }
    // The rows kept per level have their keys only within a level.
    for (const SettingId id : kind.settings) {
        const Setting& row = setting(id);
        if (perLevel(row) || key != row.jsonKey)
            continue;
        if (inPulseRange(row))
            applyPulseRange(value, field, settings.main);
        else
            setSettingValue(kind, settings, {id, 0}, rowValue(row, value, field));
        return;
    }
    throw ProfileRefusal{field + ": is not a setting of a kind-" + std::to_string(kind.number) +
                         " servo"};
}

} // namespace servoprog
