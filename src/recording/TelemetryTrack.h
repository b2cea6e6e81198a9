#pragma once

// The telemetry of one recording, written beside its video "X.avi":
// - "X.srt", subtitles that common players show with the video: one cue a
//   second with the local time, the heading and the depth;
// - "X.csv", one row per received sensor record: seconds since the start of
//   the recording, local time, light, heading, depth and the four jets.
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
    // .csv, replacing files of those names) and opens the first cue at
    // startTime. A track still running is finished first. False, with no
    // file left behind, when either cannot be created.
    bool Start(const QString& aviPath, const QDateTime& startTime);

    // A record as the sensor receiver delivered it at time; any thread.
    void AddRecord(const SensorRecord& record, const QDateTime& time);

    // The once-a-second beat: the current cue ends at time and the next one
    // starts, showing the latest record; any thread.
    void Tick(const QDateTime& time);

    // Writes the waiting text and syncs both files. False once the track has
    // stopped on a write error (or was never started).
    bool Flush();

    // Ends the last cue a tick after its start, flushes and closes both
    // files. False when a write error stopped the track.
    bool Finish();

    // True from a successful Start until Finish or a write error.
    bool IsWriting() const;

    // The files that belong to the recording aviPath.
    static QString SubtitlePath(const QString& aviPath);
    static QString TablePath(const QString& aviPath);

private:
    // With lock_ held: appends text to a waiting buffer if it fits whole.
    void Append(std::string& pending, const std::string& text);
    // With lock_ held: the cue that ran until time, and the next one.
    void EndCue(qint64 endMs);
    void OpenCue(const QDateTime& time);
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
    int cueNumber_ = 0; // of the open cue
    qint64 cueStartMs_ = 0;
    std::string cueText_;
};

} // namespace zelk
