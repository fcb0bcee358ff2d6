/*
 * Keeps a float value within a float range and shows it on a QSlider that counts in hundredths.
 * Code sets the value through setValue or setRange, which clamp it and re-place the slider with
 * the slider's signals blocked. User drags come back through sliderMoved, which reads slider
 * positions as hundredths. Both paths emit valueChanged only when the stored value really changes.
 */
#include "auxtrackbar.h"

#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QSlider>

#include <algorithm>
#include <cmath>

namespace servoprog {

namespace {

// Rounds to the nearest step, with halves going away from zero: 0.125 at 100 per unit gives 13.
int steps(float value, int perUnit) {
    return static_cast<int>(std::lround(double(value) * perUnit));
}

} // namespace

AuxTrackBar::AuxTrackBar(QWidget* parent) : QWidget(parent) {
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setTracking(true);
    m_slider->setFocusPolicy(Qt::NoFocus);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_slider);
    placeSlider();
    connect(m_slider, &QSlider::valueChanged, this, &AuxTrackBar::sliderMoved);
}

void AuxTrackBar::setRange(float minimum, float maximum) {
    if (!std::isfinite(minimum) || !std::isfinite(maximum) || !(minimum < maximum))
        return;
    m_minimum = minimum;
    m_maximum = maximum;
    placeSlider();
    setValue(m_value);
}

void AuxTrackBar::setValue(float value) {
    if (std::isnan(value))
        return;
    value = std::clamp(value, m_minimum, m_maximum);
    if (value == m_value)
        return;
    m_value = value;
    placeSlider();
    emit valueChanged(m_value);
}

void AuxTrackBar::placeSlider() {
    // The slider only mirrors m_value here; its own change signal is for the user's moves.
    const QSignalBlocker block(m_slider);
    m_slider->setRange(steps(m_minimum, StepsPerUnit), steps(m_maximum, StepsPerUnit));
    m_slider->setPageStep(std::max(1, m_slider->maximum() - m_slider->minimum()) / 10);
    m_slider->setValue(steps(m_value, StepsPerUnit));
}

void AuxTrackBar::sliderMoved(int position) {
    // Clamped because a rounded range end can lie outside the range: a minimum of 0.004 puts the
    // slider's bottom at 0, which reads back as 0 and is clamped up to 0.004.
    const float value = std::clamp(float(position) / StepsPerUnit, m_minimum, m_maximum);
    if (value == m_value)
        return;
    m_value = value;
    emit valueChanged(m_value);
}

} // namespace servoprog
