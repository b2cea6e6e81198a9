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
//   the picture of each beside it (EventPictureName);
// - the recordings and snapshots made during the dive (kMediaFile, see
//   DiveMedia.h), which stay where the operator saved them;
// - what was dived (kDiveInfoFile), an INI file as QSettings reads it: in the
//   group kDiveGroup the vehicle's kind ("Digital ZELK" or "Digital Helm"),
//   its address in dotted form, and the local times of the login and of the
//   disconnection in kDiveTimeFormat; the end is missing from a dive that did
//   not end (the program was killed): its table's last row tells then.
//
// The log creates every file of a dive afresh in a folder it made itself
// (another folder of the same name keeps its files, and the dive takes the
// name with " (2)", " (3)", ... after it); it rewrites only its own files, by
// writing the new text aside and renaming it over the old.
//
// The telemetry table's seconds count from the login, and its frame column is
// empty: a dive's table belongs to no single recording.

#include <QString>

namespace zelk::dive {

// The folder of a dive, as QDateTime writes its login's local time.
constexpr char kFolderFormat[] = "yyyy.MM.dd HH.mm.ss' dive'";

constexpr char kTelemetryFile[] = "telemetry.csv";
constexpr char kEventsFile[] = "events.csv";
constexpr char kMediaFile[] = "media.csv";
constexpr char kDiveInfoFile[] = "dive.ini";
constexpr char kReportHtmlFile[] = "report.html";
constexpr char kReportPdfFile[] = "report.pdf";

// The keys of kDiveInfoFile, in its group kDiveGroup.
constexpr char kDiveGroup[] = "dive";
constexpr char kVehicleKindKey[] = "vehicle_kind";
constexpr char kAddressKey[] = "address";
constexpr char kStartKey[] = "start";
constexpr char kEndKey[] = "end";
// The times of kDiveInfoFile, as QDateTime writes them.
constexpr char kDiveTimeFormat[] = "yyyy-MM-dd HH:mm:ss";

// "event 001.jpg", "event 012.jpg", ... "event 1234.jpg".
inline QString EventPictureName(int number) {
    return QStringLiteral("event %1.jpg").arg(number, 3, 10, QLatin1Char('0'));
}

} // namespace zelk::dive
