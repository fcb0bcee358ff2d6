#include "profile.h"

#include "factoryblock.h"
#include "isodate.h"
#include "jsonread.h"
#include "paramcodec.h"
#include "paramtext.h"
#include "plausibility.h"
#include "presence.h"
#include "profileexport.h"
#include "servokinds.h"
#include "settingstable.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <locale>
#include <sstream>
#include <vector>

namespace servoprog {

namespace {

using Json = nlohmann::json;
using Texts = std::vector<std::string>;

/// Every key at the top of a profile.
constexpr const char* ProfileKeys[] = {"format", "version", "kind", "settings", "raw"};

/// A setting that failed its check; the message names the field and what it may hold.
struct Refusal {
    std::string message;
};

[[noreturn]] void refuse(const std::string& field, const std::string& allowed) {
    throw Refusal{field + ": must be " + allowed};
}

/// A member of an object; null when it has none of that name (or is no object). A field a
/// profile leaves out is neither null nor any value.
const Json* member(const Json& object, const std::string& key) {
    if (!object.is_object())
        return nullptr;
    const auto at = object.find(key);
    return at == object.end() ? nullptr : &*at;
}

/// Whether two fields hold the same; numbers compare by value (90 is 90.0), a missing field
/// only matches a missing one.
bool same(const Json* a, const Json* b) {
    return a && b ? *a == *b : a == b;
}

/// A limit as the messages have always shown it: up to six significant digits, a point for
/// decimals whatever the user's locale ("39.2", "100").
std::string limitText(double value) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out.precision(6);
    out << value;
    return out.str();
}

std::string joined(const Texts& items, const std::string& separator) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i)
        text += (i ? separator : std::string()) + items[i];
    return text;
}

bool contains(const Texts& items, const std::string& item) {
    return std::find(items.begin(), items.end(), item) != items.end();
}

double number(const Json* v, const std::string& field, double low, double high) {
    if (!v || !v->is_number() || v->get<double>() < low || v->get<double>() > high)
        refuse(field, "a number from " + limitText(low) + " to " + limitText(high));
    return v->get<double>();
}

int whole(const Json* v, const std::string& field, int low, int high) {
    const double d = number(v, field, low, high);
    if (d != std::floor(d))
        refuse(field, "a whole number from " + std::to_string(low) + " to " + std::to_string(high));
    return static_cast<int>(d);
}

bool flag(const Json* v, const std::string& field) {
    if (!v || !v->is_boolean())
        refuse(field, "true or false");
    return v->get<bool>();
}

int choice(const Json* v, const std::string& field, const Texts& names) {
    const auto at = v && v->is_string()
                        ? std::find(names.begin(), names.end(), v->get_ref<const std::string&>())
                        : names.end();
    if (at == names.end())
        refuse(field, "one of " + joined(names, ", "));
    return static_cast<int>(at - names.begin());
}

/// PWM power in percent back to the track bar's position (100 to 255).
int pwmPosition(const Json* v, const std::string& field) {
    // The lowest position as the one decimal a profile shows it (39.2), so an exported value
    // imports; rounding lands it on the position again.
    const SettingRange& bar = EditorRange::PwmPosition;
    const double percent =
        number(v, field, std::floor(bar.low * 1000.0 / 255.0) / 10.0, bar.high * 100.0 / 255.0);
    return std::clamp(static_cast<int>(std::lround(percent * 255.0 / 100.0)), int(bar.low),
                      int(bar.high));
}

/// An overload level's value as the servo stores it: the byte a profile's value names,
/// decoded again so that encoding gives that byte. Every value an export shows is one byte's
/// (28.6 % is byte 73, the editor's 29 %; 1.4 s is byte 14), and gives that byte back rather than
/// the one the editor would make of it typed in (72 and 13), so a value copied from an export
/// stays what it was; any other value is converted as the editor converts it. Judged by the
/// byte, as a block is, so the range holds what the editor's limits read back as.
double levelValue(const Json* v, const std::string& field, SettingRange editor, SettingRange bytes,
                  double (*fromByte)(std::uint8_t), std::uint8_t (*toByte)(double)) {
    const int low = int(bytes.low);
    const int high = int(bytes.high);
    const auto shown = [fromByte](int byte) {
        return std::round(fromByte(std::uint8_t(byte)) * 10.0) / 10.0;
    };
    const double value =
        number(v, field, std::min(shown(low), editor.low), std::max(shown(high), editor.high));
    int byte = std::clamp(int(toByte(value)), low, high);
    for (int b = low; b <= high; ++b)
        if (shown(b) == value)
            byte = b;
    return fromByte(std::uint8_t(byte));
}

