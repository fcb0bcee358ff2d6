/*
 * Turns a servo parameter block into the lines shown to people, one caption per setting.
 * describeMainParams decodes the main settings and describeSecondKindParams the other kind's few.
 * Both start with the servo's name and manufacture lines, read from the block's identity bytes.
 */
#include "paramtext.h"

#include "identity.h"
#include "paramcodec.h"
#include "valuelabels.h"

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
    // Only Standard mode shows the stored ppmRange; the two special modes each have a fixed range
    // text instead.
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
    // Narrow Band and SANWA SSR both come from the one pulseMode, so at most one of them reads
    // "on".
    lines << onOff("Soft Start", p.softStart) << onOff("Inversion", p.inversion)
          << onOff("Narrow Band", p.pulseMode == PulseMode::NarrowBand)
          << onOff("SANWA SSR", p.pulseMode == PulseMode::SanwaSsr);
    // p.lostSignal picks its caption by position: 0 is Release, 1 Keep Position, 2 Go Neutral
    // Position.
    static const char* const lostSignal[] = {"Release", "Keep Position", "Go Neutral Position"};
    lines << QStringLiteral("Lose PPM Protection: ") + QLatin1String(lostSignal[p.lostSignal]);
    lines << onOff("Over Load Protection", p.overloadProtection);
    // Bytes 53 to 58 mean something only while protection is on.
    if (p.overloadProtection) {
        // Levels are numbered from 1, with one decimal each. A first level of 2.5 s at 80 % reads
        // "Level 1: 2.5 S, 80.0 %".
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
    // The second kind shows only identity, pwm, proptl and inversion, with no pulse mode or
    // protection lines.
    lines << pwmLabelText(p.pwm) << proptlLabelText(p.proptl) << onOff("Inversion", p.inversion);
    return lines;
}

} // namespace servoprog
