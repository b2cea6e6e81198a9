/*
 * Starts the main window from settings each test controls and checks what the operator then meets:
 * window placement, the recovery of unfinished recordings, which commands are enabled, the
 * joystick's warning and the Ctrl+Tab walk. What passes from one start to the next goes through
 * the settings file and the journal in its folder, so a test prepares these before it opens the
 * frame. Signals and key events are sent straight to the frame's objects, with no device or link
 * behind them.
 */
#include "app/MainFrame.h"
#include "app/CommandIds.h"
#include "app/FocusCycler.h"
#include "app/FrameSettings.h"
#include "common/SettingsStore.h"
#include "control/widgets/CJoystickDialog.h"
#include "control/widgets/CMotorsControlDialog.h"
#include "recording/RecordingJournal.h"
#include "sensors/widgets/CSensorsDialog.h"
#include "support/QtPrint.h"
#include "support/TempConfig.h"
#include "support/WaitUntil.h"
#include "video/widgets/CCameraControlDialog.h"
#include "video/widgets/CFiltersControlDialog.h"
#include "video/widgets/CStreamStatisticsDialog.h"
#include "video/widgets/CVideoWindow.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QStatusBar>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace zelk {
namespace {

// The frame is not a member here: a test can write to the settings folder before the window
// starts, or start it twice on the same settings. The settings outlive each frame, since a test's
// locals are destroyed before the fixture's members.
class MainFrameTest : public ::testing::Test {
protected:
    void SetUp() override { config.Reset(); }
    // The caller owns the frame. It returns right after show(), which does not wait for the window
    // to be exposed; a test that moves windows must wait for that itself.
    std::unique_ptr<MainFrame> Open() {
        auto frame = std::make_unique<MainFrame>();
        frame->show();
        return frame;
    }
    test::TempConfig config;
};

TEST_F(MainFrameTest, FirstStartPlacesFrameAndHidesToolWindows) {
    auto frame = Open();
    EXPECT_EQ(frame->pos(), QPoint(200, 200));
    EXPECT_EQ(frame->size(), QSize(400, 300));
    // The casts give the braced list one element type; with five different pointer types it could
    // not be deduced.
    for (QWidget* tool :
         {static_cast<QWidget*>(frame->CameraPanel()),
          static_cast<QWidget*>(frame->SensorsWindow()),
          static_cast<QWidget*>(frame->MotorsPanel()), static_cast<QWidget*>(frame->FiltersPanel()),
          static_cast<QWidget*>(frame->StatisticsWindow())}) {
        EXPECT_FALSE(tool->isVisible());
        tool->show();
        EXPECT_EQ(tool->pos(), QPoint(0, 0));
    }
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("ZELK Client"));
    EXPECT_EQ(frame->statusBar()->currentMessage(), QStringLiteral("Ready"));
}

TEST_F(MainFrameTest, StartFinishesTheRecordingsLeftUnfinishedBesideTheWindowAndSaysSo) {
    // The journal is looked for in the settings file's folder, so the entry has to be made there.
    const QString folder = QFileInfo(SettingsFilePath()).absolutePath();
    const QString notes = folder + QStringLiteral("/notes.avi");
    QFile file(notes);
    ASSERT_TRUE(QDir().mkpath(folder));
    // A text file under an .avi name makes the recovery fail in a predictable way. write() returns
    // the byte count, 11 here, or -1 on failure; mkpath() above also succeeds when the folder
    // already exists.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("dive notes\n") > 0);
    file.close();
    ASSERT_TRUE(RecordingJournal(folder).Add(notes));

    // The window is up before the repair has told anything: it runs beside.
    auto frame = Open();
    EXPECT_EQ(frame->statusBar()->currentMessage(), QStringLiteral("Ready"));
    EXPECT_TRUE(test::WaitUntil([&] {
        return frame->statusBar()->currentMessage() ==
               QStringLiteral("Could not recover the unfinished recording %1: it is not an AVI "
                              "file")
                   .arg(notes);
    }));
    // A failed recovery takes its entry out too, so the next start does not try and report the
    // same file again.
    EXPECT_TRUE(RecordingJournal(folder).Pending().isEmpty());
}

