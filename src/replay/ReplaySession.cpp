/*
 * Runs one replay from the opening of its file to its end. Open starts a thread that posts first
 * the recording and then its table to the mailbox, each post marked with a number that must still
 * equal openings_ when it arrives. OnRecordingOpened gives the video to the video session and
 * fills the members that describe the replay; OnTableRead adds the table later. Positions from the
 * feed pass through Relay to Show, which builds moment_ and emits Moved. path_ doubles as the sign
 * that a replay is open, so the handlers and commands do nothing while it is empty.
 */
#include "replay/ReplaySession.h"

#include "common/StreamTime.h"
#include "recording/RegularFile.h"
#include "recording/TelemetryFormat.h"
#include "recording/TelemetryTrack.h"
#include "replay/AviReader.h"
#include "sensors/SensorSession.h"
#include "video/VideoSession.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

namespace zelk {

// What an opening found, handed to the window thread.
struct OpenedRecording {
    QString path;
    std::unique_ptr<AviReader> video; // null when it could not be opened
    QString message;                  // why, then
    std::optional<QDateTime> startTime;
    std::vector<std::int64_t> frameTimes; // of every frame and the end, 100 ns units
};

// Hands the feed's notices to the window thread: only the latest position
// waits, and one post at a time carries it. Once detached it hands nothing.
class ReplaySession::Relay : public std::enable_shared_from_this<Relay> {
public:
    // The relay must already be owned by a shared_ptr when Tell is called, because Tell uses
    // shared_from_this to keep it alive until the post is delivered.
    explicit Relay(ReplaySession& session) : session_(&session) {}

    // Any thread.
    void Tell(const ReplayPosition& position) {
        std::lock_guard lock(mutex_);
        if (session_ == nullptr)
            return;
        // Read before waiting_ is overwritten: a value still there means a post is under way and
        // will carry the newer position. Three calls before one delivery make one post, which
        // shows the third position.
        const bool posted = waiting_.has_value();
        waiting_ = position;
        if (!posted)
            session_->mailbox_.Post([relay = shared_from_this()] { relay->Deliver(); });
    }
    // The session's thread.
    void Detach() {
        std::lock_guard lock(mutex_);
        session_ = nullptr;
        waiting_.reset();
    }

private:
    void Deliver() {
        std::optional<ReplayPosition> position;
        ReplaySession* session = nullptr;
        {
            // Both are taken under the lock, but Show runs after it is released. Show emits Moved,
            // and a slot that closes the replay comes back to Detach, which locks this same mutex
            // and would deadlock.
            std::lock_guard lock(mutex_);
            position.swap(waiting_);
            session = session_;
        }
        if (session != nullptr && position)
            session->Show(*position);
    }

    std::mutex mutex_;
    ReplaySession* session_;                // mutex_; null once detached
    std::optional<ReplayPosition> waiting_; // mutex_: told, not delivered yet
};

namespace {

// An opening's thread, joined when the last reference goes.
struct Opening {
    std::thread thread;
    Opening() = default;
    Opening(const Opening&) = delete;
    Opening& operator=(const Opening&) = delete;
    // Not joinable when the thread could not be started; then there is nothing to wait for.
    ~Opening() {
        if (thread.joinable())
            thread.join();
    }
};

} // namespace

// A negative ms counts as 0, and parts of a second are dropped. 3,725,999 ms becomes 3725 s, shown
// as "1:02:05" in a recording of an hour or more.
QString ReplayClockText(std::int64_t ms, std::int64_t lengthMs) {
    const long long seconds = std::max<std::int64_t>(ms, 0) / 1000;
    char text[32];
    // Integer conversions: the same digits under every locale.
    if (lengthMs >= 3'600'000)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60,
                      seconds % 60);
    else
        std::snprintf(text, sizeof text, "%02lld:%02lld", seconds / 60, seconds % 60);
    return QString::fromLatin1(text);
}

std::optional<QDateTime> StartTimeFromName(const QString& path) {
    // Only the first file of a recording: "X (2).avi" began later than X.
    static const QRegularExpression proposed(
        QStringLiteral(R"(^\d{4}\.\d\d\.\d\d \d\d\.\d\d\.\d\d$)"));
    // Only the last suffix is taken off, so the dots within the date and time stay.
    const QString name = QFileInfo(path).completeBaseName();
    if (!proposed.match(name).hasMatch())
        return std::nullopt;
    // The pattern checks only the shape: a name with month 13 matches it and is turned away by the
    // validity test below.
    const QDateTime start = QDateTime::fromString(name, QStringLiteral("yyyy.MM.dd HH.mm.ss"));
    if (!start.isValid())
        return std::nullopt;
    return start;
}

