#include "sensors/widgets/CCompassGauge.h"

#include "sensors/InstrumentGeometry.h"
#include "sensors/InstrumentReadings.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <array>
#include <cmath>

namespace zelk {
namespace {

double ScreenAspect() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return 1.0;
    // A pixel's height over its width is the horizontal density over the
    // vertical one.
    const double aspect = screen->logicalDotsPerInchX() / screen->logicalDotsPerInchY();
    return std::isfinite(aspect) && aspect > 0 ? aspect : 1.0;
}

struct CardLetter {
    QChar letter;
    double offset; // degrees clockwise from north
};
constexpr std::array<CardLetter, 4> kCard{{{u'N', 0}, {u'E', 90}, {u'S', 180}, {u'W', 270}}};

} // namespace

CCompassGauge::CCompassGauge(QWidget* parent)
    : Gauge(parent), aspect_(ScreenAspect()),
      topPicture_(LoadVehiclePicture(QStringLiteral("top"))) {}

void CCompassGauge::SetReadings(double heading, int jetLeftMarks, int jetRightMarks) {
    heading_ = heading;
    jetLeftMarks_ = jetLeftMarks;
    jetRightMarks_ = jetRightMarks;
    update();
}

void CCompassGauge::Draw(QPainter& painter, QSize size) const {
    BeginInstrument(painter, size);
    const QRect dial = instrument::DialBox(size, aspect_);
    // The box's right and bottom are outside it: the circle is as many
    // pixels across as the box is wide.
    painter.drawEllipse(QRectF(dial.x(), dial.y(), dial.width() - 1, dial.height() - 1));

    // Each letter is drawn at the top of the dial and turned into place about
    // the centre of the control; a positive angle turns clockwise on screen.
    const QRect letterBox = instrument::LetterBox(dial);
    painter.save();
    for (const CardLetter& card : kCard) {
        const double a = (card.offset - heading_) * 6.28 / 360;
        painter.setWorldTransform(QTransform(std::cos(a), std::sin(a), -std::sin(a), std::cos(a),
                                             size.width() * 0.5, size.height() * 0.5));
        painter.drawText(letterBox, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
                         QString(card.letter));
    }
    painter.restore();

    const QPoint at = instrument::TopViewOrigin(size);
    painter.drawImage(at, topPicture_);
    // The horizontal jets run along the sides, 3 pixels in from the left and
    // 4 from the right; their fans start 3 pixels inside the rear and 7
    // inside the front.
    const int lower = at.y() + instrument::kTopViewSize.height() - 3;
    const int upper = at.y() + 7;
    DrawJetMarks(painter, jetLeftMarks_, at.x() + 3, lower, upper);
    DrawJetMarks(painter, jetRightMarks_, at.x() + instrument::kTopViewSize.width() - 4, lower,
                 upper);
    painter.drawText(QRect(QPoint(0, 0), size), Qt::AlignRight | Qt::AlignTop | Qt::TextSingleLine,
                     HeadingText(heading_));
}

} // namespace zelk
