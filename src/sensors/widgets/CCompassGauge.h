#pragma once

#include "sensors/widgets/Gauge.h"

namespace zelk {

// The compass: a card whose letters turn against the heading around a fixed
// top view of the vehicle (always pointing up) with the fans of its two
// horizontal jets, and the heading in degrees at the top right.
class CCompassGauge : public Gauge {
    Q_OBJECT
public:
    explicit CCompassGauge(QWidget* parent = nullptr);

    double Heading() const { return heading_; }
    int JetLeftMarks() const { return jetLeftMarks_; }
    int JetRightMarks() const { return jetRightMarks_; }
    void SetReadings(double heading, int jetLeftMarks, int jetRightMarks);

    // Pixel height over pixel width of the screen, read once at construction;
    // the dial is a circle on the screen, not in pixels.
    double Aspect() const { return aspect_; }

protected:
    void Draw(QPainter& painter, QSize size) const override;

private:
    double heading_ = 0;
    int jetLeftMarks_ = 0;
    int jetRightMarks_ = 0;
    double aspect_ = 1.0;
    QImage topPicture_; // 21 x 40, transparent around the vehicle
};

} // namespace zelk