std::optional<QDateTime> StartTimeFromSubtitles(const QString& aviPath) {
    QFile file;
    qint64 size = 0;
    if (!OpenRegularFile(TelemetryTrack::SubtitlePath(aviPath), file, size))
        return std::nullopt;
    // The first cue, as TelemetryTrack writes it, lies in the first lines.
    static const QRegularExpression firstCue(QStringLiteral(R"(^\d+\r?\n%1%2[^\n]*\n(%3))")
                                                 .arg(QLatin1String(telemetry::kCueClockPattern),
                                                      QLatin1String(telemetry::kCueArrow),
                                                      QLatin1String(telemetry::kCueTimePattern)));
    // Groups 1 to 4 are the hours, minutes, seconds and milliseconds of the cue's start, and group
    // 5 is the time it shows. This numbering holds only while the clock pattern has exactly four
    // groups and the arrow has none.
    const QRegularExpressionMatch cue = firstCue.match(QString::fromUtf8(file.read(512)));
    if (!cue.hasMatch())
        return std::nullopt;
    const QDateTime shown =
        QDateTime::fromString(cue.captured(5), QLatin1String(telemetry::kCueTimeFormat));
    if (!shown.isValid())
        return std::nullopt;
    const qint64 cueMs = cue.captured(1).toLongLong() * 3'600'000 +
                         cue.captured(2).toLongLong() * 60'000 +
                         cue.captured(3).toLongLong() * 1000 + cue.captured(4).toLongLong();
    // A cue that starts 1,500 ms into the video and shows 14:04:00 gives a start of 14:03:58.500.
    return shown.addMSecs(-cueMs);
}

ReplaySession::ReplaySession(VideoSession& video, SensorSession& sensors, QObject* parent)
    : QObject(parent), video_(video), sensors_(sensors) {
    connect(&video_, &VideoSession::RendererReleased, this, &ReplaySession::OnVideoReleased);
}

ReplaySession::~ReplaySession() {
    // The openings post to this object: they end while it can take the posts.
    DetachRelay();
    // Told to stop before the wait below, so that the wait need not last for the rest of a long
    // table.
    StopOpening();
    reaper_.Finish();
}

void ReplaySession::StopOpening() {
    // The opening's thread holds its own reference to the flag, so it can still read it after the
    // reset here.
    if (openingStop_ != nullptr)
        *openingStop_ = true;
    openingStop_.reset();
}

void ReplaySession::Open(const QString& path) {
    StopOpening();
    const std::uint64_t opening = ++openings_;
    // The thread's function does not capture job: if it held the last reference, the thread would
    // have to join itself.
    auto job = std::make_shared<Opening>();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    try {
        job->thread = std::thread([this, opening, path, stop] {
            auto opened = std::make_shared<OpenedRecording>();
            opened->path = path;
            opened->video = AviReader::Open(path, opened->message);
            // Kept in a local because, once posted, opened belongs to the window thread too, which
            // moves the video out of it.
            const bool found = opened->video != nullptr;
            VideoExtent extent;
            if (found) {
                opened->startTime = StartTimeFromSubtitles(path);
                // Taken here: the reader goes to the feed's thread.
                extent.frames = opened->video->FrameCount();
                // One more than the frames, as the loop includes the end: 3 frames give 4 times,
                // the last of them the video's length.
                opened->frameTimes.reserve(std::size_t(extent.frames) + 1);
                for (std::int64_t frame = 0; frame <= extent.frames; ++frame)
                    opened->frameTimes.push_back(opened->video->FrameTime(frame));
                extent.lengthMs = StreamMs(opened->frameTimes.back());
            }
            // Posted ahead of the table, since OnRecordingOpened clears table_ and profile_.
            mailbox_.Post([this, opening, opened] { OnRecordingOpened(opening, opened); });
            if (!found)
                return;
            // The pictures need not wait for the table: it follows them.
            std::shared_ptr<const TelemetryTable> table = std::make_shared<const TelemetryTable>(
                TelemetryTable::Read(TelemetryTrack::TablePath(path), extent, stop.get()));
            auto profile = std::make_shared<const DepthProfile>(DepthProfile::OfTable(*table));
            mailbox_.Post(
                [this, opening, table, profile] { OnTableRead(opening, table, profile); });
        });
    } catch (const std::system_error&) {
        emit Failed(QStringLiteral("%1 could not be opened: the program has no thread left for it.")
                        .arg(QFileInfo(path).fileName()));
        return;
    }
    openingStop_ = std::move(stop);
    reaper_.Hand(std::move(job));
}

void ReplaySession::Close() {
    StopOpening();
    // Posts already waiting in the mailbox cannot be called back; the new number makes their
    // handlers ignore them.
    ++openings_;
    if (video_.IsReplaying())
        video_.StopVideo(false);
    // Stopping the video may already have led here through RendererReleased; path_ is then empty
    // and this call returns at once.
    OnVideoReleased();
}

