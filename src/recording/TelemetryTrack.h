#pragma once

// The telemetry of one recording, written beside its video "X.avi":
// - "X.srt", subtitles that common players show with the video: a cue from
//   one tick to the next (about a second) with the local time, the heading
//   and the depth, timed by the video's own clock, the frames in the file,
//   and a cue "Video lost 12:03:04–12:03:09" over the frames of each gap in
//   the pictures;
// - "X.csv", one row per received sensor record: seconds since the start of
//   the recording, local time, light, heading, depth, the four jets and the
//   number of the frame of X.avi (from 0) that was the latest when the
//   record came, empty before the first.
// Either replaces only an earlier file of ours of its name (or an empty
// one); another program's file stays, and the track takes a free name
// ("X (2).srt") instead.
//
// Records and ticks are only formatted into memory; the files are written
// and synced by Flush and Finish on the caller's thread, so the sensor
// receiver never waits for the disk. The text waiting between two flushes is
// bounded: rows beyond the bound are dropped, whole. A write error stops the
// track and leaves what was written; the video goes on without it.
//
// Locks: ioLock_ (the files, held for a whole flush) is taken before lock_
// (the waiting text and the state below it, held only while formatting or
// swapping buffers). AddRecord and Tick take only lock_.

#include "sensors/SensorRecord.h"

#include <QDateTime>
#include <QFile>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace zelk {

class TelemetryTrack {
public:
    // Text waiting for the next flush, per file. A record stream of a few
    // thousand records a second fits between flushes a second apart.
    static constexpr std::size_t kDefaultPendingBytes = 1 << 20;

    explicit TelemetryTrack(std::size_t pendingBytes = kDefaultPendingBytes);
    // Finishes the track.
    ~TelemetryTrack();
    TelemetryTrack(const TelemetryTrack&) = delete;
    TelemetryTrack& operator=(const TelemetryTrack&) = delete;

    // Creates the files beside aviPath (its extension replaced by .srt and
    // .csv, or free names when another program's files have those) and
    // opens the first cue at startTime, at the start of the video. A track
    // still running is finished first. False, with no file left behind,
    // when either cannot be created.
    bool Start(const QString& aviPath, const QDateTime& startTime);
    // Where the files of the last Start went.
    QString SubtitleFile() const;
    QString TableFile() const;

    // A record as the sensor receiver delivered it at time, when frame was
    // the latest frame written (kNoFrame before the first); any thread.
    static constexpr std::int64_t kNoFrame = -1;
    void AddRecord(const SensorRecord& record, const QDateTime& time, std::int64_t frame);

    // The once-a-second beat at time, when the video is videoMs long: the
    // open cue ends at videoMs (it is left out when no frame came since it
    // opened) and the next one opens there, showing the latest record; any
    // thread.
    void Tick(const QDateTime& time, qint64 videoMs);

    // A gap in the pictures from the local time from until to, which the
    // video's frames from videoFromMs until videoToMs stand for: a cue of
    // its own over them; any thread.
    void AddVideoLost(qint64 videoFromMs, qint64 videoToMs, const QDateTime& from,
                      const QDateTime& to);

    // Writes the waiting text and syncs both files. False once the track has
    // stopped on a write error (or was never started).
    bool Flush();

    // Flushes and closes both files; the open cue is left out, as no frame
    // is known to follow the last tick. False when a write error stopped
    // the track.
    bool Finish();

    // True from a successful Start until Finish or a write error.
    bool IsWriting() const;

    // The names of the files that belong to the recording aviPath.
    static QString SubtitlePath(const QString& aviPath);
    static QString TablePath(const QString& aviPath);

    // The table's header line, and the row of a record that came elapsedMs
    // after the start, at time, when frame was the latest (kNoFrame: none),
    // each ending in a line break: for other tables of the same columns.
    static std::string TableHeader();
    static std::string TableRow(qint64 elapsedMs, const QDateTime& time, const SensorRecord& record,
                                std::int64_t frame);

private:
    // With lock_ held: appends text to a waiting buffer if it fits whole.
    void Append(std::string& pending, const std::string& text);
    // With lock_ held: the cue that ran until endMs, and the next one.
    void EndCue(qint64 endMs);
    void AppendCue(qint64 startMs, qint64 endMs, const std::string& text);
    void OpenCue(const QDateTime& time, qint64 startMs);
    qint64 ElapsedMs(const QDateTime& time) const;
    // With ioLock_ held.
    bool WriteOut();
    void Close();

    const std::size_t pendingBytes_;

    std::mutex ioLock_;
    bool failed_ = false; // a write error stopped the track
    QFile subtitles_;
    QFile table_;
    std::string subtitleOut_; // being written; holds its capacity between flushes
    std::string tableOut_;

    mutable std::mutex lock_;
    bool writing_ = false;
    QDateTime startTime_;
    std::string subtitlePending_;
    std::string tablePending_;
    bool hasRecord_ = false;
    SensorRecord latest_;
    int cueNumber_ = 0;     // of the last cue written
    qint64 cueStartMs_ = 0; // of the open cue, in the video's time
    std::string cueText_;
};

} // namespace zelk
