#pragma once

#include "sensors/widgets/Gauge.h"

namespace zelk {

// The light bar: a yellow bar from the left, as long as the light level in
// percent of the width, framed in the instruments' ink.
class CLightGauge : public Gauge {
    Q_OBJECT
public:
    explicit CLightGauge(QWidget* parent = nullptr);

    double Light() const { return light_; }
    void SetLight(double percent);

protected:
    void Draw(QPainter& painter, QSize size) const override;
    // Cheap enough to draw straight onto the window.
    void paintEvent(QPaintEvent* event) override;

private:
    double light_ = 0; // percent
};

} // namespace zelk
