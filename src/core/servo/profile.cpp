#include "profile.h"

#include "factoryblock.h"
#include "isodate.h"
#include "jsonread.h"
#include "paramtext.h"
#include "presence.h"
#include "profileexport.h"
#include "profilesettings.h"
#include "servokinds.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iterator>

namespace servoprog {

namespace {

using Json = nlohmann::json;

/// Every key at the top of a profile.
constexpr const char* ProfileKeys[] = {"format", "version", "kind", "settings", "raw"};

void applyName(const Json& v, ServoParams& block) {
    bool printable = v.is_string() && v.get_ref<const std::string&>().size() <= 8;
    if (printable)
        for (char c : v.get_ref<const std::string&>())
            printable = printable && c >= 0x20 && c < 0x7F;
    if (!printable)
        refuseField("settings.name", "at most 8 printable ASCII characters");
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
        refuseField("settings.manufactured", "a date YYYY-MM-DD from 2000 to 2255");
    block[ParamOffset::MadeYear] = static_cast<std::uint8_t>(date->year - 2000);
    block[ParamOffset::MadeMonth] = static_cast<std::uint8_t>(date->month);
    block[ParamOffset::MadeDay] = static_cast<std::uint8_t>(date->day);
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
        if (const Json* format = jsonMember(root, "format");
            format && *format != Json(ProfileFormat))
            refuseField("format", std::string("\"") + ProfileFormat + "\"");
        if (const Json* version = jsonMember(root, "version");
            version && *version != Json(ProfileVersion))
            refuseField("version", std::to_string(ProfileVersion));
        for (const auto& item : root.items())
            if (std::none_of(std::begin(ProfileKeys), std::end(ProfileKeys),
                             [&item](const char* known) { return item.key() == known; }))
                throw ProfileRefusal{item.key() + ": is not a field of a profile"};
        const Json* kindField = jsonMember(root, "kind");
        const int kind = kindField ? wholeField(kindField, "kind", 3, 4) : 3;
        // Bytes a profile doesn't name come from the factory block.
        ServoParams block = factoryBlock(KindMain);
        if (const Json* raw = jsonMember(root, "raw")) {
            const std::optional<ServoParams> bytes = rawBytes(raw);
            if (!bytes)
                refuseField("raw", "190 hex digits (the 95 bytes of the block)");
            block = *bytes;
        }
        const Json* settingsField = jsonMember(root, "settings");
        if (settingsField && !settingsField->is_object())
            refuseField("settings", "an object");
        const Json settings = settingsField ? *settingsField : Json::object();

        // What the bytes say now; only what the profile changes is laid over them.
        const Json current = settingsJson(block, kind);
        ServoSettings edited = decodeSettings(block);
        bool changed = false;
        ServoParams identity = block;
        for (const auto& item : settings.items()) {
            const std::string& key = item.key();
            const Json& value = item.value();
            const bool unchanged = sameField(&value, jsonMember(current, key));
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
            applySettingJson(pageKindOfNumber(kind), key, value, jsonMember(current, key), edited);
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
    } catch (const ProfileRefusal& refusal) {
        *error = refusal.message;
        return std::nullopt;
    }
}

} // namespace servoprog
