#include "dive/DiveSummary.h"

#include <algorithm>

namespace zelk::dive {

DiveSummary ReadDiveSummary(const QString& /*folder*/, const EventsRead& events) {
    DiveSummary summary;
    for (const DiveEvent& event : events.events) {
        if (!event.recordingFile.isEmpty() &&
            std::find(summary.recordings.begin(), summary.recordings.end(), event.recordingFile) ==
                summary.recordings.end())
            summary.recordings.push_back(event.recordingFile);
    }
    return summary;
}

} // namespace zelk::dive
