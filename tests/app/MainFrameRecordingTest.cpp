// The main frame and a running recording: closing the window finishes the
// file; the journal holds the recording while it runs, and the telemetry
// track lies beside it, beside another program's table too, which the
// status bar tells of; Record, Shot and Mark from the joystick.
#include "app/CloseSignals.h"
#include "app/MainFrame.h"

#include "common/widgets/ObjectNames.h"
#include "common/widgets/Warning.h"
#include "dive/DiveLog.h"
#include "recording/AviProbe.h"
#include "recording/widgets/RecordHandler.h"
#include "support/TempConfig.h"
#include "video/VideoTestSupport.h"
#include "video/widgets/CCameraControlDialog.h"
#include "video/widgets/CVideoWindow.h"

#include "common/SettingsStore.h"
#include "recording/RecordingJournal.h"

#include "app/CommandIds.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace zelk {
namespace {

// A shown main frame whose "Record" saves into a folder of the test's own,
// beside zelk-sim's small video.
class MainFrameRecording : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.Start({"--video-small", "160x120@25"}));
        frame.show();
    }

    // The file "Record" saves to from now on: name in the test's folder.
    QString RecordInto(const char* name) {
        QString path = dir.filePath(QString::fromLatin1(name));
        frame.RecordButton()->SetFileChooser([path](QWidget*, const QString&, const QString&,
                                                    const QString&) -> QString { return path; });
        return path;
    }

    // Opens the video link to zelk-sim.
    void OpenVideo() {
        frame.Video().SetEndpoints(sim.endpoints);
        frame.Video().OpenVideoLink({1, 2, 3, 4}, kLoopbackIpv4, 0);
    }

    test::TempConfig config;
    test::LiveSim sim;
    QTemporaryDir dir;
    MainFrame frame;
};

TEST_F(MainFrameRecording, ClosingTheWindowWaitsForTheFinishedFile) {
    const QString path = RecordInto("closing.avi");
    QFile foreignTable(dir.filePath(QStringLiteral("closing.csv")));
    ASSERT_TRUE(foreignTable.open(QIODevice::WriteOnly));
    foreignTable.write("depth,time\n");
    foreignTable.close();

    OpenVideo();
    ASSERT_TRUE(test::WaitUntil([&] { return frame.Video().HasRenderer(); }));
    frame.CameraPanel()->findChild<QAbstractButton*>(ControlName(1008))->click();
    ASSERT_TRUE(test::WaitUntil([&] { return frame.Recording().FramesWritten() >= 3; }));
    const RecordingJournal journal(QFileInfo(SettingsFilePath()).absolutePath());
    EXPECT_EQ(journal.Pending(), QStringList{path});
    EXPECT_TRUE(test::WaitUntil([&] {
        return frame.statusBar()->currentMessage() ==
               "closing.csv belongs to another program and stays; the table is in closing (2).csv.";
    })) << frame.statusBar()->currentMessage().toStdString();

    frame.close();
    // No waiting here: the file was finished before close returned.
    const test::AviFacts facts = test::ProbeAvi(path.toStdString());
    EXPECT_GE(facts.declaredFrames, 3);
    EXPECT_EQ(facts.declaredFrames, frame.Recording().FramesWritten());
    EXPECT_TRUE(journal.Pending().isEmpty());
    for (const char* sidecar : {"closing.srt", "closing (2).csv"})
        EXPECT_TRUE(QFileInfo::exists(dir.filePath(QString::fromLatin1(sidecar)))) << sidecar;
}

