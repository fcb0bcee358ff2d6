#include "plausibility.h"

#include "paramcodec.h"
#include "presence.h"

#include <QDate>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace servoprog {

namespace {

QString percentOf255(int position) {
    return QString::number(position * 100.0 / 255.0, 'f', 1) + QStringLiteral(" %");
}

QString seconds(double value) {
    return QString::number(value, 'f', 2) + QStringLiteral(" s");
}

/// One setting: where the kinds it applies to read it, and the raw range the editor's control
/// can produce, with both shown in the control's unit.
struct Rule {
    const char* setting;
    bool main;
    bool second;
    /// Nothing when the setting means nothing in this block (overload levels while the
    /// protection is off).
    std::function<std::optional<int>(const ServoParams&)> read;
    int low;
    int high;
    std::function<QString(int)> show;
};

std::optional<int> displayedPwm(const ServoParams& b) {
    return decodeMainParams(b).pwm;
}

std::function<std::optional<int>(const ServoParams&)> overloadByte(std::size_t offset) {
    return [offset](const ServoParams& b) -> std::optional<int> {
        if (!(b[ParamOffset::ModeFlags] & ModeFlag::OverloadProtection))
            return std::nullopt;
        return b[offset];
    };
}

const std::vector<Rule>& rules() {
    // The ranges are those of the editor's controls; overload levels are judged by their
    // bytes, from the byte the least and the most the spin edits hold encode to.
    const int levelPwmLow = overloadPwmToByte(29);
    const int levelTimeHigh = overloadTimeToByte(10.5);
    const auto levelPwm = [](int v) { return percentOf255(v); };
    const auto levelTime = [](int v) { return seconds(overloadTimeFromByte(std::uint8_t(v))); };
    static const std::vector<Rule> table = {
        {"Servo Angle", true, false,
         [](const ServoParams& b) { return std::optional<int>(b[ParamOffset::Angle]); }, 1, 255,
         [](int v) { return QString::number(v); }},
        {"Servo Neutral", true, false,
         [](const ServoParams& b) { return std::optional<int>(b[ParamOffset::Neutral] - 128); },
         -127, 127, [](int v) { return QString::number(v); }},
        {"Damping Factor", true, false,
         [](const ServoParams& b) { return std::optional<int>(decodeMainParams(b).damping); }, 50,
         600, [](int v) { return QString::number(v); }},
        {"PWM Power", true, false, displayedPwm, 100, 255, percentOf255},
        {"PWM Power", false, true,
         [](const ServoParams& b) { return std::optional<int>(b[ParamOffset::Set1Pwm]); }, 100, 255,
         percentOf255},
        {"Level 1 PWM", true, false, overloadByte(ParamOffset::Level1Pwm), levelPwmLow, 255,
         levelPwm},
        {"Level 2 PWM", true, false, overloadByte(ParamOffset::Level2Pwm), levelPwmLow, 255,
         levelPwm},
        {"Level 3 PWM", true, false, overloadByte(ParamOffset::Level3Pwm), levelPwmLow, 255,
         levelPwm},
        {"Level 1 time", true, false, overloadByte(ParamOffset::Level1Time), 0, levelTimeHigh,
         levelTime},
        {"Level 2 time", true, false, overloadByte(ParamOffset::Level2Time), 0, levelTimeHigh,
         levelTime},
        {"Level 3 time", true, false, overloadByte(ParamOffset::Level3Time), 0, levelTimeHigh,
         levelTime},
    };
    return table;
}

} // namespace

QList<Implausible> implausibleSettings(int kind, const ServoParams& block) {
    QList<Implausible> found;
    if (kind != KindMain && kind != KindSecond)
        return found;
    for (const Rule& rule : rules()) {
        if (!(kind == KindMain ? rule.main : rule.second))
            continue;
        const std::optional<int> value = rule.read(block);
        if (!value || (*value >= rule.low && *value <= rule.high))
            continue;
        found.append({QString::fromLatin1(rule.setting), rule.show(*value),
                      rule.show(rule.low) + QStringLiteral(" to ") + rule.show(rule.high)});
    }
    // Both kinds carry the servo's manufacture date; a servo never leaves the factory without.
    const int year = 2000 + block[ParamOffset::MadeYear];
    const int month = block[ParamOffset::MadeMonth];
    const int day = block[ParamOffset::MadeDay];
    if (!QDate(year, month, day).isValid())
        found.append({QStringLiteral("Manufacture date"),
                      QStringLiteral("%1/%2/%3").arg(year).arg(month).arg(day),
                      QStringLiteral("a real date")});
    return found;
}

QString describeImplausible(const QList<Implausible>& settings) {
    QStringList lines;
    for (const Implausible& s : settings)
        lines << QStringLiteral("%1 is %2 (allowed: %3)").arg(s.setting, s.value, s.allowed);
    return lines.join(QLatin1Char('\n'));
}

} // namespace servoprog
