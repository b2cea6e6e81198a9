#pragma once

// What a dive's log holds on the disk, described once for the log that
// writes it as the dive goes, the Events window and the replay that read it
// back, and the report made of it afterwards.
//
// A dive is a folder of its own in the dives folder, named after the local
// time of its login (kFolderFormat), holding:
// - the table of every sensor record of the dive (kTelemetryFile), with the
//   columns of a recording's table (recording/TelemetryFormat.h);
// - the events marked (kEventsFile, see DiveEvents.h for its columns), and
//   the picture of each beside it (EventPictureName).

#include <QString>

namespace zelk::dive {

// The folder of a dive, as QDateTime writes its login's local time.
constexpr char kFolderFormat[] = "yyyy.MM.dd HH.mm.ss' dive'";

constexpr char kTelemetryFile[] = "telemetry.csv";
constexpr char kEventsFile[] = "events.csv";
constexpr char kReportHtmlFile[] = "report.html";
constexpr char kReportPdfFile[] = "report.pdf";

// "event 001.jpg", "event 012.jpg", ... "event 1234.jpg".
inline QString EventPictureName(int number) {
    return QStringLiteral("event %1.jpg").arg(number, 3, 10, QLatin1Char('0'));
}

} // namespace zelk::dive