// "Record" and "Shot" in the File menu, on their keys and on the joystick do
// what the camera panel's buttons do, and are disabled while those are; the
// status bar shows the running recording.
TEST_F(MainFrameRecording, RecordAndShotAreAtHandAndTheRecordingInSight) {
    const QString path = RecordInto("dive.avi");
    QAction* record = frame.Action(cmd::kRecord);
    QAction* shot = frame.Action(cmd::kShot);
    ASSERT_NE(record, nullptr);
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(record->shortcut(), QKeySequence(QStringLiteral("Ctrl+R")));
    EXPECT_EQ(shot->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+S")));
    QStringList fileMenu;
    for (QAction* item : frame.menuBar()->actions().at(0)->menu()->actions())
        fileMenu << item->text();
    EXPECT_TRUE(fileMenu.contains(QStringLiteral("Record")) &&
                fileMenu.contains(QStringLiteral("Shot")))
        << fileMenu.join(QLatin1Char('|')).toStdString();
    auto* recordButton = frame.CameraPanel()->findChild<QAbstractButton*>(ControlName(1008));
    EXPECT_FALSE(record->isEnabled()) << "no video: the panel's buttons are disabled";
    EXPECT_FALSE(shot->isEnabled());

    OpenVideo();
    ASSERT_TRUE(test::WaitUntil([&] { return record->isEnabled() && shot->isEnabled(); }));
    record->trigger();
    EXPECT_TRUE(recordButton->isChecked());
    EXPECT_TRUE(frame.Recording().IsRecording());
    const auto* pane = frame.statusBar()->findChild<QLabel*>(QStringLiteral("recordingPane"));
    ASSERT_NE(pane, nullptr);
    const QRegularExpression status(QStringLiteral("^\u25CF dive\\.avi 00:00:0\\d \\d+\\.\\d MB$"));
    ASSERT_TRUE(test::WaitUntil([&] { return pane->isVisible(); }));
    EXPECT_TRUE(status.match(pane->toolTip()).hasMatch()) << pane->toolTip().toStdString();

    // A joystick's press, told once, toggles once.
    emit frame.Control().JoystickFunctionPressed(JoystickFunction::Record);
    EXPECT_FALSE(frame.Recording().IsRecording());
    EXPECT_FALSE(recordButton->isChecked());
    EXPECT_FALSE(pane->isVisible());
    ASSERT_TRUE(test::WaitUntil([&] { return QFileInfo::exists(path); }));

    // The joystick's event button, pressed once, marks one event.
    frame.Dive().BeginDive(dir.filePath(QStringLiteral("dives")),
                           {QStringLiteral("Digital Helm"), QStringLiteral("127.0.0.1")});
    ASSERT_TRUE(
        test::WaitUntil([&] { return frame.Dive().CurrentState() == dive::DiveLog::State::Open; }));
    emit frame.Control().JoystickFunctionPressed(JoystickFunction::MarkEvent);
    EXPECT_EQ(frame.Dive().Events().size(), 1U);
    EXPECT_EQ(frame.statusBar()->currentMessage(), "Event 1 marked");
    frame.close();
}

// A logout's SIGTERM while a recording runs and a message box waits for the
// operator: the box goes, and the window closes as File > Exit does, so the
// file is whole: every frame ffprobe counts is in the header's count.
TEST_F(MainFrameRecording, SigtermClosesAsExitDoesAndTheFileIsWhole) {
    const QString path = RecordInto("logout.avi");
    const CloseSignals closer([&] { CloseLikeExit(frame); });
    ASSERT_TRUE(closer.IsInstalled());
    OpenVideo();
    ASSERT_TRUE(test::WaitUntil([&] { return frame.Video().HasRenderer(); }));
    frame.CameraPanel()->findChild<QAbstractButton*>(ControlName(1008))->click();
    ASSERT_TRUE(test::WaitUntil([&] { return frame.Recording().FramesWritten() >= 3; }));

    bool boxShown = false;
    QTimer::singleShot(0, &frame, [&] {
        // The signal comes while the box's own loop runs.
        QTimer::singleShot(0, [] { ::kill(::getpid(), SIGTERM); });
        boxShown = true;
        ShowWarning(&frame, QStringLiteral("ZELK Client"), QStringLiteral("Waiting"));
    });
    ASSERT_TRUE(test::WaitUntil([&] { return boxShown && !frame.isVisible(); }));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(frame.Recording().Record(), RecordingSession::RecordState::Released);

    test::SimProcess probe;
    ASSERT_TRUE(probe.LaunchCommand({"ffprobe", "-v", "error", "-count_frames", "-select_streams",
                                     "v:0", "-show_entries", "stream=nb_frames,nb_read_frames",
                                     "-of", "csv=p=0", path}));
    ASSERT_EQ(probe.WaitForExit(), 0);
    const QStringList counts = probe.Output().trimmed().split(',');
    ASSERT_EQ(counts.size(), 2) << probe.Output().toStdString();
    EXPECT_GE(counts[0].toInt(), 3);
    EXPECT_EQ(counts[0], counts[1]); // declared in the header, and read
    EXPECT_EQ(counts[0].toLongLong(), frame.Recording().FramesWritten());
}

} // namespace
} // namespace zelk
