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
    // In device pixels: on a scaled screen (150 %) a frame of the window's
    // units would fall between pixels and show ragged edges.
    const qreal scale = painter.device()->devicePixelRatioF();
    painter.save();
    painter.setWorldTransform(QTransform::fromScale(1 / scale, 1 / scale), true);
    const QSize pixels = size * scale;
    const int w = pixels.width();
    const int h = pixels.height();
    // Limited before the conversion, so that no value can overflow it.
    const int fill = static_cast<int>(std::clamp(w * light_ * 0.01, 0.0, double(std::max(w, 0))));
    painter.fillRect(0, 0, fill, h, QColor(255, 255, 0));
    painter.fillRect(fill, 0, w - fill, h, Face());
    // Whole pixels, never thicker than one of the window's units.
    const int frame = std::max(1, static_cast<int>(scale));
    for (const QRect edge : {QRect(0, 0, w, frame), QRect(0, h - frame, w, frame),
                             QRect(0, 0, frame, h), QRect(w - frame, 0, frame, h)})
        painter.fillRect(edge, kInstrumentInk);
    painter.restore();
}

void CLightGauge::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    DrawInstrument(painter, size());
}

} // namespace zelk
