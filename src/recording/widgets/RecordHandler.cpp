#include "recording/widgets/RecordHandler.h"

#include "common/widgets/Warning.h"
#include "recording/ProposedFileName.h"
#include "video/widgets/CCameraControlDialog.h"
#include "video/widgets/CVideoWindow.h"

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

RecordHandler::RecordHandler(CCameraControlDialog* panel, CVideoWindow* videoWindow,
                             QObject* parent)
    : QObject(parent), panel_(panel), videoWindow_(videoWindow), folder_(QDir::currentPath()) {
    recorder_.AddObserver(*this);
    connect(panel_, &CCameraControlDialog::RecordRequested, this, &RecordHandler::ToggleRecording);
}

RecordHandler::~RecordHandler() {
    FinishRecording();
}

void RecordHandler::ToggleRecording() {
    if (panel_->IsRecording()) {
        // The thread sees it within one picture, or sooner.
        ReleaseRecord();
        recorder_.Stop();
        return;
    }
    const QString chosen =
        chooseFile_(panel_, QStringLiteral("AVI Files (*.avi)"), QStringLiteral("avi"),
                    ProposedSavePath(folder_, QDateTime::currentDateTime(), QStringLiteral("avi")));
    const std::shared_ptr<VideoSourcePin> pin = videoWindow_->SourcePin();
    if (chosen.isEmpty() || pin == nullptr) {
        ReleaseRecord();
        return;
    }
    folder_ = QFileInfo(chosen).absolutePath();
    const QString path = RecordingFilePath(chosen);
    const std::string folder = QFileInfo(path).absolutePath().toStdString();
    if (BelowReserve(folder, kRecordingReserveBytes)) {
        ReleaseRecord();
        ShowWarning(videoWindow_, kCaption, NoRoomText(ReserveIn(folder, kRecordingReserveBytes)));
        return;
    }
    if (path != chosen)
        emit StatusMessage(QStringLiteral("Recording into %1").arg(QFileInfo(path).fileName()));
    panel_->SetRecording(true);
    videoWindow_->SetRecording(true);
    ++started_;
    CVideoWindow* window = videoWindow_;
    recorder_.Start({pin, [window] { return window->IsRecording(); },
                     [window] { return window->CaptionFlag(); }},
                    {path.toStdString()});
}

void RecordHandler::ReleaseRecord() {
    panel_->SetRecording(false);
    videoWindow_->SetRecording(false);
}

// A recording the program ended: the status bar says so in short, the box
// says what became of the file.
void RecordHandler::StopWithMessage(const QString& status, const QString& warning) {
    ReleaseRecord();
    emit StatusMessage(status);
    ShowWarning(videoWindow_, kCaption, warning);
}

void RecordHandler::Started(const std::string& path) {
    // On the recording thread, as the recording goes on in a next file.
    if (fullFile_.empty())
        return;
    const QString text =
        QStringLiteral("Recording goes on in %1: the disk takes no larger file than %2.")
            .arg(QFileInfo(QString::fromStdString(path)).fileName(),
                 QFileInfo(QString::fromStdString(fullFile_)).fileName());
    fullFile_.clear();
    QMetaObject::invokeMethod(
        this, [this, text] { emit StatusMessage(text); }, Qt::QueuedConnection);
}

void RecordHandler::Finished(const std::string& path, RecordingEnd reason) {
    // On the recording thread: the windows hear of it on theirs.
    if (reason == RecordingEnd::FileFull) {
        fullFile_ = path; // the recording goes on
        return;
    }
    fullFile_.clear();
    const std::uint64_t recording = ++finished_;
    QMetaObject::invokeMethod(
        this, [this, recording, reason] { OnFinished(recording, reason); }, Qt::QueuedConnection);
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
        // "Record" stays pressed: the next press acts as a stop.
        videoWindow_->SetRecording(false);
        ShowWarning(videoWindow_, kCaption, QStringLiteral("Invalid file name"));
        break;
    case RecordingEnd::FileInUse:
        ReleaseRecord();
        ShowWarning(videoWindow_, kCaption,
                    QStringLiteral("Another copy of the program is recording into this file."));
        break;
    case RecordingEnd::EncoderFailed:
    case RecordingEnd::MuxerFailed:
        ReleaseRecord();
        ShowWarning(videoWindow_, kCaption, QStringLiteral("The recording could not be started."));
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
    case RecordingEnd::FileFull:
        break; // the recording went on
    }
}

} // namespace zelk
