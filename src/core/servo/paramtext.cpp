/*
 * Turns a parameter block into the lines and the JSON object that describe it for a servo kind.
 * The lines come from settingLines, and the JSON fields come from the decoded settings through
 * addSettingsJson.
 */
#include "paramtext.h"

#include "identity.h"
#include "paramcodec.h"
#include "profilesettings.h"
#include "servokinds.h"
#include "settingvalues.h"

namespace servoprog {

namespace {

/// One line per setting of the kind, in the page's order.
std::vector<std::string> describe(const ServoParams& block, int code) {
    std::vector<std::string> lines;
    for (const SettingLine& line : settingLines(*kindByCode(code), block))
        lines.push_back(line.line());
    return lines;
}

std::string twoDigits(int value) {
    return (value < 10 ? "0" : "") + std::to_string(value);
}

std::string isoDate(const ServoParams& block) {
    // The year byte counts from 2000, so a year byte of 5 gives 2005. Month and day are padded to
    // two digits.
    return std::to_string(block[ParamOffset::MadeYear] + 2000) + "-" +
           twoDigits(block[ParamOffset::MadeMonth]) + "-" + twoDigits(block[ParamOffset::MadeDay]);
}

} // namespace

std::vector<std::string> describeMainParams(const ServoParams& block) {
    return describe(block, KindMain);
}

std::vector<std::string> describeSecondKindParams(const ServoParams& block) {
    return describe(block, KindSecond);
}

std::vector<std::string> describeParams(const ServoParams& block, int kindNumber) {
    return pageKindOfNumber(kindNumber).describe(block);
}

nlohmann::json settingsJson(const ServoParams& block, int kind) {
    nlohmann::json o = nlohmann::json::object();
    o["name"] = ServoIdentity::trimmedName(block.data());
    o["manufactured"] = isoDate(block);
    // Name and manufacture date are set first. The settings of both kinds are decoded, and
    // addSettingsJson adds those of the page kind.
    addSettingsJson(pageKindOfNumber(kind), decodeSettings(block), o);
    return o;
}

} // namespace servoprog