double percentFromByte(std::uint8_t byte) {
    // The float the codec decodes to, so that the editor's one decimal is the export's.
    return double(overloadPwmFromByte(byte));
}

/// Fields other than these are refused by name, as they are at the top of a profile.
void onlyFields(const Json& object, const std::string& field, const Texts& known,
                const char* what) {
    for (const auto& item : object.items())
        if (!contains(known, item.key()))
            throw Refusal{field + "." + item.key() + ": is not a field of " + what};
}

void applyName(const Json& v, ServoParams& block) {
    bool printable = v.is_string() && v.get_ref<const std::string&>().size() <= 8;
    if (printable)
        for (char c : v.get_ref<const std::string&>())
            printable = printable && c >= 0x20 && c < 0x7F;
    if (!printable)
        refuse("settings.name", "at most 8 printable ASCII characters");
    // The servo pads its name with asterisks.
    std::string bytes = v.get<std::string>();
    bytes.resize(8, '*');
    for (std::size_t i = 0; i < 8; ++i)
        block[ParamOffset::ServoName + i] = static_cast<std::uint8_t>(bytes[i]);
}

void applyDate(const Json& v, ServoParams& block) {
    const std::optional<CalendarDate> date =
        v.is_string() ? parseIsoDate(v.get<std::string>()) : std::nullopt;
    if (!date || date->year < 2000 || date->year > 2255)
        refuse("settings.manufactured", "a date YYYY-MM-DD from 2000 to 2255");
    block[ParamOffset::MadeYear] = static_cast<std::uint8_t>(date->year - 2000);
    block[ParamOffset::MadeMonth] = static_cast<std::uint8_t>(date->month);
    block[ParamOffset::MadeDay] = static_cast<std::uint8_t>(date->day);
}

Texts jsonValues(const Setting& s) {
    return Texts(s.jsonValues, s.jsonValues + s.valueCount);
}

/// "a, b or c" (last: " or "), "a, b and c" (last: " and ").
std::string listed(const Texts& items, const std::string& last) {
    if (items.size() < 2)
        return joined(items, std::string());
    return joined(Texts(items.begin(), items.end() - 1), ", ") + last + items.back();
}

/// The setting a key at the top of a profile's "settings" names for a kind; null for none. The
/// overload levels' own keys are only theirs within a level.
const Setting* settingOfKey(int kind, const std::string& key) {
    for (const SettingId id : pageKindOfNumber(kind).settings) {
        const Setting& s = setting(id);
        if (s.control != Control::SpinEdit && key == s.jsonKey)
            return &s;
    }
    return nullptr;
}

void applyPulseRange(const Json& v, const std::string& field, MainParams& p) {
    const std::string mode = PulseRangeKeys[0];
    const std::string lower = PulseRangeKeys[1];
    const std::string upper = PulseRangeKeys[2];
    if (!v.is_object())
        refuse(field, "an object with " + listed({mode, lower, upper}, " and "));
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
    const int chosen = choice(member(v, mode), field + '.' + mode, modes);
    const int lowerUs = whole(member(v, lower), field + '.' + lower, 0, 3000);
    const int upperUs = whole(member(v, upper), field + '.' + upper, 0, 3000);
    for (const PulseRangeChoice& c : pulseRangeChoices()) {
        if (modes[std::size_t(chosen)] == c.jsonMode && c.lowerUs == lowerUs &&
            c.upperUs == upperUs) {
            p.pulseMode = c.mode;
            if (c.mode == PulseMode::Standard)
                p.ppmRange = c.standard;
            return;
        }
    }
    refuse(field, listed(allowed, " or "));
}

