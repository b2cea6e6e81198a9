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
    // The frame lies on the outermost pixels of the control, whole pixels
    // thick (never thicker than one of the window's units): on a scaled
    // screen (150 %) a 1-unit pen would fall between pixels, and its right and
    // bottom edges outside the control.
    const qreal scale = painter.device()->devicePixelRatioF();
    const qreal frame = std::max(1, static_cast<int>(scale)) / scale;
    for (const QRectF edge : {QRectF(0, 0, w, frame), QRectF(0, h - frame, w, frame),
                              QRectF(0, 0, frame, h), QRectF(w - frame, 0, frame, h)})
        painter.fillRect(edge, kInstrumentInk);
}

void CLightGauge::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    DrawInstrument(painter, size());
}

} // namespace zelk
