#pragma once

// The recordings and snapshots made during a dive ("media.csv"): a table of a
// dive's folder (see CsvTable.h) with the column names below, in this order,
// one row each, in the order they were made:
// - kind: "recording" or "snapshot";
// - local_time: when the recording began or the snapshot was taken, in
//   kMediaTimeFormat;
// - file: its path as it was saved;
// - length_s: a recording's length of video in seconds, with milliseconds
//   ("754.120"); empty for a snapshot, and for a recording that still runs or
//   that the program's end cut short.
// The log rewrites it whole as a recording ends, so a file never holds a
// recording twice.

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

enum MediaColumn { kMediaKind, kMediaTime, kMediaPath, kMediaLength };
constexpr std::array<std::string_view, kMediaLength + 1> kMediaColumnNames{"kind", "local_time",
                                                                           "file", "length_s"};
constexpr char kMediaTimeFormat[] = "yyyy-MM-dd HH:mm:ss";

struct DiveMedia {
    enum class Kind { Recording, Snapshot };
    Kind kind = Kind::Recording;
    QString localTime; // in kMediaTimeFormat
    QString file;
    std::optional<std::int64_t> lengthMs; // a recording's, once known

    friend bool operator==(const DiveMedia&, const DiveMedia&) = default;
};

struct MediaRead {
    std::vector<DiveMedia> media;
    std::int64_t skippedLines = 0; // lines that did not read as a row
};

class MediaTable {
public:
    static constexpr std::size_t kLongestLine = 16 * 1024;
    static constexpr std::size_t kMostRows = 100'000;

    static QByteArray Text(const std::vector<DiveMedia>& media);

    // Reads a table from device, no more than most bytes of it.
    static MediaRead Read(QIODevice& device, qint64 most = INT64_MAX);
    // Reads the table at path, a regular file; a missing one reads as empty.
    static MediaRead Read(const QString& path);
};

} // namespace zelk::dive
