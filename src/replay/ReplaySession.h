#pragma once

// A dive replayed: a recording opened off the window thread (its AVI file,
// the table of readings and the subtitles beside it), its pictures handed to the video
// session, which shows them through the same source, filters and renderer
// as a live picture, and for every frame shown the reading of that moment
// handed to the sensor session, whose instruments show it. A replay is no
// recording: nothing of it is written.
//
// Threads: everything here belongs to the thread that owns it (the window
// thread). Each opening runs on a thread of its own, which reads the file's
// headers and index, then the table; what it found comes back by queued
// calls, and a later Open or Close makes it count for nothing and ends its
// reading of the table. Only regular files are read, no further than their
// size at the opening, so an opening ends. The threads are joined off the
// window thread, and by the destructor (File > Exit).

#include "common/Mailbox.h"
#include "common/ThreadReaper.h"
#include "replay/TelemetryTable.h"
#include "video/ReplayFeed.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

namespace zelk {

class SensorSession;
class VideoSession;
struct OpenedRecording;

// A time of the replay as the position bar shows it, the same under every
// locale: "mm:ss", or "h:mm:ss" when the whole recording lasts an hour or
// more (its length, lengthMs, decides it, so that both times read alike).
QString ReplayClockText(std::int64_t ms, std::int64_t lengthMs);

// When a recording began, from its file name when it is one the program
// proposes ("2026.05.17 14.03.59.avi"); none for other names.
std::optional<QDateTime> StartTimeFromName(const QString& path);
// When a recording began, from the first cue of its subtitles ("X.srt",
// written beside it): the time the cue shows less the cue's start in the
// video. None without such a file.
std::optional<QDateTime> StartTimeFromSubtitles(const QString& aviPath);

class ReplaySession : public QObject {
    Q_OBJECT
public:
    // What the replay shows.
    struct Moment {
        ReplayPosition position;
        // When the frame shown was recorded, local time: from the table, else
        // from the start of the recording (which the subtitles or the name
        // give); none when nothing tells.
        std::optional<QDateTime> recordedAt;
        // The reading current when it was recorded; none without one.
        std::optional<SensorRecord> reading;
    };

    ReplaySession(VideoSession& video, SensorSession& sensors, QObject* parent = nullptr);
    ~ReplaySession() override;

    // Opens the recording at path; Opened follows, or Failed with the
    // message for the operator, and then nothing else has changed: a replay
    // that ran goes on.
    void Open(const QString& path);
    // Ends the replay: the picture goes, the instruments are the live
    // sensors' again. An opening under way counts for nothing.
    void Close();
    bool IsOpen() const { return !path_.isEmpty(); }
    // The recording replayed; empty without one.
    QString Path() const { return path_; }
    // The table beside it, once read; null before or without one.
    const TelemetryTable* Table() const { return table_.get(); }

    std::optional<Moment> Now() const;
    // When the frame shown was recorded (see Moment::recordedAt).
    std::optional<QDateTime> RecordedAtNow() const;

signals:
    void Opened(const QString& path);
    void Failed(const QString& message);
    // Another frame is shown, or the pause or the speed changed.
    void Moved();
    // The replay has ended.
    void Closed();

private:
    void OnRecordingOpened(std::uint64_t opening, const std::shared_ptr<OpenedRecording>& opened);
    void OnTableRead(std::uint64_t opening, std::shared_ptr<const TelemetryTable> table);
    // The video session's replay moved: the instruments follow.
    void ShowReading();
    void OnVideoReleased();
    std::optional<QDateTime> RecordedAt(const ReplayPosition& position) const;
    // Tells the latest opening to end its reading early: it counts for nothing.
    void StopOpening();

    VideoSession& video_;
    SensorSession& sensors_;
    std::uint64_t openings_ = 0; // Open and Close calls: only the latest opening counts
    std::shared_ptr<std::atomic<bool>> openingStop_; // the latest opening's
    QString path_;
    std::shared_ptr<const TelemetryTable> table_;
    std::optional<QDateTime> startTime_; // of the recording, when known
    Mailbox mailbox_;                    // the openings' news; outlives them
    ThreadReaper reaper_;                // last: joins the openings before the rest goes
};

} // namespace zelk
