#include "recording/widgets/RecordHandler.h"

#include "common/widgets/Warning.h"
#include "recording/ProposedFileName.h"
#include "recording/RecordingSettings.h"
#include "sensors/SensorSession.h"
#include "video/VideoSession.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace zelk {
namespace {

const QString kCaption = QStringLiteral("Player");

QString NoRoomText(std::uint64_t reserve) {
    return QStringLiteral("There is not enough free space on the disk to record: %1 MB must "
                          "stay free.")
        .arg(reserve / (1024 * 1024));
}

} // namespace

RecordHandler::RecordHandler(VideoSession& video, const SensorSession& sensors, QWidget* owner)
    : QObject(owner), video_(video), sensors_(sensors), owner_(owner),
      folder_(QDir::currentPath()) {
    recorder_.AddObserver(*this);
}

RecordHandler::~RecordHandler() {
    FinishRecording();
}

void RecordHandler::ToggleRecording() {
    // A replay is not recorded again.
    if (video_.IsReplaying()) {
        ReleaseRecord();
        return;
    }
    if (video_.Record() != VideoSession::RecordState::Released) {
        // The thread sees it within one picture, or sooner.
        ReleaseRecord();
        recorder_.Stop();
        return;
    }
    const QString chosen =
        chooseFile_(owner_, QStringLiteral("AVI Files (*.avi)"), QStringLiteral("avi"),
                    ProposedSavePath(folder_, QDateTime::currentDateTime(), QStringLiteral("avi")));
    const std::shared_ptr<VideoSourcePin> pin = video_.SourcePin();
    if (chosen.isEmpty() || pin == nullptr) {
        ReleaseRecord();
        return;
    }
    folder_ = QFileInfo(chosen).absolutePath();
    const QString path = RecordingFilePath(chosen);
    const std::string folder = QFileInfo(path).absolutePath().toStdString();
    if (BelowReserve(folder, kRecordingReserveBytes)) {
        ReleaseRecord();
        ShowWarning(owner_, kCaption, NoRoomText(ReserveIn(folder, kRecordingReserveBytes)));
        return;
    }
    const RecordedPictures pictures = settings::kRecordAsReceived.ReadBool()
                                          ? RecordedPictures::AsReceived
                                          : RecordedPictures::Processed;
    QStringList status;
    if (path != chosen)
        status << QStringLiteral("Recording into %1").arg(QFileInfo(path).fileName());
    if (pictures == RecordedPictures::AsReceived && !RecordsAsReceived(pictures, pin->Kind()))
        status << QStringLiteral("This camera sends raw pictures: the recording is encoded.");
    if (!status.isEmpty())
        emit StatusMessage(status.join(QStringLiteral(". ")));
    video_.SetRecordState(VideoSession::RecordState::Recording);
    ++started_;
    const VideoSession& video = video_;
    const SensorSession& sensors = sensors_;
    RecordingOptions options;
    options.path = path.toStdString();
    options.pictures = pictures;
    recorder_.Start({pin, [&video] { return video.IsRecording(); },
                     [&video] { return video.CaptionFlag(); },
                     [&sensors] { return sensors.LatestRecord(); }},
                    std::move(options));
}

void RecordHandler::ReleaseRecord() {
    video_.SetRecordState(VideoSession::RecordState::Released);
}

// A recording the program ended: the status bar says so in short, the box
// says what became of the file.
void RecordHandler::StopWithMessage(const QString& status, const QString& warning) {
    ReleaseRecord();
    emit StatusMessage(status);
    ShowWarning(owner_, kCaption, warning);
}

void RecordHandler::Started(const std::string& path) {
    // On the recording thread, as the recording goes on in a next file.
    if (fullFile_.empty())
        return;
    const QString next = QFileInfo(QString::fromStdString(path)).fileName();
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

void RecordHandler::Finished(const std::string& path, RecordingEnd reason) {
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

void RecordHandler::OnFinished(std::uint64_t recording, RecordingEnd reason) {
    if (recording != started_)
        return; // a later recording runs now: the button is its own
    switch (reason) {
    case RecordingEnd::Stopped:
        // By "Record", or by a stop of the video: either way the button pops out.
        ReleaseRecord();
        break;
    case RecordingEnd::FileNotOpened:
        // "Record" stays pressed, unless the video stopped meanwhile: the
        // next press acts as a stop.
        if (video_.IsRecording())
            video_.SetRecordState(VideoSession::RecordState::PressedWithoutFile);
        ShowWarning(owner_, kCaption, QStringLiteral("Invalid file name"));
        break;
    case RecordingEnd::FileInUse:
        ReleaseRecord();
        ShowWarning(owner_, kCaption,
                    QStringLiteral("Another copy of the program is recording into this file."));
        break;
    case RecordingEnd::EncoderFailed:
    case RecordingEnd::MuxerFailed:
        ReleaseRecord();
        ShowWarning(owner_, kCaption, QStringLiteral("The recording could not be started."));
        break;
    case RecordingEnd::LowDiskSpace:
        StopWithMessage(QStringLiteral("Recording stopped: the disk is almost full."),
                        QStringLiteral("The recording was stopped because the disk is almost "
                                       "full. The file is complete."));
        break;
    case RecordingEnd::WriteFailed:
        StopWithMessage(QStringLiteral("Recording stopped: the file could not be written."),
                        QStringLiteral("The recording was stopped because the file could not "
                                       "be written. The file is complete up to that moment."));
        break;
    case RecordingEnd::Unfinished:
        StopWithMessage(QStringLiteral("Recording stopped: the file could not be written."),
                        QStringLiteral("The recording was stopped because the file could not "
                                       "be written, and there is no room yet to finish it. The "
                                       "program finishes it when it next starts; make room on "
                                       "the disk before then."));
        break;
    case RecordingEnd::NothingRecorded:
        StopWithMessage(QStringLiteral("Nothing was recorded: no picture came."),
                        QStringLiteral("Nothing was recorded: no picture that could be shown "
                                       "came while recording, so no file was kept."));
        break;
    case RecordingEnd::FileFull:
    case RecordingEnd::SizeChanged:
        break; // the recording went on
    }
}

} // namespace zelk
