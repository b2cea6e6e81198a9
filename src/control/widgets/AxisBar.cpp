/*
 * Draws one axis value as a bar growing from the middle, with its number on top. SetValue stores
 * the clamped value and asks Qt for a repaint; paintEvent later draws from that stored value
 * alone.
 */
#include "control/widgets/AxisBar.h"

#include <QPainter>

#include <algorithm>

namespace zelk {

namespace {

constexpr int kTravel = 127;

} // namespace

AxisBar::AxisBar(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void AxisBar::SetValue(int value) {
    value = std::clamp(value, -kTravel, kTravel);
    // An unchanged value costs no repaint, however often the owner sets it.
    if (value == value_)
        return;
    value_ = value;
    update();
}

QSize AxisBar::sizeHint() const {
    return {100, fontMetrics().height() + 6};
}

void AxisBar::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.fillRect(area, palette().base());
    const double centre = area.center().x();
    // In an area 254 wide, -64 ends the bar 64 pixels left of the centre, so min and max below put
    // the two ends in order.
    const double end = centre + value_ * area.width() / (2.0 * kTravel);
    painter.fillRect(QRectF(QPointF(std::min(centre, end), area.top()),
                            QPointF(std::max(centre, end), area.bottom())),
                     palette().highlight());
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(area);
    painter.drawLine(QPointF(centre, area.top()), QPointF(centre, area.bottom()));
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(rect(), Qt::AlignCenter, QString::number(value_));
}

} // namespace zelk
