#pragma once

// What a dive's report tells of the dive beyond its two tables: the vehicle
// it was made with and its times (kDiveInfoFile), and the recordings and
// snapshots saved during it (kMediaFile).

#include "dive/DiveEvents.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace zelk::dive {

struct DiveSummary {
    // "Digital ZELK" or "Digital Helm", and its address; empty when the
    // folder does not say.
    QString vehicleKind;
    QString vehicleAddress;
    // The login and the disconnection; none when the folder does not say.
    std::optional<QDateTime> start;
    std::optional<QDateTime> end;
    struct Recording {
        QString file; // as saved: a path, or a name beside the dive's folder
        std::optional<std::int64_t> lengthMs; // as the log measured it
        friend bool operator==(const Recording&, const Recording&) = default;
    };
    std::vector<Recording> recordings;
    std::vector<QString> snapshots; // as saved
    // Lines of the two files that did not read.
    std::int64_t skippedInfoLines = 0;
    std::int64_t skippedMediaLines = 0;
};

// What the dive's folder tells: the recordings and snapshots of its media
// table in the order they were made, then any other recording its events
// name, in the order they are first named.
DiveSummary ReadDiveSummary(const QString& folder, const EventsRead& events);

} // namespace zelk::dive
