#include "sensors/widgets/CDepthGauge.h"

#include "sensors/InstrumentGeometry.h"
#include "sensors/InstrumentReadings.h"

#include <QPainter>

namespace zelk {

CDepthGauge::CDepthGauge(QWidget* parent)
    : Gauge(parent), sidePicture_(LoadVehiclePicture(QStringLiteral("side"))) {}

void CDepthGauge::SetReadings(double depthMetres, int jetAMarks, int jetBMarks) {
    depth_ = depthMetres;
    jetAMarks_ = jetAMarks;
    jetBMarks_ = jetBMarks;
    update();
}

void CDepthGauge::Draw(QPainter& painter, QSize size) const {
    BeginInstrument(painter, size);
    const QPoint at = instrument::SideViewOrigin(size);
    painter.drawImage(at, sidePicture_);
    // The vertical jets sit 5 and 35 pixels into the picture; their fans
    // start 5 pixels inside its bottom and top edges.
    const int lower = at.y() + instrument::kSideViewSize.height() - 5;
    const int upper = at.y() + 5;
    DrawJetMarks(painter, jetBMarks_, at.x() + 5, lower, upper);
    DrawJetMarks(painter, jetAMarks_, at.x() + 35, lower, upper);
    painter.drawText(QRect(QPoint(0, 0), size), Qt::AlignRight | Qt::AlignTop | Qt::TextSingleLine,
                     DepthText(depth_));
}

} // namespace zelk