void ReplaySession::OnRecordingOpened(std::uint64_t opening,
                                      const std::shared_ptr<OpenedRecording>& opened) {
    if (opening != openings_)
        return; // a later Open or a Close came first
    if (opened->video == nullptr) {
        emit Failed(opened->message);
        return;
    }
    // A replay running ends here, and tells so.
    auto relay = std::make_shared<Relay>(*this);
    if (!video_.StartReplay(std::move(opened->video),
                            [relay](const ReplayPosition& position) { relay->Tell(position); })) {
        relay->Detach();
        return; // the video session has told why
    }
    // The members are set only after StartReplay has succeeded: an OnVideoReleased for the earlier
    // replay clears these same members and would wipe the new values.
    relay_ = std::move(relay);
    path_ = opened->path;
    startTime_ = opened->startTime ? opened->startTime : StartTimeFromName(path_);
    frameTimes_ = std::move(opened->frameTimes);
    table_.reset();
    profile_.reset();
    sensors_.StartReplay();
    // Needs path_ and the frame times set, and comes before Opened so that its listeners already
    // find a moment in Now.
    Show(video_.Replay()->Position());
    emit Opened(path_);
}

void ReplaySession::OnTableRead(std::uint64_t opening, std::shared_ptr<const TelemetryTable> table,
                                std::shared_ptr<const DepthProfile> profile) {
    // The number alone is not enough: a replay that ended with the video, or never started, leaves
    // openings_ unchanged but path_ empty.
    if (opening != openings_ || path_.isEmpty())
        return;
    table_ = std::move(table);
    profile_ = std::move(profile);
    emit TableRead();
    // The same position again, now with the table to give its reading and time.
    if (moment_)
        Show(moment_->position);
}

void ReplaySession::DetachRelay() {
    if (relay_ != nullptr)
        relay_->Detach();
    relay_.reset();
}

void ReplaySession::OnVideoReleased() {
    // Also when the video stopped for another reason (the window closes).
    if (path_.isEmpty() || video_.IsReplaying())
        return;
    DetachRelay();
    path_.clear();
    table_.reset();
    profile_.reset();
    startTime_.reset();
    frameTimes_.clear();
    moment_.reset();
    sensors_.StopReplay();
    // Told last, when IsOpen is already false and Now is empty.
    emit Closed();
}

void ReplaySession::Show(const ReplayPosition& position) {
    if (path_.isEmpty())
        return;
    Moment moment;
    moment.position = position;
    // The frame's end matters to a table keyed in milliseconds: for a frame from 400 to 440 ms, a
    // row at 439 is current and one at 440 is not yet.
    const TelemetryTable::Row* row =
        table_ != nullptr ? table_->At(position.frame, FrameMs(position.frame + 1)) : nullptr;
    if (row != nullptr)
        moment.reading = row->record;
    moment.recordedAt = RecordedAt(position, row);
    // position may refer into moment_ itself, as when OnTableRead calls, so it must not be read
    // after this assignment.
    moment_ = std::move(moment);
    // Consecutive frames often share a row; the sensor session is told only when the reading
    // differs, including when it becomes none.
    if (moment_->reading != sensors_.RecordedReading())
        sensors_.ShowRecorded(moment_->reading);
    emit Moved();
}

std::optional<QDateTime> ReplaySession::RecordedAtNow() const {
    return moment_ ? moment_->recordedAt : std::nullopt;
}

std::optional<QDateTime> ReplaySession::RecordedAt(const ReplayPosition& position,
                                                   const TelemetryTable::Row* row) const {
    const std::int64_t frameMs = StreamMs(position.time);
    // The table shifts the row's time by the distance to the frame: a row at 1000 ms recorded at
    // 14:03:58.250 gives 14:03:58.290 for a frame at 1040 ms. Without a row, it counts from its
    // first one.
    if (table_ != nullptr && !table_->IsEmpty())
        return table_->RecordedAt(row, frameMs,
                                  [this](std::int64_t frame) { return FrameMs(frame); });
    if (startTime_)
        return startTime_->addMSecs(frameMs);
    return std::nullopt;
}

std::int64_t ReplaySession::FrameMs(std::int64_t frame) const {
    if (frameTimes_.empty())
        return 0;
    const auto last = std::int64_t(frameTimes_.size()) - 1;
    // Show asks for frame + 1, which for the last frame is the end entry. Numbers outside the list
    // take its nearest entry.
    return StreamMs(frameTimes_[std::size_t(std::clamp<std::int64_t>(frame, 0, last))]);
}

void ReplaySession::SetPaused(bool paused) {
    if (path_.isEmpty() || !video_.IsReplaying())
        return;
    video_.SetPaused(paused);
    // Shown at once, so that Moved reports the change without waiting for a notice from the feed.
    Show(video_.Replay()->Position());
}

void ReplaySession::SetSpeed(ReplaySpeed speed) {
    if (path_.isEmpty() || !video_.IsReplaying())
        return;
    video_.Replay()->SetSpeed(speed);
    Show(video_.Replay()->Position());
}

void ReplaySession::Seek(std::int64_t frame) {
    if (!path_.isEmpty() && video_.IsReplaying())
        video_.Replay()->Seek(frame);
}

void ReplaySession::Step(std::int64_t frames) {
    if (!path_.isEmpty() && video_.IsReplaying())
        video_.Replay()->Step(frames);
}

void ReplaySession::Jump(std::int64_t delta) {
    if (!path_.isEmpty() && video_.IsReplaying())
        video_.Replay()->Jump(delta);
}

} // namespace zelk