void applyOverload(const Json& v, const std::string& field, const Json* was, MainParams& p) {
    const Setting& timeRow = setting(SettingId::OverloadTime);
    const Setting& pwmRow = setting(SettingId::OverloadPwm);
    const std::string timeKey = timeRow.jsonKey;
    const std::string pwmKey = pwmRow.jsonKey;
    const std::size_t count = p.overload.size();
    if (!v.is_array() || v.size() != count)
        refuse(field, "a list of " + std::to_string(count) + " levels");
    // Level by level and value by value: an edit of one leaves the others as their bytes
    // are, whatever the editor would make of them now. Without protection in the bytes
    // there is nothing to compare with, and every value is judged.
    for (std::size_t i = 0; i < count; ++i) {
        const std::string at = field + '[' + std::to_string(i) + ']';
        const Json& level = v[i];
        if (!level.is_object())
            refuse(at, "an object with " + listed({timeKey, pwmKey}, " and "));
        onlyFields(level, at, {timeKey, pwmKey}, "an overload level");
        const Json none = Json::object();
        const Json& old = was && was->is_array() && i < was->size() ? (*was)[i] : none;
        OverloadLevel& into = p.overload[i];
        const Json* time = member(level, timeKey);
        if (!same(time, member(old, timeKey)))
            into.timeSeconds =
                levelValue(time, at + '.' + timeKey, timeRow.range, overloadTimeBytes(),
                           overloadTimeFromByte, overloadTimeToByte);
        const Json* percent = member(level, pwmKey);
        if (!same(percent, member(old, pwmKey)))
            into.pwmPercent = levelValue(percent, at + '.' + pwmKey, pwmRow.range,
                                         overloadPwmBytes(), percentFromByte, overloadPwmToByte);
    }
}

/// Lays one changed setting of a kind-3 or kind-4 profile over the decoded settings. was: the
/// setting as the bytes hold it now (null when they hold none of that name); only what differs
/// from it is judged and laid over them.
void applySetting(int kind, const std::string& key, const Json& v, const Json* was,
                  ServoSettings& into) {
    const std::string field = "settings." + key;
    MainParams& p = into.main;
    SecondKindParams& second = into.secondKind;
    const ServoKind& shown = pageKindOfNumber(kind);
    const bool levels = std::find(shown.settings.begin(), shown.settings.end(),
                                  SettingId::OverloadProtection) != shown.settings.end();
    if (levels && key == OverloadLevelsKey) {
        applyOverload(v, field, was, p);
        return;
    }
    const Setting* s = settingOfKey(kind, key);
    if (!s)
        throw Refusal{field + ": is not a setting of a kind-" + std::to_string(kind) + " servo"};
    const int low = int(s->range.low);
    const int high = int(s->range.high);
    switch (s->id) {
    case SettingId::Angle:
        p.angle = whole(&v, field, low, high);
        break;
    case SettingId::Neutral:
        p.neutral = whole(&v, field, low, high);
        break;
    case SettingId::Damping:
        p.damping = whole(&v, field, low, high);
        break;
    case SettingId::PwmPower:
        p.pwm = pwmPosition(&v, field);
        break;
    case SettingId::SecondKindPwm:
        second.pwm = pwmPosition(&v, field);
        break;
    case SettingId::Sensitivity:
        p.sensitivity = choice(&v, field, jsonValues(*s));
        break;
    case SettingId::LostSignal:
        p.lostSignal = choice(&v, field, jsonValues(*s));
        break;
    case SettingId::SoftStart:
        p.softStart = flag(&v, field);
        break;
    case SettingId::Inversion:
        (shown.page == EditorPage::SecondKind ? second.inversion : p.inversion) = flag(&v, field);
        break;
    case SettingId::OverloadProtection:
        p.overloadProtection = flag(&v, field);
        break;
    case SettingId::PulseRange:
    case SettingId::NarrowBand:
    case SettingId::Ssr:
        applyPulseRange(v, field, p);
        break;
    case SettingId::Proptl:
        // The bar counts tenths of a second; a profile gives seconds.
        second.proptl = static_cast<int>(
            std::lround(number(&v, field, s->range.low / 10, s->range.high / 10) * 10));
        break;
    case SettingId::OverloadTime:
    case SettingId::OverloadPwm:
        break; // only within a level
    }
}

