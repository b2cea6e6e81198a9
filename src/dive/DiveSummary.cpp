/*
 * Merges three sources into one summary: the info file, the media table and the events already
 * read by the caller. Vehicle, times and skipped line counts are copied as read, while recordings
 * come first from the media table and then from the events.
 */
#include "dive/DiveSummary.h"

#include "dive/DiveFormat.h"
#include "dive/DiveInfo.h"
#include "dive/DiveMedia.h"

#include <QDir>

#include <algorithm>

namespace zelk::dive {

DiveSummary ReadDiveSummary(const QString& folder, const EventsRead& events) {
    DiveSummary summary;
    const DiveInfoRead info =
        DiveInfoFile::Read(QDir(folder).filePath(QLatin1String(kDiveInfoFile)));
    summary.vehicleKind = info.info.vehicleKind;
    summary.vehicleAddress = info.info.vehicleAddress;
    summary.start = info.info.start;
    summary.end = info.info.end;
    summary.skippedInfoLines = info.skippedLines;

    const MediaRead media = MediaTable::Read(QDir(folder).filePath(QLatin1String(kMediaFile)));
    summary.skippedMediaLines = media.skippedLines;
    for (const DiveMedia& item : media.media) {
        if (item.kind == DiveMedia::Kind::Snapshot)
            summary.snapshots.push_back(item.file);
        else
            summary.recordings.push_back({item.file, item.lengthMs});
    }
    // Each name is looked up among those already added, from either source: a table with A and B
    // and events naming B, C, C give A, B, C, with no length for C.
    for (const DiveEvent& event : events.events) {
        if (!event.recordingFile.isEmpty() &&
            std::none_of(summary.recordings.begin(), summary.recordings.end(),
                         [&](const DiveSummary::Recording& recording) {
                             return recording.file == event.recordingFile;
                         }))
            summary.recordings.push_back({event.recordingFile, std::nullopt});
    }
    return summary;
}

} // namespace zelk::dive
