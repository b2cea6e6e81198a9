#pragma once

#include "control/JoystickState.h"

#include <QWidget>

namespace zelk {

// Draws what an axis sends (up) for each value read (across), by its shape,
// with a dot where the axis reads now.
class AxisCurve : public QWidget {
    Q_OBJECT
public:
    explicit AxisCurve(QWidget* parent);

    void SetShape(const AxisShape& shape);
    void SetReading(std::int32_t value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AxisShape shape_;
    std::int32_t reading_ = 0;
};

} // namespace zelk
