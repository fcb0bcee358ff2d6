#include "paramtext.h"

#include "identity.h"
#include "paramcodec.h"
#include "valuelabels.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace servoprog {

namespace {

QString onOff(const char* caption, bool on) {
    return QLatin1String(caption) + (on ? QLatin1String(": on") : QLatin1String(": off"));
}

QStringList identityLines(const ServoParams& block) {
    return {QStringLiteral("Servo Name: ") + ServoIdentity::name(block.data()),
            QStringLiteral("Manufacture: ") + ServoIdentity::madeText(block.data())};
}

} // namespace

QStringList describeMainParams(const ServoParams& block) {
    const MainParams p = decodeMainParams(block);
    QStringList lines = identityLines(block);
    lines << angleLabelText(p.angle) << neutralLabelText(p.neutral) << dampingLabelText(p.damping)
          << pwmLabelText(p.pwm) << sensitivityLabelText(p.sensitivity);
    switch (p.pulseMode) {
    case PulseMode::NarrowBand:
        lines << QLatin1String(NarrowBandRangeText);
        break;
    case PulseMode::SanwaSsr:
        lines << QLatin1String(SanwaSsrRangeText);
        break;
    case PulseMode::Standard:
        lines << ppmRangeLabelText(p.ppmRange);
        break;
    }
    lines << onOff("Soft Start", p.softStart) << onOff("Inversion", p.inversion)
          << onOff("Narrow Band", p.pulseMode == PulseMode::NarrowBand)
          << onOff("SANWA SSR", p.pulseMode == PulseMode::SanwaSsr);
    static const char* const lostSignal[] = {"Release", "Keep Position", "Go Neutral Position"};
    lines << QStringLiteral("Lose PPM Protection: ") + QLatin1String(lostSignal[p.lostSignal]);
    lines << onOff("Over Load Protection", p.overloadProtection);
    // Bytes 53 to 58 mean something only while protection is on.
    if (p.overloadProtection) {
        for (std::size_t i = 0; i < p.overload.size(); ++i)
            lines << QStringLiteral("Level %1: %2 S, %3 %")
                         .arg(i + 1)
                         .arg(p.overload[i].timeSeconds, 0, 'f', 1)
                         .arg(p.overload[i].pwmPercent, 0, 'f', 1);
    }
    return lines;
}

QStringList describeSecondKindParams(const ServoParams& block) {
    const SecondKindParams p = decodeSecondKindParams(block);
    QStringList lines = identityLines(block);
    lines << pwmLabelText(p.pwm) << proptlLabelText(p.proptl) << onOff("Inversion", p.inversion);
    return lines;
}

namespace {

double oneDecimal(double value) {
    return std::round(value * 10.0) / 10.0;
}

double pwmPercent(int position) {
    return oneDecimal(position * 100.0 / 255.0);
}

QString isoDate(const ServoParams& block) {
    return QStringLiteral("%1-%2-%3")
        .arg(block[ParamOffset::MadeYear] + 2000)
        .arg(block[ParamOffset::MadeMonth], 2, 10, QLatin1Char('0'))
        .arg(block[ParamOffset::MadeDay], 2, 10, QLatin1Char('0'));
}

QJsonObject pulseRange(const MainParams& p) {
    static const int standard[3][2] = {{500, 2500}, {900, 2100}, {1100, 1900}};
    switch (p.pulseMode) {
    case PulseMode::NarrowBand:
        return {{QStringLiteral("mode"), QStringLiteral("narrow-band")},
                {QStringLiteral("lowerUs"), 450},
                {QStringLiteral("upperUs"), 1050}};
    case PulseMode::SanwaSsr:
        return {{QStringLiteral("mode"), QStringLiteral("ssr")},
                {QStringLiteral("lowerUs"), 130},
                {QStringLiteral("upperUs"), 470}};
    case PulseMode::Standard:
        break;
    }
    const int range = std::clamp(p.ppmRange, 0, 2);
    return {{QStringLiteral("mode"), QStringLiteral("standard")},
            {QStringLiteral("lowerUs"), standard[range][0]},
            {QStringLiteral("upperUs"), standard[range][1]}};
}

} // namespace

QJsonObject settingsJson(const ServoParams& block, int kind) {
    QJsonObject o;
    o.insert(QStringLiteral("name"), ServoIdentity::name(block.data()).trimmed());
    o.insert(QStringLiteral("manufactured"), isoDate(block));
    if (kind == 4) {
        const SecondKindParams p = decodeSecondKindParams(block);
        o.insert(QStringLiteral("pwmPercent"), pwmPercent(p.pwm));
        o.insert(QStringLiteral("proptlSeconds"), oneDecimal(p.proptl / 10.0));
        o.insert(QStringLiteral("inversion"), p.inversion);
        return o;
    }
    const MainParams p = decodeMainParams(block);
    static const char* const sensitivity[] = {"ultra-high", "high", "medium", "low"};
    static const char* const lostSignal[] = {"release", "keep-position", "go-neutral"};
    o.insert(QStringLiteral("angle"), p.angle);
    o.insert(QStringLiteral("neutral"), p.neutral);
    o.insert(QStringLiteral("damping"), p.damping);
    o.insert(QStringLiteral("pwmPercent"), pwmPercent(p.pwm));
    o.insert(QStringLiteral("sensitivity"),
             QLatin1String(sensitivity[std::clamp(p.sensitivity, 0, 3)]));
    o.insert(QStringLiteral("pulseRange"), pulseRange(p));
    o.insert(QStringLiteral("softStart"), p.softStart);
    o.insert(QStringLiteral("inversion"), p.inversion);
    o.insert(QStringLiteral("lostSignal"),
             QLatin1String(lostSignal[std::clamp(p.lostSignal, 0, 2)]));
    o.insert(QStringLiteral("overloadProtection"), p.overloadProtection);
    // Bytes 53 to 58 mean something only while protection is on.
    if (p.overloadProtection) {
        QJsonArray levels;
        for (const OverloadLevel& level : p.overload)
            levels.append(
                QJsonObject{{QStringLiteral("timeSeconds"), oneDecimal(level.timeSeconds)},
                            {QStringLiteral("pwmPercent"), oneDecimal(level.pwmPercent)}});
        o.insert(QStringLiteral("overload"), levels);
    }
    return o;
}

} // namespace servoprog
