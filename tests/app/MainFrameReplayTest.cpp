// The main window replaying a dive: the command, the title, the camera panel
// and the keys that move in time, the instruments' "No data", a shot named
// after the time its picture was recorded, and no recording of a replay.
#include "app/CommandIds.h"
#include "app/MainFrame.h"
#include "common/widgets/ObjectNames.h"
#include "common/widgets/Warning.h"
#include "recording/DiveRecording.h"
#include "recording/ProposedFileName.h"
#include "recording/widgets/RecordHandler.h"
#include "recording/widgets/SnapshotHandler.h"
#include "replay/ReplaySession.h"
#include "replay/widgets/ReplayBar.h"
#include "sensors/widgets/CLightGauge.h"
#include "sensors/widgets/CSensorsDialog.h"
#include "support/QtPrint.h"
#include "support/TempConfig.h"
#include "support/WaitUntil.h"
#include "video/widgets/CCameraControlDialog.h"
#include "video/widgets/CVideoWindow.h"

#include <QAbstractButton>
#include <QAction>
#include <QFileInfo>
#include <QLabel>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace zelk {
namespace {

using test::WaitUntil;

class MainFrameReplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dive.Record(40));
        frame.show();
        frame.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
    }
    QWidget* Control(int id) const {
        return frame.CameraPanel()->findChild<QWidget*>(ControlName(id));
    }
    std::int64_t Shown() { return frame.Replaying().Now()->position.frame; }
    bool Settles(std::int64_t expected) {
        return WaitUntil([&] { return Shown() == expected; });
    }

    test::TempConfig config;
    test::DiveRecording dive;
    MainFrame frame;
};

