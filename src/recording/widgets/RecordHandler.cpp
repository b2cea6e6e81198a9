/*
 * Turns the operator's record request into the start or stop of a recording, and tells the
 * operator how it ended. A request from the panel reaches ToggleRecording, which asks for a file,
 * checks the room on its disk and starts the session. The session reports the end through its
 * Ended signal, which OnEnded turns into messages. The recording state and the caption flag live
 * in the session; the panel shows what the session's signals announce.
 */
#include "recording/widgets/RecordHandler.h"

#include "common/widgets/Warning.h"
#include "recording/ProposedFileName.h"
#include "recording/RecordingSession.h"
#include "recording/RecordingSettings.h"
#include "recording/StartFolder.h"
#include "video/VideoSession.h"
#include "video/widgets/CCameraControlDialog.h"

#include <QDateTime>
#include <QFileInfo>

namespace zelk {
namespace {

// The reserve comes in bytes and the division drops any part of a megabyte: 1572864 bytes read as
// "1 MB".
QString NoRoomText(std::uint64_t reserve) {
    return QStringLiteral("There is not enough free space on the disk to record: %1 MB must "
                          "stay free.")
        .arg(reserve / (1024 * 1024));
}

} // namespace

// The owner is also the QObject parent and so deletes this handler; the session is only referred
// to and must outlive its use here.
RecordHandler::RecordHandler(RecordingSession& recording, QWidget* owner)
    : QObject(owner), recording_(recording), owner_(owner) {
    connect(&recording_, &RecordingSession::Ended, this, &RecordHandler::OnEnded);
}

void RecordHandler::ToggleRecording() {
    // Any state but Released counts as a recording to stop, so a second press never opens the
    // dialog.
    if (recording_.Record() != RecordingSession::RecordState::Released || !recording_.CanStart()) {
        recording_.Stop();
        return;
    }
    const QString chosen =
        chooseFile_(owner_, QStringLiteral("AVI Files (*.avi)"), QStringLiteral("avi"),
                    ProposedSavePath(StartFolder(settings::kRecordingFolder, VideosFolder()),
                                     QDateTime::currentDateTime(), QStringLiteral("avi")));
    // The video may have stopped while the dialog stood open.
    if (chosen.isEmpty() || !recording_.CanStart()) {
        recording_.Stop();
        return;
    }
    // Remembered before the room check, so the next dialog starts in this folder even when the
    // recording is refused below.
    RememberFolderOf(settings::kRecordingFolder, chosen);
    // From here on path is the file recorded into; it may differ from the chosen name, which the
    // operator is then told.
    const QString path = RecordingFilePath(chosen);
    const std::string folder = QFileInfo(path).absolutePath().toStdString();
    // The folder is asked about rather than the file, which need not exist yet.
    if (BelowReserve(folder, kRecordingReserveBytes)) {
        recording_.Stop();
        ShowWarning(owner_, QString::fromLatin1(kPlayerCaption),
                    NoRoomText(ReserveIn(folder, kRecordingReserveBytes)));
        return;
    }
    // Read at each start, so a changed setting takes effect with the next recording.
    const RecordedPictures pictures = settings::kRecordAsReceived.ReadBool()
                                          ? RecordedPictures::AsReceived
                                          : RecordedPictures::Processed;
    // Both notes may apply, so they are joined into one message, where a second would replace the
    // first: "Recording into dive (2).avi. This camera sends raw pictures: the recording is
    // encoded."
    QStringList status;
    if (path != chosen)
        status << QStringLiteral("Recording into %1").arg(QFileInfo(path).fileName());
    // Only the message depends on this test; Start is still given AsReceived.
    if (pictures == RecordedPictures::AsReceived && !recording_.WritesAsReceived(pictures))
        status << QStringLiteral("This camera sends raw pictures: the recording is encoded.");
    // Sent before Start, so that a status from OnEnded, should the recording fail at once, comes
    // later and stays.
    if (!status.isEmpty())
        emit StatusMessage(status.join(QStringLiteral(". ")));
    recording_.Start(path.toStdString(), pictures);
}

// A recording the program ended: the status bar says so in short, the box
// says what became of the file.
void RecordHandler::StopWithMessage(const QString& status, const QString& warning) {
    emit StatusMessage(status);
    ShowWarning(owner_, QString::fromLatin1(kPlayerCaption), warning);
}

// A recording that never started gets a box alone, one the program broke off gets a status and a
// box, and an ordinary end gets neither. Without a default case, a compiler that checks enum
// switches can point out a reason not handled here.
void RecordHandler::OnEnded(RecordingEnd reason) {
    switch (reason) {
    case RecordingEnd::FileNotOpened:
        ShowWarning(owner_, QString::fromLatin1(kPlayerCaption),
                    QStringLiteral("Invalid file name"));
        break;
    case RecordingEnd::FileInUse:
        ShowWarning(owner_, QString::fromLatin1(kPlayerCaption),
                    QStringLiteral("Another copy of the program is recording into this file."));
        break;
    case RecordingEnd::EncoderFailed:
    case RecordingEnd::MuxerFailed:
        ShowWarning(owner_, QString::fromLatin1(kPlayerCaption),
                    QStringLiteral("The recording could not be started."));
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
    // The status is the same as for WriteFailed; only the box tells that the file still has to be
    // finished and needs room for it.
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
    // No file is kept here either, but the cause is the disk, not missing pictures as in
    // NothingRecorded.
    case RecordingEnd::NothingWritten:
        StopWithMessage(QStringLiteral("Nothing was recorded: the disk took no picture."),
                        QStringLiteral("Nothing was recorded: the disk is almost full or could "
                                       "not be written before the first picture, so no file was "
                                       "kept."));
        break;
    case RecordingEnd::Stopped:
    case RecordingEnd::FileFull:
    case RecordingEnd::SizeChanged:
        break; // by the operator, or the recording went on
    }
}

void WireRecordingControls(RecordingSession& recording, RecordHandler& handler,
                           CCameraControlDialog& panel) {
    QObject::connect(&panel, &CCameraControlDialog::RecordRequested, &handler,
                     &RecordHandler::ToggleRecording);
    // The button follows the session's state, not the click, and uses the same test as
    // ToggleRecording: it looks pressed exactly when a press would stop.
    QObject::connect(&recording, &RecordingSession::RecordStateChanged, &panel, [&] {
        panel.ShowRecordPressed(recording.Record() != RecordingSession::RecordState::Released);
    });
    QObject::connect(&panel, &CCameraControlDialog::CaptionToggled, &recording,
                     &RecordingSession::SetCaptionFlag);
    QObject::connect(&recording, &RecordingSession::CaptionFlagChanged, &panel,
                     [&] { panel.ShowCaption(recording.CaptionFlag()); });
    // The signal tells only of changes after it is connected, so the present flag is shown once by
    // hand.
    panel.ShowCaption(recording.CaptionFlag());
}

} // namespace zelk
