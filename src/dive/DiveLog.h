#pragma once

// The log of a dive, kept by itself: from each login to its disconnection a
// folder of its own in the dives folder (see DiveFormat.h) with every sensor
// record, the events the operator marks with their pictures, the recordings
// and snapshots made meanwhile and what was dived. During a replay the same
// log opens the dive the recording belongs to, so that events marked there
// join that dive's.
//
// Everything the disk does runs on the log's writer thread, so neither the
// window thread nor the sensor receiver ever waits for it: the sensor records
// are formatted into a bounded buffer (rows beyond the bound are dropped,
// whole), the window's requests are jobs in a bounded queue, and the writer
// writes and syncs what came at least once a second, so that a crash loses
// at most the last second. An event's picture is taken on the window thread
// as a snapshot's is and written by the snapshot's own writer. A disk that
// refuses the log (full, read-only, gone) turns the log off for the rest of
// the dive and says why (Off); the dive goes on without it.
//
// Threads: the functions below belong to the owner's thread (the window
// thread) unless they say otherwise, and the signals come there. The writer
// thread lives as long as the log; the destructor writes what waits and joins
// it.

#include "dive/DiveEvents.h"
#include "dive/DiveMedia.h"
#include "recording/RecordingObserver.h"
#include "recording/Snapshot.h"
#include "sensors/SensorRecord.h"

#include "common/Mailbox.h"

#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zelk {
class AutoResetEvent;
class VideoSourcePin;
} // namespace zelk

namespace zelk::dive {

class DiveLog : public QObject, private RecordingObserver {
    Q_OBJECT
public:
    // The local time now; called on any thread.
    using Clock = std::function<QDateTime()>;
    struct Vehicle {
        QString kind;    // "Digital ZELK" or "Digital Helm"
        QString address; // dotted
    };

    // Sensor rows waiting for the next write: a stream of a few thousand
    // records a second fits.
    static constexpr std::size_t kPendingRowsBytes = 1 << 20;
    // Requests waiting for the writer: far more than an operator makes in a
    // second.
    static constexpr std::size_t kMostWaitingJobs = 256;
    static constexpr std::chrono::milliseconds kWriteInterval{1000};
    // Thumbnails of an opened dive's events read at most, and their width.
    static constexpr std::size_t kMostThumbnails = 2000;
    static constexpr int kThumbnailWidth = 128;

    explicit DiveLog(Clock clock = &QDateTime::currentDateTime, QObject* parent = nullptr);
    ~DiveLog() override;
    DiveLog(const DiveLog&) = delete;
    DiveLog& operator=(const DiveLog&) = delete;

    enum class State {
        Closed,   // no dive
        Starting, // the writer makes the dive's folder, or reads an opened dive
        Open,     // events can be marked
        Off,      // the disk refused the log (OffReason says why)
    };
    State CurrentState() const { return state_; }
    QString OffReason() const { return offReason_; }
    // The dive's folder, once Open; empty before.
    QString Folder() const { return folder_; }
    // The log of a dive under way (BeginDive), not an opened one.
    bool IsLive() const { return live_; }

    // Starts the log of a new dive in a folder of its own in divesFolder
    // (made when missing), named after the clock's time now. A dive still
    // open ends first.
    void BeginDive(const QString& divesFolder, const Vehicle& vehicle);
    // Opens the dive a recording belongs to, for its events: the dive in
    // divesFolder whose media table names it, else the recording's own
    // folder, whose events table is made at the first mark.
    void OpenDiveOf(const QString& recordingPath, const QString& divesFolder);
    // Ends the dive: what waits is written, the times closed. The events stay
    // shown until the next dive.
    void End();

    // The dive's events, as marked or read; their thumbnails once made.
    const std::vector<DiveEvent>& Events() const { return events_; }
    QImage Thumbnail(int number) const;

    // Where an event's picture comes from: the picture the video shows, as a
    // snapshot takes it (takenAt for a replay's picture, which was taken when
    // recorded); no pin, no picture.
    struct Picture {
        std::shared_ptr<VideoSourcePin> pin;
        AutoResetEvent* stopEvent = nullptr;
        bool paused = false;
        std::optional<QDateTime> takenAt;
    };
    // Marks an event: its row is kept at once, with the next number, and its
    // picture is written beside it ("event 001.jpg") with the readings, when
    // fresh, in its metadata. Returns the event's number; 0 when the log is
    // not open, with why in whyNot.
    int Mark(DiveEvent event, const std::optional<SensorRecord>& readings, const Picture& picture,
             QString* whyNot = nullptr);
    // The note of an event, written to the table at once. False when there
    // is no such event or the log is not open.
    bool SetNote(int number, const QString& note);

