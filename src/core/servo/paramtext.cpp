#include "paramtext.h"

#include "identity.h"
#include "paramcodec.h"
#include "servokinds.h"
#include "settingstable.h"
#include "settingvalues.h"

#include <algorithm>
#include <cmath>

namespace servoprog {

namespace {

/// One line per setting of the kind, in the page's order.
std::vector<std::string> describe(const ServoParams& block, int code) {
    std::vector<std::string> lines;
    for (const SettingLine& line : settingLines(*kindByCode(code), block))
        lines.push_back(line.line());
    return lines;
}

double oneDecimal(double value) {
    return std::round(value * 10.0) / 10.0;
}

double pwmPercent(int position) {
    return oneDecimal(position * 100.0 / 255.0);
}

std::string twoDigits(int value) {
    return (value < 10 ? "0" : "") + std::to_string(value);
}

std::string isoDate(const ServoParams& block) {
    return std::to_string(block[ParamOffset::MadeYear] + 2000) + "-" +
           twoDigits(block[ParamOffset::MadeMonth]) + "-" + twoDigits(block[ParamOffset::MadeDay]);
}

nlohmann::json pulseRange(const MainParams& p) {
    const PulseRangeChoice& range = pulseRangeChoice(p.pulseMode, std::clamp(p.ppmRange, 0, 2));
    return {{PulseRangeKeys[0], range.jsonMode},
            {PulseRangeKeys[1], range.lowerUs},
            {PulseRangeKeys[2], range.upperUs}};
}

std::string jsonChoice(SettingId id, int index) {
    const Setting& s = setting(id);
    return s.jsonValues[std::clamp(index, 0, int(s.valueCount) - 1)];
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
    const ServoKind& shown = pageKindOfNumber(kind);
    const MainParams p = decodeMainParams(block);
    const SecondKindParams second = decodeSecondKindParams(block);
    for (const SettingId id : shown.settings) {
        const char* key = setting(id).jsonKey;
        switch (id) {
        case SettingId::Angle:
            o[key] = p.angle;
            break;
        case SettingId::Neutral:
            o[key] = p.neutral;
            break;
        case SettingId::Damping:
            o[key] = p.damping;
            break;
        case SettingId::PwmPower:
            o[key] = pwmPercent(p.pwm);
            break;
        case SettingId::Sensitivity:
            o[key] = jsonChoice(id, p.sensitivity);
            break;
        case SettingId::PulseRange:
            o[key] = pulseRange(p);
            break;
        case SettingId::SoftStart:
            o[key] = p.softStart;
            break;
        case SettingId::Inversion:
            o[key] = shown.code == KindSecond ? second.inversion : p.inversion;
            break;
        case SettingId::NarrowBand:
        case SettingId::Ssr:
            break; // part of the pulse range
        case SettingId::LostSignal:
            o[key] = jsonChoice(id, p.lostSignal);
            break;
        case SettingId::OverloadProtection:
            o[key] = p.overloadProtection;
            // Bytes 53 to 58 mean something only while protection is on.
            if (p.overloadProtection) {
                nlohmann::json levels = nlohmann::json::array();
                for (const OverloadLevel& level : p.overload)
                    levels.push_back(
                        {{setting(SettingId::OverloadTime).jsonKey, oneDecimal(level.timeSeconds)},
                         {setting(SettingId::OverloadPwm).jsonKey, oneDecimal(level.pwmPercent)}});
                o[OverloadLevelsKey] = levels;
            }
            break;
        case SettingId::OverloadTime:
        case SettingId::OverloadPwm:
            break; // within "overload", with the protection
        case SettingId::SecondKindPwm:
            o[key] = pwmPercent(second.pwm);
            break;
        case SettingId::Proptl:
            o[key] = oneDecimal(second.proptl / 10.0);
            break;
        }
    }
    return o;
}

} // namespace servoprog
