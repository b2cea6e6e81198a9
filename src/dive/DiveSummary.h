#pragma once

// What a dive's report tells of the dive beyond its two tables: the vehicle
// it was made with, and the recordings and snapshots saved during it.

#include "dive/DiveEvents.h"

#include <QString>

#include <vector>

namespace zelk::dive {

struct DiveSummary {
    // "Digital ZELK" or "Digital Helm", and its address; empty when the
    // folder does not say.
    QString vehicleKind;
    QString vehicleAddress;
    // As saved: paths, or names beside the dive's folder.
    std::vector<QString> recordings;
    std::vector<QString> snapshots;
};

// What the dive's folder tells: the recordings its events name, in the order
// they are first named.
DiveSummary ReadDiveSummary(const QString& folder, const EventsRead& events);

} // namespace zelk::dive
