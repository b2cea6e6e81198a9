#pragma once

// The table of sensor readings beside a recording ("X.csv", written by
// TelemetryTrack), read back for a replay: which reading was current at
// each frame, and when a frame was recorded.
//
// The file comes from the disk and may be anything: lines are read up to a
// bounded length, a longer line or one that does not read as a row of the
// table is skipped, and a file that is no such table reads as an empty one.
// Tables written before the frame column existed still serve: their rows
// are placed by their seconds since the start of the recording instead.
// Only the last row of each frame (or millisecond) of the video is kept: no
// other is ever current, and the memory stays bounded by the length of the
// video, however long the file. A byte-order mark before the header and
// quotes around each field (as spreadsheets save a table) are passed over.

#include "sensors/SensorRecord.h"

#include <QDateTime>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QIODevice;

namespace zelk {

// The video a table lies beside: rows past its end are never current.
struct VideoExtent {
    std::int64_t frames = INT64_MAX;
    std::int64_t lengthMs = INT64_MAX;
};

class TelemetryTable {
public:
    // The longest line read; a row of the table is about 70 bytes.
    static constexpr std::size_t kLongestLine = 512;

    struct Row {
        // The frame that was the newest when the record came (-1: before the
        // first), or, in a table without the frame column, milliseconds
        // since the start of the recording.
        std::int64_t key = 0;
        // The local time of the record, as milliseconds of a day count
        // (see LocalTime).
        std::int64_t localMs = 0;
        SensorRecord record;

        QDateTime LocalTime() const;
    };

    // Reads the table at path, a regular file, up to the size it had when
    // opened; a missing file, one that is not such a table or no regular file
    // gives an empty table. Reading ends early, with the rows read so far,
    // once stop is set.
    static TelemetryTable Read(const QString& path, const VideoExtent& video = {},
                               const std::atomic<bool>* stop = nullptr);
    static TelemetryTable Read(QIODevice& device, const VideoExtent& video = {},
                               qint64 most = INT64_MAX, const std::atomic<bool>* stop = nullptr);

    // What a reading of every row gave.
    struct Scanned {
        bool isTable = false; // the header is one of ours
        bool frameColumn = false;
        std::int64_t skippedLines = 0;
    };
    // Reads a table row by row, in the file's order, with no row left out
    // and none kept: each is handed to take as it is read, with what the
    // header told (a dive's table, hours long, is summed up so). The bounds
    // of Read hold.
    static Scanned Scan(QIODevice& device, qint64 most, const std::atomic<bool>* stop,
                        const std::function<void(const Scanned& header, const Row& row)>& take);

    bool IsEmpty() const { return rows_.empty(); }
    bool HasFrameColumn() const { return frameColumn_; }
    std::int64_t SkippedLines() const { return skipped_; }
    const std::vector<Row>& Rows() const { return rows_; }

    // The row current while frame was the newest picture: the last row of a
    // frame at or before it, or in a table without the frame column, the last
    // row that came before the frame ended (frameEndMs, in milliseconds of
    // the video). None before the first row; the last one after the last.
    const Row* At(std::int64_t frame, std::int64_t frameEndMs) const;

    // When a frame, beginning at frameMs of the video, was recorded (local
    // time): the time of current, the row At gives for it (or of the first
    // row, before any), moved on by the video's time between that row and the
    // frame. frameTimeMs gives when a frame begins in the video. None without
    // rows.
    std::optional<QDateTime>
    RecordedAt(const Row* current, std::int64_t frameMs,
               const std::function<std::int64_t(std::int64_t frame)>& frameTimeMs) const;

private:
    // Sorts the rows by key, keeping the last row of each.
    void Compact();

    std::vector<Row> rows_; // ascending keys, one row per key (once read)
    bool frameColumn_ = false;
    std::int64_t skipped_ = 0;
};

} // namespace zelk
