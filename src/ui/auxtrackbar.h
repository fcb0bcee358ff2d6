#pragma once

#include <QWidget>

class QSlider;

namespace servoprog {

/// A horizontal track bar whose value is a float, as the vector scene's track bars hold it.
/// The slider underneath counts in hundredths, so a drag lands on two decimals while a value
/// set by code is kept exactly as given.
class AuxTrackBar : public QWidget {
    Q_OBJECT
public:
    explicit AuxTrackBar(QWidget* parent = nullptr);

    float value() const { return m_value; }
    float minimum() const { return m_minimum; }
    float maximum() const { return m_maximum; }
    /// An empty or reversed range, or one that isn't finite, is ignored.
    void setRange(float minimum, float maximum);
    /// Clamped to the range; NaN is ignored. Emits valueChanged only on a real change.
    void setValue(float value);

    QSlider* slider() const { return m_slider; }

signals:
    /// While the thumb is dragged as well as when it is released.
    void valueChanged(float value);

private:
    static constexpr int StepsPerUnit = 100;
    void sliderMoved(int position);
    void placeSlider();

    QSlider* m_slider = nullptr;
    float m_minimum = 0;
    float m_maximum = 100;
    float m_value = 0;
};

} // namespace servoprog