TEST_F(MainFrameReplayTest, ReplaysADiveWithTheSameWindowsAndMovesInTime) {
    QAction* open = frame.Action(cmd::kOpenRecording);
    ASSERT_NE(open, nullptr);
    EXPECT_TRUE(open->isEnabled());
    EXPECT_EQ(open->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
    EXPECT_EQ(open->statusTip(), QStringLiteral("Replay a recorded dive"));

    frame.OpenRecording(dive.Path());
    ASSERT_TRUE(WaitUntil([&] { return frame.Replaying().IsOpen(); }));
    EXPECT_EQ(frame.windowTitle(),
              QStringLiteral("ZELK Client - replay of dive 2026.05.17 14.03.59.avi"));
    EXPECT_TRUE(frame.ReplayPositionBar()->isVisible());
    EXPECT_TRUE(frame.Video().HasRenderer());

    // The camera panel plays and pauses; what belongs to the camera or to
    // recording is disabled; the zoom and the shot work.
    frame.CameraPanel()->show();
    for (int id : {1009, 1006, 1010, 1013})
        EXPECT_TRUE(Control(id)->isEnabled()) << id;
    for (int id : {1008, 1011, 1012, 1052})
        EXPECT_FALSE(Control(id)->isEnabled()) << id;
    static_cast<QAbstractButton*>(Control(1006))->click(); // Pause
    EXPECT_TRUE(frame.Video().IsPaused());
    EXPECT_TRUE(static_cast<QAbstractButton*>(Control(1006))->isChecked());
    EXPECT_FALSE(static_cast<QAbstractButton*>(Control(1009))->isChecked());

    // The keys, in the picture.
    frame.VideoWindow()->setFocus();
    frame.Replaying().Seek(2);
    ASSERT_TRUE(Settles(2));
    QTest::keyClick(frame.VideoWindow(), Qt::Key_Right);
    EXPECT_TRUE(Settles(3));
    QTest::keyClick(frame.VideoWindow(), Qt::Key_Left);
    EXPECT_TRUE(Settles(2));
    QTest::keyClick(frame.VideoWindow(), Qt::Key_PageDown); // 10 s on: the last frame
    EXPECT_TRUE(Settles(39));
    QTest::keyClick(frame.VideoWindow(), Qt::Key_PageUp);
    EXPECT_TRUE(Settles(0));
    // No reading before the first one: the instruments are grey.
    QLabel* noData = frame.SensorsWindow()->NoDataLabel();
    EXPECT_TRUE(WaitUntil([&] { return noData->text() == QStringLiteral("No data"); }));
    EXPECT_FALSE(frame.SensorsWindow()->LightGauge()->isEnabled());

    // The position bar seeks, and shows the time and the length.
    frame.ReplayPositionBar()->Position()->setValue(25);
    EXPECT_TRUE(Settles(25));
    EXPECT_TRUE(WaitUntil([&] {
        return frame.ReplayPositionBar()->Time()->text() == QStringLiteral("00:01 / 00:01");
    })) << frame.ReplayPositionBar()->Time()->text().toStdString();
    EXPECT_TRUE(WaitUntil([&] { return noData->text().isEmpty(); }));
    EXPECT_TRUE(frame.SensorsWindow()->LightGauge()->isEnabled());

    // A shot proposes the time the picture was recorded.
    QTemporaryDir shots;
    QString proposed;
    frame.Snapshots()->SetFileChooser(
        [&](QWidget*, const QString&, const QString&, const QString& path) {
            proposed = QFileInfo(path).fileName();
            return shots.filePath(proposed);
        });
    static_cast<QAbstractButton*>(Control(1010))->click();
    frame.Snapshots()->WaitUntilWritten();
    const std::optional<QDateTime> recordedAt = frame.Replaying().RecordedAtNow();
    ASSERT_TRUE(recordedAt);
    EXPECT_EQ(proposed, ProposedFileName(*recordedAt, QStringLiteral("jpg")));
    EXPECT_TRUE(QFileInfo::exists(shots.filePath(proposed)));

    // A replay is not recorded.
    frame.RecordButton()->ToggleRecording();
    EXPECT_EQ(frame.Recording().Record(), RecordingSession::RecordState::Released);

    frame.Replaying().Close();
    EXPECT_EQ(frame.windowTitle(), QStringLiteral("ZELK Client"));
    EXPECT_FALSE(frame.ReplayPositionBar()->isVisible());
    EXPECT_FALSE(Control(1009)->isEnabled());
    EXPECT_FALSE(frame.Action(cmd::kReplayStepForward)->isEnabled());
}

// The position bar follows a replay that plays on, and wherever a pause
// stops it, the bar shows that frame at once, though it need not show every
// frame while the replay plays.
TEST_F(MainFrameReplayTest, ThePositionBarShowsWhereAPauseStopped) {
    frame.OpenRecording(dive.Path());
    ASSERT_TRUE(WaitUntil([&] { return frame.Replaying().IsOpen(); }));
    const QSlider* bar = frame.ReplayPositionBar()->Position();
    for (const int playedTo : {4, 10, 16, 22, 28}) {
        ASSERT_TRUE(WaitUntil([&] { return Shown() >= playedTo; }));
        frame.Replaying().SetPaused(true);
        EXPECT_EQ(bar->value(), Shown());
        frame.Replaying().SetPaused(false);
    }
}

// A file it cannot replay: a message, and the window as it was.
TEST_F(MainFrameReplayTest, AFileThatCannotBeReplayedChangesNothing) {
    QStringList warnings;
    SetWarningSink([&](QWidget*, const QString&, const QString& text) { warnings << text; });
    frame.OpenRecording(dive.Folder() + QStringLiteral("/missing.avi"));
    ASSERT_TRUE(WaitUntil([&] { return !warnings.isEmpty(); }));
    SetWarningSink({});
    EXPECT_EQ(warnings, QStringList{QStringLiteral(
                            "missing.avi could not be opened: No such file or directory")});
    EXPECT_EQ(frame.windowTitle(), QStringLiteral("ZELK Client"));
    EXPECT_FALSE(frame.Replaying().IsOpen());
    EXPECT_FALSE(frame.ReplayPositionBar()->isVisible());
}

} // namespace
} // namespace zelk
