#include "recording/RecordingSession.h"

#include "sensors/SensorSession.h"
#include "video/VideoSession.h"
#include "video/VideoSettings.h"

#include <QFileInfo>

namespace zelk {

RecordingSession::RecordingSession(VideoSession& video, SensorSession& sensors,
                                   RecordingJournal& journal, QObject* parent)
    : QObject(parent), video_(video), sensors_(sensors),
      captionFlag_(settings::kAddText.Read() != 0), companion_(journal) {
    recorder_.AddObserver(*this);
    recorder_.AddObserver(companion_);
    // From the recording thread to the status bar, on the window thread.
    companion_.SetStatusLine(
        [this](const QString& line) { mailbox_.Post([this, line] { emit StatusMessage(line); }); });
    // Every record, on the sensor receiver's thread, for the telemetry track.
    SensorReceiver::Events telemetry;
    telemetry.recordReceived = [this](const SensorRecord& record) { companion_.AddRecord(record); };
    sensors.AddObserver(std::move(telemetry));
    connect(&video_, &VideoSession::Stopping, this, &RecordingSession::Stop);
    // The link came back with a new source: a running recording follows it.
    // A start or a replay builds one too, but only after a stop, which ends
    // the recording.
    connect(&video_, &VideoSession::LinkBack, this, [this] {
        if (pin_ != nullptr)
            pin_->Set(video_.SourcePin());
    });
}

RecordingSession::~RecordingSession() {
    Finish();
}

void RecordingSession::SetCaptionFlag(bool on) {
    if (captionFlag_.exchange(on) != on)
        emit CaptionFlagChanged();
}

void RecordingSession::SetRecordState(RecordState state) {
    if (recordState_.exchange(state) != state)
        emit RecordStateChanged();
}

bool RecordingSession::CanStart() const {
    return !video_.IsReplaying() && video_.SourcePin() != nullptr;
}

bool RecordingSession::WritesAsReceived(RecordedPictures pictures) const {
    const std::shared_ptr<VideoSourcePin> pin = video_.SourcePin();
    return pin != nullptr && RecordsAsReceived(pictures, pin->Kind());
}

void RecordingSession::Start(const std::string& path, RecordedPictures pictures) {
    SetRecordState(RecordState::Recording);
    ++started_;
    file_.clear();
    RecordingOptions options;
    options.path = path;
    options.pictures = pictures;
    const SensorSession& sensors = sensors_;
    pin_ = std::make_shared<CurrentPin>(video_.SourcePin());
    recorder_.Start({pin_, [this] { return IsRecording(); }, [this] { return CaptionFlag(); },
                     [&sensors] { return sensors.LatestRecord(); }},
                    std::move(options));
}

void RecordingSession::Stop() {
    // The thread sees it within one picture, or sooner.
    SetRecordState(RecordState::Released);
    recorder_.Stop();
    pin_.reset(); // the source goes with the recording's thread
}

std::optional<RecordingProgress> RecordingSession::Progress() const {
    if (!IsRecording() || file_.isEmpty())
        return std::nullopt;
    return RecordingProgress{file_, recorder_.FileTime(), recorder_.FileBytes()};
}

void RecordingSession::Started(const std::string& path) {
    // On the recording thread, at the start and as the recording goes on in a
    // next file.
    const QString next = QFileInfo(QString::fromStdString(path)).fileName();
    const std::uint64_t recording = finished_.load() + 1;
    mailbox_.Post([this, recording, next] {
        if (recording == started_)
            file_ = next;
    });
    if (fullFile_.empty())
        return;
    const QString text =
        sizeChanged_
            ? QStringLiteral("Recording goes on in %1: the camera changed the size of its "
                             "pictures.")
                  .arg(next)
            : QStringLiteral("Recording goes on in %1: the disk takes no larger file than %2.")
                  .arg(next, QFileInfo(QString::fromStdString(fullFile_)).fileName());
    fullFile_.clear();
    mailbox_.Post([this, text] { emit StatusMessage(text); });
}

void RecordingSession::Finished(const std::string& path, RecordingEnd reason) {
    // On the recording thread: the windows hear of it on theirs.
    if (reason == RecordingEnd::FileFull || reason == RecordingEnd::SizeChanged) {
        fullFile_ = path; // the recording goes on
        sizeChanged_ = reason == RecordingEnd::SizeChanged;
        return;
    }
    fullFile_.clear();
    const std::uint64_t recording = ++finished_;
    mailbox_.Post([this, recording, reason] { OnFinished(recording, reason); });
}

void RecordingSession::OnFinished(std::uint64_t recording, RecordingEnd reason) {
    if (recording != started_)
        return; // a later recording runs now: the button is its own
    pin_.reset();
    // A file that could not be opened leaves "Record" pressed, unless the
    // video stopped meanwhile: the next press acts as a stop. Any other end
    // (by "Record", by a stop of the video, or by itself) pops it out.
    if (reason != RecordingEnd::FileNotOpened)
        SetRecordState(RecordState::Released);
    else if (IsRecording())
        SetRecordState(RecordState::PressedWithoutFile);
    if (reason != RecordingEnd::Stopped)
        emit Ended(reason);
}

} // namespace zelk
