#include "valuelabels.h"

namespace servoprog {

QString angleLabelText(int position) {
    return QStringLiteral("Servo Angle: ") + QString::number(position);
}

QString neutralLabelText(int position) {
    return QStringLiteral("Servo Neutral: ") + QString::number(position);
}

QString dampingLabelText(int position) {
    return QStringLiteral("Damping Factor: ") + QString::number(position);
}

QString pwmLabelText(int position) {
    // Formed as position * 100 * (1/255) in extended precision; no position lands on a
    // rounding tie at one decimal, so narrowing to double for formatting changes no text.
    const long double percent = static_cast<long double>(position) * 100.0L * (1.0L / 255.0L);
    // QString::number always writes '.', whatever the user's locale.
    return QStringLiteral("PWM Power: ") + QString::number(static_cast<double>(percent), 'f', 1) +
           QStringLiteral(" %");
}

QString sensitivityLabelText(int position) {
    static const char* const names[] = {"Ultra High", "High", "Midium", "Low"};
    const QString name = position >= 0 && position <= 3 ? QString::fromLatin1(names[position])
                                                        : QString::number(position);
    return QStringLiteral("Sensitivity: ") + name;
}

QString ppmRangeLabelText(int position) {
    static const char* const ranges[] = {"500~2500 us", "900~2100 us", "1100~1900 us"};
    const QString range = position >= 0 && position <= 2 ? QString::fromLatin1(ranges[position])
                                                         : QString::number(position);
    return QStringLiteral("PPM Range: ") + range;
}

QString proptlLabelText(int position) {
    return QStringLiteral("ProPTL: ") + QString::number(position * 0.1, 'f', 1) +
           QStringLiteral(" s");
}

} // namespace servoprog
