#pragma once

#include "sensors/SensorRecord.h"

#include <QString>

namespace zelk {

// What the three instruments show for one record. Values outside any
// expected range go through the same formulas; nothing is clamped here.
struct InstrumentReadings {
    double lightPercent = 0; // 100 * sqrt(light / 255): 0 -> 0, 64 -> 50.1, 255 -> 100
    double depthMetres = 0;
    int jetAMarks = 0; // side view; a magnitude of 252 gives five arcs
    int jetBMarks = 0;
    double heading = 0;   // degrees
    int jetLeftMarks = 0; // top view; a magnitude of 250 gives five arcs
    int jetRightMarks = 0;

    static InstrumentReadings From(const SensorRecord& record);
};

// The texts in the top right corner of the depth and compass instruments:
// four and three significant digits ("12.5m", "1235m", "-90°").
QString DepthText(double metres);
QString HeadingText(double degrees);

} // namespace zelk
