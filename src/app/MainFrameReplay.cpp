// The main frame's part of a replay: opening a recording, the title, the keys
// that move in time, and what a replay leaves out.
#include "app/MainFrame.h"

#include "app/CommandIds.h"
#include "app/StringTable.h"
#include "common/StreamTime.h"
#include "common/widgets/Warning.h"
#include "recording/RecordingSettings.h"
#include "recording/StartFolder.h"
#include "recording/widgets/SnapshotHandler.h"
#include "replay/ReplaySession.h"
#include "replay/widgets/ReplayBar.h"
#include "video/widgets/CCameraControlDialog.h"
#include "video/widgets/CVideoWindow.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>

namespace zelk {
namespace {

constexpr std::int64_t kJump = StreamTime(std::chrono::seconds(10)).count();

} // namespace

void MainFrame::CreateReplay() {
    struct Key {
        int commandId;
        QString text;
        QKeySequence key;
        std::function<void()> act;
    };
    // A step shows one frame, which makes sense only while the picture stands.
    const Key keys[] = {
        {cmd::kReplayStepBack, tr("Step back"), QKeySequence(Qt::Key_Left),
         [this] {
             if (video_.IsPaused())
                 replay_->Step(-1);
         }},
        {cmd::kReplayStepForward, tr("Step forward"), QKeySequence(Qt::Key_Right),
         [this] {
             if (video_.IsPaused())
                 replay_->Step(1);
         }},
        {cmd::kReplayJumpBack, tr("Back 10 s"), QKeySequence(Qt::Key_PageUp),
         [this] { replay_->Jump(-kJump); }},
        {cmd::kReplayJumpForward, tr("Forward 10 s"), QKeySequence(Qt::Key_PageDown),
         [this] { replay_->Jump(kJump); }},
        {cmd::kReplayPlayPause, tr("Play or pause"), QKeySequence(Qt::Key_Space),
         [this] { replayBar_->TogglePlay(); }},
        {cmd::kReplayFaster, tr("Faster"), QKeySequence(Qt::Key_Plus),
         [this] { replayBar_->StepSpeed(1); }},
        {cmd::kReplaySlower, tr("Slower"), QKeySequence(Qt::Key_Minus),
         [this] { replayBar_->StepSpeed(-1); }},
    };
    for (const Key& key : keys) {
        QAction* action = AddAction(key.commandId, key.text);
        action->setShortcut(key.key);
        addAction(action); // no menu shows it: the window takes its key
        connect(action, &QAction::triggered, this, key.act);
    }
    // The one notice of where the replay is, for every window that follows it.
    connect(replay_, &ReplaySession::Moved, cameraPanel_, &CCameraControlDialog::ShowReplayState);
    connect(replay_, &ReplaySession::Opened, this, &MainFrame::OnReplayOpened);
    connect(replay_, &ReplaySession::Closed, this, &MainFrame::OnReplayClosed);
    connect(replay_, &ReplaySession::Failed, this,
            [this](const QString& message) { ShowWarning(this, kAppName, message); });
    // A shot of a replay is named after the time its picture was recorded.
    snapshots_->SetPictureTime([this] { return replay_->RecordedAtNow(); });
    UpdateReplayActions();
}

void MainFrame::OnOpenRecording() {
    if (connected_)
        return;
    // At first where recordings go.
    const QString folder = StartFolder(settings::kReplayFolder,
                                       StartFolder(settings::kRecordingFolder, VideosFolder()));
    const QString path = QFileDialog::getOpenFileName(this, tr("Open recording"), folder,
                                                      tr("AVI Files (*.avi);;All Files (*)"));
    if (!path.isEmpty())
        OpenRecording(path);
}

void MainFrame::OpenRecording(const QString& path) {
    if (connected_)
        return;
    RememberFolderOf(settings::kReplayFolder, path);
    replay_->Open(path);
}

void MainFrame::OnReplayOpened(const QString& path) {
    setWindowTitle(
        QStringLiteral("%1 - replay of dive %2").arg(kAppName, QFileInfo(path).fileName()));
    cameraPanel_->UpdateControls(true);
    UpdateReplayActions();
    videoWindow_->setFocus(); // where the keys that move in time go
}

void MainFrame::OnReplayClosed() {
    if (!connected_)
        setWindowTitle(kAppName);
    cameraPanel_->UpdateControls(false);
    UpdateReplayActions();
}

void MainFrame::UpdateReplayActions() {
    for (int id :
         {cmd::kReplayStepBack, cmd::kReplayStepForward, cmd::kReplayJumpBack,
          cmd::kReplayJumpForward, cmd::kReplayPlayPause, cmd::kReplayFaster, cmd::kReplaySlower})
        Action(id)->setEnabled(replay_->IsOpen());
}

} // namespace zelk
