#include "plausibility.h"

#include "identity.h"
#include "paramcodec.h"
#include "servokinds.h"
#include "textformat.h"

#include <functional>

namespace servoprog {

namespace {

std::string percentText(double percent) {
    return text::fixed(percent, 1) + " %";
}

/// The PWM bars' label rounding: the value written to one decimal.
std::string pwmText(int position) {
    return percentText(position * 100.0 / 255.0);
}

/// Two decimals: a byte just past the limit (10.506 s) must not read as the limit itself.
std::string secondsText(double seconds) {
    return text::fixed(seconds, 2) + " S";
}

std::string whole(int value) {
    return std::to_string(value);
}

std::string levelName(const Setting& s, std::size_t level) {
    std::string name = s.name;
    const std::size_t at = name.find("%1");
    if (at != std::string::npos)
        name.replace(at, 2, std::to_string(level + 1));
    return name;
}

/// A setting as stored (a bar position or a byte) and the stored values the editor's range
/// encodes to. Ranges that don't survive the conversion to a byte unchanged (29 % is byte 73,
/// which reads back as 28.6 %) are compared as bytes, so the editor's own limits pass.
struct Check {
    std::string setting;
    int value;
    int low;
    int high;
    std::function<std::string(int)> show;
};

/// What the editor's settings of the kind hold in the block, each with its range.
std::vector<Check> checks(const ServoKind& kind, const ServoParams& block) {
    const MainParams p = decodeMainParams(block);
    const SecondKindParams second = decodeSecondKindParams(block);
    const bool overloadOn = block[ParamOffset::ModeFlags] & ModeFlag::OverloadProtection;
    std::vector<Check> out;
    auto bar = [&out](SettingId id, int value, std::function<std::string(int)> show) {
        const Setting& s = setting(id);
        out.push_back({s.name, value, int(s.range.low), int(s.range.high), std::move(show)});
    };
    for (const SettingId id : kind.settings) {
        switch (id) {
        case SettingId::Angle:
            bar(id, p.angle, whole);
            break;
        case SettingId::Neutral:
            bar(id, p.neutral, whole);
            break;
        case SettingId::Damping:
            bar(id, p.damping, whole);
            break;
        case SettingId::PwmPower:
            bar(id, p.pwm, pwmText);
            break;
        case SettingId::SecondKindPwm:
            bar(id, second.pwm, pwmText);
            break;
        case SettingId::OverloadProtection: {
            // Bytes 53 to 58 mean something only while protection is on; told level by level.
            if (!overloadOn)
                break;
            const Setting& pwm = setting(SettingId::OverloadPwm);
            const Setting& time = setting(SettingId::OverloadTime);
            const SettingRange pwmBytes = overloadPwmBytes();
            const SettingRange timeBytes = overloadTimeBytes();
            for (std::size_t level = 0; level < pwm.where.count; ++level) {
                out.push_back({levelName(pwm, level), block[pwm.where.offsets[level]],
                               int(pwmBytes.low), int(pwmBytes.high), [](int byte) {
                                   return percentText(overloadPwmFromByte(std::uint8_t(byte)));
                               }});
                out.push_back({levelName(time, level), block[time.where.offsets[level]],
                               int(timeBytes.low), int(timeBytes.high), [](int byte) {
                                   return secondsText(overloadTimeFromByte(std::uint8_t(byte)));
                               }});
            }
            break;
        }
        default:
            break; // every value of the others is one the editor can show
        }
    }
    return out;
}

} // namespace

SettingRange overloadPwmBytes() {
    return {double(overloadPwmToByte(EditorRange::OverloadPercent.low)),
            double(overloadPwmToByte(EditorRange::OverloadPercent.high))};
}

SettingRange overloadTimeBytes() {
    return {double(overloadTimeToByte(EditorRange::OverloadSeconds.low)),
            double(overloadTimeToByte(EditorRange::OverloadSeconds.high))};
}

bool isCalendarDate(int year, int month, int day) {
    if (month < 1 || month > 12 || day < 1)
        return false;
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= days[month - 1] + (month == 2 && leap ? 1 : 0);
}

std::vector<Implausible> implausibleSettings(int kind, const ServoParams& block) {
    std::vector<Implausible> found;
    const ServoKind* known = kindByCode(kind);
    if (!known || known->page == EditorPage::None)
        return found;
    for (const Check& c : checks(*known, block))
        if (c.value < c.low || c.value > c.high)
            found.push_back({c.setting, c.show(c.value), c.show(c.low) + " to " + c.show(c.high)});
    // Every servo of either kind carries a real manufacture date; zeros there mean the block
    // never came from a servo.
    const int year = 2000 + block[ParamOffset::MadeYear];
    const int month = block[ParamOffset::MadeMonth];
    const int day = block[ParamOffset::MadeDay];
    if (!isCalendarDate(year, month, day))
        found.push_back({"Manufacture", ServoIdentity::madeText(block.data()), "a real date"});
    return found;
}

std::string implausibleText(const std::vector<Implausible>& settings) {
    std::string text;
    for (const Implausible& s : settings) {
        if (!text.empty())
            text += "; ";
        text += s.setting + " " + s.value + " (allowed: " + s.allowed + ")";
    }
    return text;
}

std::string describeImplausible(const std::vector<Implausible>& settings) {
    std::string text;
    for (const Implausible& s : settings) {
        if (!text.empty())
            text += "\n";
        text += s.setting + " is " + s.value + " (allowed: " + s.allowed + ")";
    }
    return text;
}

} // namespace servoprog