TEST_F(MainFrameTest, LayoutSurvivesRestartIncludingToolWindowClosedByItsBox) {
    {
        // As the operator moves windows: once they are on the screen. A move
        // before then is the window manager's placing, which is not saved.
        auto frame = Open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
        // At 310, 120 with a size of 450 × 400 the frame reaches to 760 and 520, inside 800 × 600,
        // so the restored position needs no correction to fit.
        frame->move(310, 120);
        frame->resize(450, 400); // within the offscreen screen (800 × 600)
        frame->Action(cmd::kCameraPanel)->trigger();
        frame->Action(cmd::kMotorsPanel)->trigger();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame->MotorsPanel()));
        frame->MotorsPanel()->move(40, 60);
        frame->Action(cmd::kStatisticsWindow)->trigger();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame->StatisticsWindow()));
        frame->StatisticsWindow()->move(70, 90);
        ASSERT_TRUE(frame->CameraPanel()->isVisible());
        EXPECT_TRUE(frame->Action(cmd::kCameraPanel)->isChecked());

        frame->CameraPanel()->close(); // its close box: hidden, not destroyed
        EXPECT_FALSE(frame->CameraPanel()->isVisible());
        EXPECT_FALSE(frame->Action(cmd::kCameraPanel)->isChecked());
        // Closed while the motors panel and the statistics window are still open: those two must
        // be saved as visible, and the camera panel as hidden.
        frame->close();
    }
    // Reading the stored values before the second start tells a layout that was saved wrongly from
    // one that was restored wrongly.
    EXPECT_EQ(settings::ToolWindow("cd").visible.Read(), 0);
    EXPECT_EQ(settings::ToolWindow("md").visible.Read(), 1);
    EXPECT_EQ(settings::ToolWindow("md").x.Read(), 40);
    EXPECT_EQ(settings::ToolWindow("ssd").visible.Read(), 1);

    auto frame = Open();
    EXPECT_EQ(frame->pos(), QPoint(310, 120));
    EXPECT_EQ(frame->size(), QSize(450, 400));
    EXPECT_FALSE(frame->CameraPanel()->isVisible());
    EXPECT_TRUE(frame->MotorsPanel()->isVisible());
    EXPECT_TRUE(frame->Action(cmd::kMotorsPanel)->isChecked());
    EXPECT_EQ(frame->MotorsPanel()->pos(), QPoint(40, 60));
    EXPECT_TRUE(frame->StatisticsWindow()->isVisible());
    EXPECT_EQ(frame->StatisticsWindow()->pos(), QPoint(70, 90));
}

TEST_F(MainFrameTest, DisconnectedFrameOffersOnlyConnect) {
    auto frame = Open();
    auto enabled = [&](int id) { return frame->Action(id)->isEnabled(); };
    EXPECT_TRUE(enabled(cmd::kConnect));
    EXPECT_FALSE(enabled(cmd::kDisconnect));
    EXPECT_FALSE(enabled(cmd::kChangePassword));
    // None of these needs a connection, so they stay enabled while Connect is the only link
    // command on offer.
    for (int always :
         {cmd::kExit, cmd::kHelp, cmd::kWebSite, cmd::kAbout, cmd::kCameraPanel,
          cmd::kSensorsWindow, cmd::kMotorsPanel, cmd::kFiltersPanel, cmd::kStatisticsWindow})
        EXPECT_TRUE(enabled(always));
}

TEST_F(MainFrameTest, LostJoystickStaysInSightUntilItAnswers) {
    auto frame = Open();
    auto* warning = frame->statusBar()->findChild<QLabel*>("joystickWarning");
    ASSERT_NE(warning, nullptr);
    EXPECT_FALSE(warning->isVisible());
    emit frame->Control().JoystickLost(QStringLiteral("Joystick lost"));
    EXPECT_TRUE(warning->isVisible());
    // A temporary message hides the status bar's ordinary widgets but not its permanent ones; the
    // warning must not give way to a menu's prompt.
    frame->statusBar()->showMessage(QStringLiteral("a menu prompt"));
    EXPECT_TRUE(warning->isVisible());
    emit frame->Control().JoystickAnswering();
    EXPECT_FALSE(warning->isVisible());
}

TEST_F(MainFrameTest, ToolsOffersTheJoystickWindow) {
    auto frame = Open();
    QAction* action = frame->Action(cmd::kJoystickSetup);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), QStringLiteral("Joystick..."));
    EXPECT_EQ(action->statusTip(), QStringLiteral("Choose and set up the joystick"));
    EXPECT_FALSE(frame->JoystickWindow()->isVisible());
    action->trigger();
    EXPECT_TRUE(frame->JoystickWindow()->isVisible());
    EXPECT_NE(frame->statusBar()->findChild<QLabel*>("joystickPane"), nullptr);
}

// Sends a key press or release the way the window system delivers it.
void Key(QWidget* target, Qt::Key key, bool press, Qt::KeyboardModifiers modifiers = {}) {
    // The event can live on the stack because sendEvent() delivers it before returning and does
    // not take ownership.
    QKeyEvent event(press ? QEvent::KeyPress : QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(target, &event);
}

TEST_F(MainFrameTest, CtrlTabWalksTheVisibleWindowsInOrder) {
    auto frame = Open();
    FocusCycler* cycler = frame->Cycler();
    QWidget* video = frame->VideoWindow();

    // Only the video window visible: the focus stays there.
    Key(video, Qt::Key_Control, true);
    Key(video, Qt::Key_Tab, true, Qt::ControlModifier);
    EXPECT_EQ(cycler->Index(), 0);

    frame->CameraPanel()->show();
    frame->MotorsPanel()->show();
    // The index counts hidden windows too: from 0 the walk goes to the camera panel at 1, passes
    // over the hidden 2 to the motors panel at 3, then wraps to 0 and comes to 1 again.
    const int expected[] = {1, 3, 0, 1};
    for (int index : expected) {
        // Each press goes to the video window wherever the walk has got to, so the next stop must
        // follow from the cycler's own index and not from the receiver. Ctrl counts as held since
        // its press above.
        Key(video, Qt::Key_Tab, true, Qt::ControlModifier);
        EXPECT_EQ(cycler->Index(), index);
    }

    // A released Tab, and Tab after Ctrl went up, pass through untouched.
    Key(video, Qt::Key_Tab, false, Qt::ControlModifier);
    EXPECT_EQ(cycler->Index(), 1);
    Key(video, Qt::Key_Control, false);
    Key(video, Qt::Key_Tab, true);
    EXPECT_EQ(cycler->Index(), 1);
}

} // namespace
} // namespace zelk