    // A snapshot saved during the dive, for its media table; any thread.
    void AddSnapshot(const QString& path);
    // Every sensor record as it arrives; the receiver's thread.
    void AddRecord(const SensorRecord& record);
    // Follows every recording (RecordingSession::AddObserver), for the media
    // table and for the events marked while one runs.
    RecordingObserver& Recordings() { return *this; }
    // The recording running now, and its latest frame; any thread.
    QString RunningRecording() const;
    std::optional<std::int64_t> RunningFrame() const;

    // Returns once everything asked of the log before was written (tests).
    void WaitUntilWritten();

signals:
    // The dive's folder is made (or the opened dive was read): events can be
    // marked.
    void Opened(const QString& folder);
    // The disk refused the log, why says so for the status bar.
    void Off(const QString& why);
    // An event came, changed, or got its thumbnail; or another dive's came.
    void EventsChanged();
    // An event's picture could not be written: the row stays without it.
    void PictureFailed(int number, const QString& message);

private:
    struct Files;
    using Job = std::function<void(Files&)>;

    // Hands a job to the writer; false when the queue is full.
    bool Post(Job job);
    void RunWriter();
    void WriteRows(Files& files);
    // On the writer thread: the log is off for the rest of its dive.
    void TurnOff(Files& files, const QString& why);
    void Close(Files& files);
    void BeginOnWriter(Files& files, const QString& divesFolder, const Vehicle& vehicle,
                       const QDateTime& start, std::uint64_t dive);
    void OpenOnWriter(Files& files, const QString& recordingPath, const QString& divesFolder,
                      std::uint64_t dive);
    void AppendEvent(Files& files, const DiveEvent& event);
    void RewriteEvents(Files& files, const std::vector<DiveEvent>& events);
    void AddMedia(Files& files, DiveMedia item);
    void EndRecording(Files& files, const QString& path, std::int64_t lengthMs);
    void EndOnWriter(Files& files);

    // The writer's news on the window thread, for dive; older dives' are stale.
    void OnOpened(std::uint64_t dive, const QString& folder, std::vector<DiveEvent> events,
                  std::map<int, QImage> thumbnails);
    void OnOff(std::uint64_t dive, const QString& why);
    void OnPictureWritten(const QString& path, bool saved, const QString& message, QImage thumb);

    // RecordingObserver, on the recording thread.
    void Started(const std::string& path) override;
    void FrameWritten(std::int64_t frame) override { latestFrame_ = frame; }
    void Flushed(std::chrono::milliseconds videoTime) override { videoMs_ = videoTime.count(); }
    void Finished(const std::string& path, RecordingEnd reason) override;

    const Clock clock_;

    // The window thread's.
    State state_ = State::Closed;
    bool live_ = false;
    std::uint64_t dive_ = 0; // BeginDive, OpenDiveOf and End calls: only the latest counts
    QString folder_;
    QString offReason_;
    std::vector<DiveEvent> events_;
    std::map<int, QImage> thumbnails_;

    mutable std::mutex recordingLock_;
    QString runningRecording_; // recordingLock_
    std::atomic<std::int64_t> latestFrame_{-1};
    std::atomic<std::int64_t> videoMs_{0};

    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable written_;
    std::deque<Job> jobs_;           // lock_
    std::string pendingRows_;        // lock_
    bool acceptRows_ = false;        // lock_: a live dive is open
    std::uint64_t rowsDive_ = 0;     // lock_: the dive the rows belong to
    QDateTime rowsStart_;            // lock_: the login, from which the rows' seconds count
    bool stopping_ = false;          // lock_
    std::uint64_t jobsPosted_ = 0;   // lock_
    std::uint64_t jobsFinished_ = 0; // lock_

    Mailbox mailbox_; // the writers' news; outlives them
    Snapshot snapshot_;
    std::thread writer_; // last: starts once everything above exists
};

} // namespace zelk::dive
