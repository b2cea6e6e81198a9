#pragma once

#include "sensors/widgets/Gauge.h"

namespace zelk {

// The depth display: the vehicle from the side with the fans of its two
// vertical jets, and the depth in metres at the top right.
class CDepthGauge : public Gauge {
    Q_OBJECT
public:
    explicit CDepthGauge(QWidget* parent = nullptr);

    double Depth() const { return depth_; }
    int JetAMarks() const { return jetAMarks_; }
    int JetBMarks() const { return jetBMarks_; }
    void SetReadings(double depthMetres, int jetAMarks, int jetBMarks);

protected:
    void Draw(QPainter& painter, QSize size) const override;

private:
    double depth_ = 0;
    int jetAMarks_ = 0;
    int jetBMarks_ = 0;
    QImage sidePicture_; // 60 x 35, transparent around the vehicle
};

} // namespace zelk
