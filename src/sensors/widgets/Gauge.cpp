#include "sensors/widgets/Gauge.h"

#include "common/widgets/Contrast.h"
#include "sensors/InstrumentGeometry.h"

#include <QPainter>

// The pictures live in a static library, whose resources must be registered
// by hand; Q_INIT_RESOURCE cannot be used inside a namespace.
static bool RegisterSensorResources() {
    Q_INIT_RESOURCE(sensors);
    return true;
}

namespace zelk {

Gauge::Gauge(QWidget* parent) : QWidget(parent) {}

QImage Gauge::Render(QSize size, qreal devicePixelRatio) const {
    // The image has device pixels, 150 x 120 for a size of 100 x 80 at ratio 1.5, while Draw keeps
    // to logical units. Its pixels start uninitialised, so Draw must cover the whole area.
    QImage image(size * devicePixelRatio, QImage::Format_RGB32);
    image.setDevicePixelRatio(devicePixelRatio);
    QPainter painter(&image);
    painter.setFont(font());
    DrawInstrument(painter, size);
    return image;
}

void Gauge::DrawInstrument(QPainter& painter, QSize size) const {
    Draw(painter, size);
    if (isEnabled())
        return;
    // At alpha 160 of 255 the face colour makes up about 63% of each pixel, leaving the readings
    // faintly visible.
    QColor veil = Face();
    veil.setAlpha(160);
    painter.fillRect(QRect(QPoint(0, 0), size), veil);
}

QColor Gauge::Face() const {
    const QColor window = palette().color(QPalette::Window);
    // The ink and the vehicle pictures are fixed colours, made for a light
    // face: a window too dark for them (a dark theme) gets the classic face.
    const bool keepsContrast = ContrastRatio(window, kInstrumentInk) >= kTextContrast &&
                               ContrastRatio(window, kJetColour) >= kLineContrast;
    return keepsContrast ? window : QColor(240, 240, 240);
}

void Gauge::BeginInstrument(QPainter& painter, QSize size) const {
    painter.fillRect(QRect(QPoint(0, 0), size), Face());
    painter.setBrush(Face());
    painter.setPen(QPen(kInstrumentInk, 1));
}

void Gauge::paintEvent(QPaintEvent* /*event*/) {
    QPainter(this).drawImage(0, 0, Render(size(), devicePixelRatioF()));
}

QImage LoadVehiclePicture(const QString& name) {
    // The static's initialiser registers the resources once, before the first path lookup needs
    // them.
    static const bool registered = RegisterSensorResources();
    Q_UNUSED(registered);
    return QImage(QStringLiteral(":/vehicle/%1.png").arg(name))
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void DrawJetMarks(QPainter& painter, int marks, int cx, int lowerBase, int upperBase) {
    painter.save();
    painter.setPen(QPen(kJetColour, 1));
    painter.setBrush(Qt::NoBrush);
    for (const instrument::JetArc& arc : instrument::JetArcs(marks, cx, lowerBase, upperBase)) {
        const int r = arc.radius;
        // Angles in sixteenths of a degree, counter-clockwise from three
        // o'clock: the lower quarter spans 225..315, the upper 45..135.
        const int start = (arc.opensDown ? 225 : 45) * 16;
        painter.drawArc(QRect(arc.centre.x() - r, arc.centre.y() - r, 2 * r, 2 * r), start,
                        90 * 16);
    }
    painter.restore();
}

} // namespace zelk
