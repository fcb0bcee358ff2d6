#include "plausibility.h"

#include "identity.h"
#include "paramcodec.h"
#include "presence.h"

#include <QCoreApplication>
#include <QDate>

#include <cmath>
#include <functional>

namespace servoprog {

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("plausibility", text);
}

QString percentText(double percent) {
    return QStringLiteral("%1 %").arg(percent, 0, 'f', 1);
}

/// The PWM bars' label rounding: the value written to one decimal.
QString pwmText(int position) {
    return percentText(position * 100.0 / 255.0);
}

/// Two decimals: a byte just past the limit (10.506 s) must not read as the limit itself.
QString secondsText(double seconds) {
    return QStringLiteral("%1 S").arg(seconds, 0, 'f', 2);
}

/// A setting as stored (a bar position or a byte) and the stored values the editor's range
/// encodes to. Ranges that don't survive the conversion to a byte unchanged (29 % is byte 73,
/// which reads back as 28.6 %) are compared as bytes, so the editor's own limits pass.
struct Row {
    int kind;
    QString setting;
    std::function<bool(const ServoParams&)> applies;
    std::function<int(const ServoParams&)> stored;
    int low;
    int high;
    std::function<QString(int)> show;
};

bool always(const ServoParams&) {
    return true;
}

bool overloadOn(const ServoParams& block) {
    return block[ParamOffset::ModeFlags] & ModeFlag::OverloadProtection;
}

QString whole(int value) {
    return QString::number(value);
}

const std::vector<Row>& rows() {
    static const std::vector<Row> table = [] {
        std::vector<Row> t;
        auto main = [](const ServoParams& b) { return decodeMainParams(b); };
        t.push_back({KindMain, QStringLiteral("Servo Angle"), always,
                     [main](const ServoParams& b) { return main(b).angle; },
                     int(EditorRange::Angle.low), int(EditorRange::Angle.high), whole});
        t.push_back({KindMain, QStringLiteral("Servo Neutral"), always,
                     [main](const ServoParams& b) { return main(b).neutral; },
                     int(EditorRange::Neutral.low), int(EditorRange::Neutral.high), whole});
        t.push_back({KindMain, QStringLiteral("Damping Factor"), always,
                     [main](const ServoParams& b) { return main(b).damping; },
                     int(EditorRange::Damping.low), int(EditorRange::Damping.high), whole});
        t.push_back({KindMain, QStringLiteral("PWM Power"), always,
                     [main](const ServoParams& b) { return main(b).pwm; },
                     int(EditorRange::PwmPosition.low), int(EditorRange::PwmPosition.high),
                     pwmText});
        const int pwmLow = int(overloadPwmBytes().low);
        const int pwmHigh = int(overloadPwmBytes().high);
        const int timeLow = int(overloadTimeBytes().low);
        const int timeHigh = int(overloadTimeBytes().high);
        for (std::size_t level = 0; level < 3; ++level) {
            const std::size_t pwmAt = ParamOffset::Level1Pwm + 2 * level;
            const std::size_t timeAt = ParamOffset::Level1Time + 2 * level;
            t.push_back(
                {KindMain, QStringLiteral("Level %1 PWM").arg(level + 1), overloadOn,
                 [pwmAt](const ServoParams& b) { return int(b[pwmAt]); }, pwmLow, pwmHigh,
                 [](int byte) { return percentText(overloadPwmFromByte(std::uint8_t(byte))); }});
            t.push_back(
                {KindMain, QStringLiteral("Level %1 time").arg(level + 1), overloadOn,
                 [timeAt](const ServoParams& b) { return int(b[timeAt]); }, timeLow, timeHigh,
                 [](int byte) { return secondsText(overloadTimeFromByte(std::uint8_t(byte))); }});
        }
        t.push_back({KindSecond, QStringLiteral("PWM Power"), always,
                     [](const ServoParams& b) { return decodeSecondKindParams(b).pwm; },
                     int(EditorRange::PwmPosition.low), int(EditorRange::PwmPosition.high),
                     pwmText});
        return t;
    }();
    return table;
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

QList<Implausible> implausibleSettings(int kind, const ServoParams& block) {
    QList<Implausible> found;
    if (kind != KindMain && kind != KindSecond)
        return found;
    for (const Row& row : rows()) {
        if (row.kind != kind || !row.applies(block))
            continue;
        const int value = row.stored(block);
        if (value < row.low || value > row.high)
            found.append({row.setting, row.show(value),
                          tr("%1 to %2").arg(row.show(row.low), row.show(row.high))});
    }
    // Every servo of either kind carries a real manufacture date; zeros there mean the block
    // never came from a servo.
    const int year = 2000 + block[ParamOffset::MadeYear];
    const int month = block[ParamOffset::MadeMonth];
    const int day = block[ParamOffset::MadeDay];
    if (!QDate(year, month, day).isValid())
        found.append({QStringLiteral("Manufacture"), ServoIdentity::madeText(block.data()),
                      tr("a real date")});
    return found;
}

QString implausibleText(const QList<Implausible>& settings) {
    QStringList parts;
    for (const Implausible& s : settings)
        parts << tr("%1 %2 (allowed: %3)").arg(s.setting, s.value, s.allowed);
    return parts.join(QStringLiteral("; "));
}

QString describeImplausible(const QList<Implausible>& settings) {
    QStringList lines;
    for (const Implausible& s : settings)
        lines << tr("%1 is %2 (allowed: %3)").arg(s.setting, s.value, s.allowed);
    return lines.join(QLatin1Char('\n'));
}

} // namespace servoprog
