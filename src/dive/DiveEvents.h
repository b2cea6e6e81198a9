#pragma once

// The events of a dive ("events.csv"): a table of a dive's folder (see
// CsvTable.h) with the column names below, in this order, one row per event.
// A reading that was not fresh, or a frame when no recording ran, is an
// empty field. Numbers are written the same under every locale.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <array>
#include <climits>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

class QIODevice;

namespace zelk::dive {

enum EventColumn {
    kNumber,
    kLocalTime,
    kDepth,
    kHeading,
    kLight,
    kRecordingFile,
    kFrame,
    kPictureFile,
    kNote
};
constexpr std::array<std::string_view, kNote + 1> kEventColumnNames{
    "number",         "local_time", "depth_m",      "heading_deg", "light",
    "recording_file", "frame",      "picture_file", "note"};

// The local time of an event, as QDateTime writes it.
constexpr char kEventTimeFormat[] = "yyyy-MM-dd HH:mm:ss";

struct DiveEvent {
    int number = 0;
    // Local time in kEventTimeFormat.
    QString localTime;
    std::optional<double> depthMetres;
    std::optional<double> headingDegrees;
    std::optional<int> light;
    // The recording running when the event was marked (its file name, as
    // saved), and the frame of it shown then.
    QString recordingFile;
    std::optional<std::int64_t> frame;
    // The event's picture, a file name beside the table; empty when there
    // was no picture to take.
    QString pictureFile;
    QString note;

    friend bool operator==(const DiveEvent&, const DiveEvent&) = default;
};

struct EventsRead {
    std::vector<DiveEvent> events;
    // Lines that did not read as a row (the header not counted).
    std::int64_t skippedLines = 0;
    // The file ended before its end because it held more than kMostEvents.
    bool cutShort = false;
};

class EventsTable {
public:
    static constexpr std::size_t kLongestLine = 16 * 1024;
    static constexpr std::size_t kMostEvents = 100'000;

    static QByteArray HeaderLine();
    static QByteArray Line(const DiveEvent& event);
    // The whole table of events: the header line and their rows.
    static QByteArray Text(const std::vector<DiveEvent>& events);

    // Reads a table from device, no more than most bytes of it; a table
    // without the header line reads as no events, every line skipped.
    static EventsRead Read(QIODevice& device, qint64 most = INT64_MAX);
    // Reads the table at path, a regular file; a missing one reads as empty.
    static EventsRead Read(const QString& path);
};

} // namespace zelk::dive
