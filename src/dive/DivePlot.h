#pragma once

// The depth of a whole dive over its time, as its report shows it: the
// profile filled from the surface down, a depth scale in metres, the local
// time along the bottom, the deepest point marked and named, and each event
// as a numbered line at its time (with a dot at its depth when it was read).

#include "replay/DepthProfile.h"

#include <QImage>
#include <QSize>

#include <cstdint>
#include <optional>
#include <vector>

namespace zelk::dive {

// Times here are local, as milliseconds of a day count (see
// TelemetryTable::Row::localMs).
struct PlotEvent {
    int number = 0;
    std::int64_t localMs = 0;
    std::optional<int> depthDm;
};

QImage DrawDepthPlot(const DepthProfile& profile, const std::vector<PlotEvent>& events, QSize size);

// The clock time of a local time count: "14:03:59".
QString ClockText(std::int64_t localMs);

} // namespace zelk::dive
