#include "sensors/InstrumentReadings.h"

#include "common/NumberText.h"

#include <cmath>

namespace zelk {

InstrumentReadings InstrumentReadings::From(const SensorRecord& record) {
    InstrumentReadings readings;
    readings.lightPercent = 100.0 * std::sqrt(record.light / 255.0);
    // Integer divisions truncate toward zero, so 251 still gives four arcs
    // and -252 five arcs the other way.
    readings.jetAMarks = (5 * record.jetA) / 252;
    readings.jetBMarks = (5 * record.jetB) / 252;
    readings.depthMetres = record.depth * 0.1;
    readings.jetLeftMarks = record.jetLeft / 50;
    readings.jetRightMarks = record.jetRight / 50;
    readings.heading = record.heading;
    return readings;
}

QString DepthText(double metres) {
    return FormatG(metres, 4) + QLatin1Char('m');
}

QString HeadingText(double degrees) {
    return FormatG(degrees, 3) + QChar(0x00B0);
}

} // namespace zelk
