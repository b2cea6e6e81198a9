#pragma once

#include <QImage>
#include <QWidget>

namespace zelk {

// Base of the three instruments of the sensors window. An instrument takes
// no input and paints its whole area itself; Render shows what it would
// paint at any size, which is also how the compass and depth instruments
// paint: off-screen, then copied in one piece so they do not flicker at the
// record rate. A disabled instrument shows stale readings: they stay
// visible, greyed.
class Gauge : public QWidget {
    Q_OBJECT
public:
    explicit Gauge(QWidget* parent = nullptr);

    // The instrument with its current values, as a control of this size.
    QImage Render(QSize size, qreal devicePixelRatio = 1.0) const;

protected:
    virtual void Draw(QPainter& painter, QSize size) const = 0;
    // Draw, greyed while the instrument is disabled.
    void DrawInstrument(QPainter& painter, QSize size) const;

    // The background of every instrument, the dial's fill and what shows
    // around the vehicle pictures: the dialog's face colour where the ink
    // keeps its contrast on it, a light face of the instruments' own on a
    // dark palette.
    QColor Face() const;
    // Fills the whole area with the face colour and selects the face brush.
    void BeginInstrument(QPainter& painter, QSize size) const;

    void paintEvent(QPaintEvent* event) override;
};

// The texts, the dial and the light bar's frame.
constexpr QColor kInstrumentInk{0, 0, 0};
// The jet marks.
constexpr QColor kJetColour{0, 0, 255};

// One of the vehicle pictures of the resources, with transparent pixels
// around the vehicle.
QImage LoadVehiclePicture(const QString& name);

// The fan of a jet: see instrument::JetArcs. Draws with the jet pen.
void DrawJetMarks(QPainter& painter, int marks, int cx, int lowerBase, int upperBase);

} // namespace zelk
