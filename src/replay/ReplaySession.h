#pragma once

// A dive replayed: a recording opened off the window thread (its AVI file,
// the table of readings and the subtitles beside it), its pictures handed to the video
// session, which shows them through the same source, filters and renderer
// as a live picture, and for every frame shown the reading of that moment
// handed to the sensor session, whose instruments show it. A replay is no
// recording: nothing of it is written.
//
// Where the replay is comes from its feed, whose every notice carries the
// position it tells of: the latest goes to the window thread, one post at a
// time, where the session looks up the reading and the time of that frame
// once, keeps them (Now), hands the reading to the sensor session and tells
// Moved, which the position bar and the camera panel follow. The frame times
// it looks up by are its own copy, taken when the file was opened.
//
// Threads: everything here belongs to the thread that owns it (the window
// thread). Each opening runs on a thread of its own, which reads the file's
// headers and index, then the table; what it found comes back through the
// mailbox, and a later Open or Close makes it count for nothing and ends its
// reading of the table. Only regular files are read, no further than their
// size at the opening, so an opening ends. The threads are joined off the
// window thread, and by the destructor (File > Exit). The feed's notices come
// from its thread and the renderer's through a relay that each replay's end
// detaches, so that a feed still ending tells nothing.

#include "common/Mailbox.h"
#include "common/ThreadReaper.h"
#include "replay/DepthProfile.h"
#include "replay/TelemetryTable.h"
#include "video/ReplayFeed.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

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
    // The recording's depth over time, from its table (times are the table's
    // keys); null before the table is read.
    const DepthProfile* Profile() const { return profile_.get(); }

    // What the replay shows, as the last Moved told; none without a replay.
    const std::optional<Moment>& Now() const { return moment_; }
    // When the frame shown was recorded (see Moment::recordedAt).
    std::optional<QDateTime> RecordedAtNow() const;

    // The replay's commands (see ReplayFeed); nothing without a replay.
    void SetPaused(bool paused);
    void Seek(std::int64_t frame);
    void Step(std::int64_t frames);
    // delta in 100 ns units.
    void Jump(std::int64_t delta);
    void SetSpeed(ReplaySpeed speed);

signals:
    void Opened(const QString& path);
    void Failed(const QString& message);
    // Another frame is shown, or the pause or the speed changed.
    void Moved();
    // The table beside the recording has been read (Table, Profile).
    void TableRead();
    // The replay has ended.
    void Closed();

private:
    class Relay;

    void OnRecordingOpened(std::uint64_t opening, const std::shared_ptr<OpenedRecording>& opened);
    void OnTableRead(std::uint64_t opening, std::shared_ptr<const TelemetryTable> table,
                     std::shared_ptr<const DepthProfile> profile);
    // The replay is at position: its reading and time are looked up once,
    // the instruments follow, and Moved is told.
    void Show(const ReplayPosition& position);
    void OnVideoReleased();
    std::optional<QDateTime> RecordedAt(const ReplayPosition& position,
                                        const TelemetryTable::Row* row) const;
    // When frame begins, in milliseconds of the video.
    std::int64_t FrameMs(std::int64_t frame) const;
    // Ends the notices of the replay that ran.
    void DetachRelay();
    // Tells the latest opening to end its reading early: it counts for nothing.
    void StopOpening();

    VideoSession& video_;
    SensorSession& sensors_;
    std::uint64_t openings_ = 0; // Open and Close calls: only the latest opening counts
    std::shared_ptr<std::atomic<bool>> openingStop_; // the latest opening's
    QString path_;
    std::shared_ptr<const TelemetryTable> table_;
    std::shared_ptr<const DepthProfile> profile_; // of table_
    std::optional<QDateTime> startTime_;          // of the recording, when known
    std::vector<std::int64_t> frameTimes_;        // of every frame and the end, 100 ns units
    std::optional<Moment> moment_;                // shown last
    std::shared_ptr<Relay> relay_;                // the running replay's notices
    Mailbox mailbox_;                             // the openings' news; outlives them
    ThreadReaper reaper_;                         // last: joins the openings before the rest goes
};

} // namespace zelk