/// The 95 bytes from their 190 hex digits; nothing for anything else.
std::optional<ServoParams> rawBytes(const Json* v) {
    const std::string hex = v && v->is_string() ? v->get<std::string>() : std::string();
    if (hex.size() != 2 * ServoParams().size())
        return std::nullopt;
    const auto digit = [](char c) {
        return c >= '0' && c <= '9'   ? c - '0'
               : c >= 'a' && c <= 'f' ? c - 'a' + 10
               : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                      : -1;
    };
    ServoParams block{};
    for (std::size_t i = 0; i < block.size(); ++i) {
        const int high = digit(hex[2 * i]);
        const int low = digit(hex[2 * i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        block[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return block;
}

/// Where a document that is a bare value (a number, a text, true) begins, counted as the
/// program has always told it: one past its first byte, after a byte order mark and blanks. A
/// profile file has always had to open with a bracket, whatever follows.
std::optional<std::size_t> bareValueAt(const std::string& text) {
    std::size_t at = text.size() > 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (at < text.size() &&
           (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r'))
        ++at;
    if (at == text.size() || text[at] == '{' || text[at] == '[')
        return std::nullopt;
    return at + 1;
}

} // namespace

std::optional<ServoParams> importProfile(const std::string& json, std::string* error,
                                         int* kindOut) {
    if (const std::optional<std::size_t> at = bareValueAt(json)) {
        *error = "not JSON: illegal value at offset " + std::to_string(*at);
        return std::nullopt;
    }
    Json root;
    const JsonSyntaxError syntax = parseJsonText(json, root);
    if (syntax.failed || !root.is_object()) {
        *error = syntax.failed
                     ? "not JSON: " + syntax.reason + " at offset " + std::to_string(syntax.offset)
                     : "a profile is a JSON object";
        return std::nullopt;
    }
    try {
        // Another program's JSON, or a later form of this one, is not read as if it were ours.
        if (const Json* format = member(root, "format"); format && *format != Json(ProfileFormat))
            refuse("format", std::string("\"") + ProfileFormat + "\"");
        if (const Json* version = member(root, "version");
            version && *version != Json(ProfileVersion))
            refuse("version", std::to_string(ProfileVersion));
        for (const auto& item : root.items())
            if (std::none_of(std::begin(ProfileKeys), std::end(ProfileKeys),
                             [&item](const char* known) { return item.key() == known; }))
                throw Refusal{item.key() + ": is not a field of a profile"};
        const Json* kindField = member(root, "kind");
        const int kind = kindField ? whole(kindField, "kind", 3, 4) : 3;
        // Bytes a profile doesn't name come from the factory block.
        ServoParams block = factoryBlock(KindMain);
        if (const Json* raw = member(root, "raw")) {
            const std::optional<ServoParams> bytes = rawBytes(raw);
            if (!bytes)
                refuse("raw", "190 hex digits (the 95 bytes of the block)");
            block = *bytes;
        }
        const Json* settingsField = member(root, "settings");
        if (settingsField && !settingsField->is_object())
            refuse("settings", "an object");
        const Json settings = settingsField ? *settingsField : Json::object();

        // What the bytes say now; only what the profile changes is laid over them.
        const Json current = settingsJson(block, kind);
        ServoSettings edited = decodeSettings(block);
        bool changed = false;
        ServoParams identity = block;
        for (const auto& item : settings.items()) {
            const std::string& key = item.key();
            const Json& value = item.value();
            const bool unchanged = same(&value, member(current, key));
            // Name and date as exported stay as the bytes hold them, even bytes no profile
            // could spell; only a changed one is written.
            if (key == "name") {
                if (!unchanged)
                    applyName(value, identity);
                continue;
            }
            if (key == "manufactured") {
                if (!unchanged)
                    applyDate(value, identity);
                continue;
            }
            // A value as the bytes decode to it is theirs, whatever it is; a changed one must be
            // one the editor could set.
            if (unchanged)
                continue;
            applySetting(kind, key, value, member(current, key), edited);
            changed = true;
        }
        if (changed)
            encodeSettings(kindCode(kind), edited, block);
        for (std::size_t i = 0; i < 8; ++i)
            block[ParamOffset::ServoName + i] = identity[ParamOffset::ServoName + i];
        for (std::size_t offset :
             {ParamOffset::MadeYear, ParamOffset::MadeMonth, ParamOffset::MadeDay})
            block[offset] = identity[offset];
        if (kindOut)
            *kindOut = kind;
        return block;
    } catch (const Refusal& refusal) {
        *error = refusal.message;
        return std::nullopt;
    }
}

} // namespace servoprog
