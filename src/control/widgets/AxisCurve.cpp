/*
 * Draws an axis's response curve in a small fixed square. The setters keep the shape and the
 * clamped reading and ask for a repaint; paintEvent puts both the curve and the dot through the
 * same mapping, so the dot always sits on the curve.
 */
#include "control/widgets/AxisCurve.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace zelk {

namespace {

constexpr int kTravel = 127;

} // namespace

AxisCurve::AxisCurve(QWidget* parent) : QWidget(parent) {
    setFixedSize(56, 56);
}

void AxisCurve::SetShape(const AxisShape& shape) {
    shape_ = shape;
    update();
}

void AxisCurve::SetReading(std::int32_t value) {
    reading_ = std::clamp(value, -kTravel, kTravel);
    update();
}

void AxisCurve::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(rect()).adjusted(2, 2, -2, -2);
    // The area is 52 wide with its centre at 28, so input 127 lands at x = 54 and -127 at x = 2.
    // The output is subtracted because Qt's y grows downwards.
    const auto point = [&](std::int32_t in) {
        const double out = std::clamp(ShapeAxis(in, shape_), -kTravel, kTravel);
        return QPointF(area.center().x() + in * area.width() / (2.0 * kTravel),
                       area.center().y() - out * area.height() / (2.0 * kTravel));
    };
    painter.fillRect(rect(), palette().base());
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(area);
    painter.drawLine(QPointF(area.left(), area.center().y()),
                     QPointF(area.right(), area.center().y()));
    painter.drawLine(QPointF(area.center().x(), area.top()),
                     QPointF(area.center().x(), area.bottom()));
    QPainterPath curve(point(-kTravel));
    for (std::int32_t in = -kTravel + 1; in <= kTravel; ++in)
        curve.lineTo(point(in));
    painter.setPen(QPen(palette().color(QPalette::Text), 1.5));
    painter.drawPath(curve);
    // Set only after the curve is drawn, since drawPath would fill the path with this brush.
    painter.setBrush(palette().color(QPalette::Highlight));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(point(reading_), 3.0, 3.0);
}

} // namespace zelk
