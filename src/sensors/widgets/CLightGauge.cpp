#include "sensors/widgets/CLightGauge.h"

#include <QPainter>

#include <algorithm>

namespace zelk {

CLightGauge::CLightGauge(QWidget* parent) : Gauge(parent) {}

void CLightGauge::SetLight(double percent) {
    light_ = percent;
    update();
}

void CLightGauge::Draw(QPainter& painter, QSize size) const {
    const int w = size.width();
    const int h = size.height();
    // Limited before the conversion, so that no value can overflow it.
    const int fill = static_cast<int>(std::clamp(w * light_ * 0.01, 0.0, double(std::max(w, 0))));
    painter.fillRect(0, 0, fill, h, QColor(255, 255, 0));
    painter.fillRect(fill, 0, w - fill, h, Face());
    painter.setPen(QPen(kInstrumentInk, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(0, 0, w - 1, h - 1);
}

void CLightGauge::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    DrawInstrument(painter, size());
}

} // namespace zelk
