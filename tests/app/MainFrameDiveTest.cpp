// A dive against zelk-sim: the log kept from the login to the disconnection,
// three events marked (one during a recording) with their notes given on the
// note line and in the Events window, and the dive's files read back.
#include "app/CommandIds.h"
#include "app/MainFrame.h"
#include "common/widgets/ObjectNames.h"
#include "dive/DiveFormat.h"
#include "dive/DiveMedia.h"
#include "dive/DiveSettings.h"
#include "dive/widgets/CEventsWindow.h"
#include "dive/widgets/NoteLine.h"
#include "recording/DiveRecording.h"
#include "recording/ExifProbe.h"
#include "recording/TelemetryTrack.h"
#include "recording/widgets/RecordHandler.h"
#include "replay/ReplaySession.h"
#include "replay/widgets/ReplayBar.h"
#include "support/ConnectDialogDriver.h"
#include "support/SimProcess.h"
#include "support/TempConfig.h"
#include "support/WaitUntil.h"
#include "video/widgets/CCameraControlDialog.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <gtest/gtest.h>

namespace zelk {

// GoogleTest finds PrintTo by argument-dependent lookup, so it stands in the namespace of
// ReplayEventMark and not in the unnamed one below.
void PrintTo(const ReplayEventMark& mark, std::ostream* out) {
    *out << "event " << mark.number << " at frame " << mark.frame;
}

namespace {

using test::kBound;
using test::WaitUntil;

// A file that can't be opened reads as empty, so a missing file shows up as a failed comparison in
// the caller.
QByteArray Contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class MainFrameDiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        config.Reset();
        // Set before the connection, because the log opens with the login and takes its folder
        // then. The dives so land in the temporary directory.
        dive::kDivesFolderSetting.Write(dir.filePath(QStringLiteral("dives")));
        // The simulator repeats one fixed sensor record, which makes every reading predictable:
        // the tests below expect light 80, heading 271 and, from 125 tenths of a metre, a depth of
        // 12.5 m.
        ASSERT_TRUE(sim.Start({"--device", "helm", "--password", "pw", "--command-port", "0",
                               "--discovery-port", "0", "--video-small", "160x120@25",
                               "--sensor-record", "80,0,0,0,0,125,271"}));
        DiscoveryOptions options;
        options.endpoints = sim.Ports();
        frame.SetDiscoveryOptions(options);
        frame.show();
        test::ConnectThroughDialog(*frame.Action(cmd::kConnect), "127.0.0.1", "pw");
        ASSERT_TRUE(frame.IsConnected());
        frame.activateWindow();
        // A widget has the keyboard focus only in the active window, and Mark() checks that the
        // note line has it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
        // An event takes its picture, its readings and its place in the log from these three
        // sources. Marking before all are there could give an event without a picture or depth.
        ASSERT_TRUE(WaitUntil([&] {
            return frame.Video().HasRenderer() &&
                   frame.Sensors().FreshRecord(std::chrono::steady_clock::now()) &&
                   frame.Dive().CurrentState() == dive::DiveLog::State::Open;
        }));
    }

    // Marks an event and answers its note line with keys, Escape when none.
    void Mark(const char* note) {
        frame.Action(cmd::kMarkEvent)->trigger();
        dive::NoteLine* line = frame.EventNoteLine();
        // A failed ASSERT leaves only this helper, not the test that called it, so the test goes
        // on to its own checks.
        ASSERT_TRUE(line->isVisible());
        ASSERT_TRUE(line->hasFocus());
        if (note != nullptr) {
            QTest::keyClicks(line, QString::fromLatin1(note));
            QTest::keyClick(line, Qt::Key_Return);
        } else {
            // Escape gives up the note, not the event: event 2 is marked this way and is read back
            // below with an empty note.
            QTest::keyClick(line, Qt::Key_Escape);
        }
        EXPECT_FALSE(line->isVisible());
    }

    QAbstractButton* RecordButton() {
        // This is the button widget itself, which the test clicks. frame.RecordButton() is a
        // different object, the one that takes the file chooser.
        return frame.CameraPanel()->findChild<QAbstractButton*>(ControlName(1008));
    }

    test::TempConfig config;
    QTemporaryDir dir;
    test::SimProcess sim;
    // Declared last, so the window is destroyed first, while the simulator it is connected to and
    // the folder it writes to still exist.
    MainFrame frame;
};

TEST_F(MainFrameDiveTest, ADiveWithThreeEventsIsKeptInItsFolder) {
    QAction* mark = frame.Action(cmd::kMarkEvent);
    EXPECT_EQ(mark->shortcut(), QKeySequence(QStringLiteral("Ctrl+M")));
    EXPECT_EQ(mark->statusTip(), "Mark what the camera shows now");
    EXPECT_TRUE(frame.findChild<QToolBar*>()->actions().contains(mark));
    EXPECT_EQ(frame.Action(cmd::kEventsWindow)->text(), "&Events");

    Mark("crack, 20 cm");
    EXPECT_EQ(frame.statusBar()->currentMessage(), "Event 1 marked at 12.5 m");

    const QString recording = dir.filePath(QStringLiteral("survey.avi"));
    // The chooser answers with a fixed path, so the click below starts recording without a file
    // dialog that would wait for an operator.
    frame.RecordButton()->SetFileChooser(
        [&](QWidget*, const QString&, const QString&, const QString&) { return recording; });
    RecordButton()->click();
    // With five frames written the newest has index 4, which is the lower bound the event's frame
    // is checked against further down.
    ASSERT_TRUE(WaitUntil([&] { return frame.Recording().FramesWritten() >= 5; }));
    Mark(nullptr);
    // Recorded on well past the event, so that the replay can go back to it.
    const std::int64_t marked = frame.Recording().FramesWritten();
    ASSERT_TRUE(WaitUntil([&] { return frame.Recording().FramesWritten() >= marked + 20; }));
    RecordButton()->click();
    ASSERT_TRUE(WaitUntil([&] { return !frame.Recording().IsRecording(); }));
    // The dive lets go of the recording's name separately from the recorder stopping. Event 3 has
    // to wait for both, or it could still be tied to survey.avi.
    ASSERT_TRUE(WaitUntil([&] { return frame.Dive().RunningRecording().isEmpty(); }));
    Mark(nullptr);
    EXPECT_EQ(frame.statusBar()->currentMessage(), "Event 3 marked at 12.5 m");

    // The Events window shows them; a note edited there is written back.
    QTableWidget* table = frame.EventsWindow()->Table();
    ASSERT_EQ(table->rowCount(), 3);
    EXPECT_EQ(table->item(0, dive::CEventsWindow::kNoteColumn)->text(), "crack, 20 cm");
    EXPECT_EQ(table->item(1, dive::CEventsWindow::kDepthColumn)->text(), "12.5 m");
    // As the operator does: F2 on the note, the new text, Enter.
    frame.Action(cmd::kEventsWindow)->trigger();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.EventsWindow()));
    table->setCurrentCell(2, dive::CEventsWindow::kNoteColumn);
    QTest::keyClick(table, Qt::Key_F2);
    // An item view makes its cell editor a child of the viewport, and only once editing has begun,
    // so it is looked up after F2.
    auto* editor = table->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, QStringLiteral("weld B"));
    QTest::keyClick(editor, Qt::Key_Return); // the view takes it in a moment
    EXPECT_TRUE(WaitUntil([&] { return frame.Dive().Events()[2].note == "weld B"; }));
    frame.Action(cmd::kEventsWindow)->trigger(); // hidden again
    frame.Dive().WaitUntilWritten();
    // Being written to disk doesn't yet put a picture in the table; the icons are polled while the
    // window's events run.
    ASSERT_TRUE(WaitUntil([&] {
        for (int row = 0; row < 3; ++row)
            if (table->item(row, dive::CEventsWindow::kPictureColumn)->icon().isNull())
                return false;
        return true;
    })) << "every event shows its picture";

    // Kept now, because the files are read after the disconnection has closed the log.
    const QString folder = frame.Dive().Folder();
    frame.Action(cmd::kDisconnect)->trigger();
    ASSERT_TRUE(WaitUntil([&] { return !frame.IsConnected(); }));
    // Closing the log may still have writes under way, so they are waited for before any file is
    // read back.
    frame.Dive().WaitUntilWritten();

    EXPECT_EQ(QFileInfo(folder).absolutePath(), dir.filePath(QStringLiteral("dives")));
    const dive::EventsRead events =
        dive::EventsTable::Read(QDir(folder).filePath(dive::kEventsFile));
    ASSERT_EQ(events.events.size(), 3U);
    EXPECT_EQ(events.skippedLines, 0);
    const std::vector<QString> notes{"crack, 20 cm", "", "weld B"};
    for (std::size_t i = 0; i < 3; ++i) {
        const dive::DiveEvent& e = events.events[i];
        EXPECT_EQ(e.number, int(i) + 1);
        EXPECT_EQ(e.note, notes[i]);
        // Exact comparison of doubles works here because 12.5 and 271 have exact binary forms.
        EXPECT_EQ(e.depthMetres, 12.5);
        EXPECT_EQ(e.headingDegrees, 271.0);
        EXPECT_EQ(e.light, 80);
        // Only event 2 was marked during the recording, so it alone names a file and a frame; the
        // events before and after leave both empty.
        EXPECT_EQ(e.recordingFile, i == 1 ? recording : QString()) << i;
        EXPECT_EQ(e.frame.has_value(), i == 1) << i;
        EXPECT_EQ(e.pictureFile, dive::EventPictureName(int(i) + 1));
        // The depth is in the picture as well as in the table, as the EXIF rational 125/10, that
        // is 12.5 m.
        const test::ExifTags tags =
            test::ReadExifTags(Contents(QDir(folder).filePath(e.pictureFile)));
        EXPECT_EQ(tags.count("Exif.Photo.DateTimeOriginal"), 1U) << i;
        EXPECT_EQ(tags.count("Exif.Photo.WaterDepth") ? tags.at("Exif.Photo.WaterDepth") : "",
                  "125/10")
            << i;
    }
    ASSERT_TRUE(events.events[1].frame);
    // The frame was taken between the fifth frame written and the end of the recording, so its
    // index is at least 4 and below the final count.
    EXPECT_GE(*events.events[1].frame, 4);
    EXPECT_LT(*events.events[1].frame, frame.Recording().FramesWritten());

    const QByteArray telemetry = Contents(QDir(folder).filePath(dive::kTelemetryFile));
    EXPECT_TRUE(telemetry.startsWith(QByteArray::fromStdString(TelemetryTrack::TableHeader())));
    // The leading comma and the line end pin the pattern to whole trailing columns, so a row
    // matches only if light, heading, depth and everything after them agree. Two such rows show
    // that the telemetry went on beyond one sample.
    EXPECT_GE(telemetry.count(",80,271,12.5,0,0,0,0,\n"), 2);
    const dive::MediaRead media = dive::MediaTable::Read(QDir(folder).filePath(dive::kMediaFile));
    ASSERT_EQ(media.media.size(), 1U);
    EXPECT_EQ(media.media[0].file, recording);
    EXPECT_GT(media.media[0].lengthMs.value_or(0), 0);
    QSettings info(QDir(folder).filePath(dive::kDiveInfoFile), QSettings::IniFormat);
    info.beginGroup(dive::kDiveGroup);
    EXPECT_EQ(info.value(dive::kVehicleKindKey).toString(), "Digital Helm");
    EXPECT_EQ(info.value(dive::kAddressKey).toString(), "127.0.0.1");
    EXPECT_TRUE(info.contains(dive::kEndKey));
    // The log is closed: Mark says so.
    frame.Action(cmd::kMarkEvent)->trigger();
    EXPECT_EQ(frame.statusBar()->currentMessage(), "No event was marked: No dive is logged now.");

    // The recording replayed opens its dive: the position bar marks its event
    // (the dive's others belong to no recording), a double-click on the event
    // goes to its frame, and an event marked there joins the dive's and the
    // bar's.
    frame.OpenRecording(recording);
    // The replay and its dive's log become ready separately, and the checks that follow need both.
    ASSERT_TRUE(WaitUntil([&] {
        return frame.Replaying().Now() && frame.Dive().CurrentState() == dive::DiveLog::State::Open;
    }));
    EXPECT_EQ(frame.Dive().Folder(), folder);
    ASSERT_EQ(table->rowCount(), 3);
    EXPECT_EQ(frame.ReplayPositionBar()->Events(),
              (std::vector<ReplayEventMark>{{2, *events.events[1].frame}}));
    // Played to its end, where it stops.
    ASSERT_TRUE(WaitUntil([&] {
        const ReplayPosition& at = frame.Replaying().Now()->position;
        return at.paused && at.frame == at.frames - 1;
    }));
    frame.Action(cmd::kEventsWindow)->trigger();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.EventsWindow()));
    // The rectangle is in viewport coordinates, so the clicks go to the viewport and not to the
    // table.
    const QRect cell = table->visualItemRect(table->item(1, dive::CEventsWindow::kTimeColumn));
    QSignalSpy chosen(frame.EventsWindow(), &dive::CEventsWindow::Chosen);
    // A view takes a double-click only after the press of a first click.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    // The click and the double-click together choose the event once; the single click alone
    // chooses nothing.
    EXPECT_EQ(chosen.count(), 1);
    ASSERT_TRUE(WaitUntil(
        [&] { return frame.Replaying().Now()->position.frame == *events.events[1].frame; }));
    // The replay is paused on event 2's frame, so event 4 gets that same frame number. The vehicle
    // is disconnected by now, and the depth comes from the recording.
    frame.Action(cmd::kMarkEvent)->trigger();
    EXPECT_TRUE(frame.statusBar()->currentMessage().startsWith("Event 4 marked at "))
        << frame.statusBar()->currentMessage().toStdString();
    QTest::keyClick(frame.EventNoteLine(), Qt::Key_Escape);
    frame.Dive().WaitUntilWritten();
    const dive::EventsRead after =
        dive::EventsTable::Read(QDir(folder).filePath(dive::kEventsFile));
    ASSERT_EQ(after.events.size(), 4U);
    EXPECT_EQ(after.events[3].recordingFile, recording);
    EXPECT_EQ(after.events[3].frame, events.events[1].frame);
    EXPECT_EQ(after.events[3].depthMetres, 12.5) << "as recorded";
    EXPECT_TRUE(QFileInfo(QDir(folder).filePath(dive::EventPictureName(4))).isFile());
    // Two events on one frame keep a mark each; the bar doesn't merge them.
    EXPECT_EQ(
        frame.ReplayPositionBar()->Events(),
        (std::vector<ReplayEventMark>{{2, *events.events[1].frame}, {4, *events.events[1].frame}}));
    frame.Replaying().Close();
    // Closing the replay clears the marks at once, without a wait.
    EXPECT_TRUE(frame.ReplayPositionBar()->Events().empty());
}

// A replay whose log cannot be kept says so while it runs, and no longer
// once it ends.
TEST(MainFrameDiveOff, TheLogsPaneFollowsTheReplayItIsOffFor) {
    test::TempConfig config;
    test::DiveRecording recording;
    ASSERT_TRUE(recording.Record(10));
    // A file with the log's own name but a foreign header lies in the folder the replay would log
    // to. It has to be there before the recording is opened.
    QFile foreign(QDir(recording.Folder()).filePath(dive::kEventsFile));
    ASSERT_TRUE(foreign.open(QIODevice::WriteOnly));
    foreign.write("when,what\n");
    foreign.close();
    // Unless set, the dives lie in the user's videos folder (here the test's own).
    EXPECT_EQ(dive::DivesFolder(),
              QDir(config.Path()).filePath(QStringLiteral("videos/ZELK Client")));
    MainFrame frame;
    frame.show();
    auto* pane = frame.findChild<QLabel*>(QStringLiteral("diveLogPane"));
    ASSERT_NE(pane, nullptr);

    frame.OpenRecording(recording.Path());
    // The pane appears only after the replay has tried to open the log, so it is waited for.
    ASSERT_TRUE(WaitUntil([&] { return pane->isVisible(); }));
    EXPECT_EQ(pane->text(), "Dive log off");
    EXPECT_TRUE(pane->toolTip().endsWith("belongs to another program and stays."));
    EXPECT_EQ(frame.statusBar()->currentMessage(), pane->toolTip());
    frame.Replaying().Close();
    // Close() hides the pane before it returns, so no wait is needed.
    EXPECT_FALSE(pane->isVisible());
    // Refusing the log must leave the foreign file exactly as it was, with nothing appended and no
    // header replaced.
    EXPECT_EQ(Contents(foreign.fileName()), "when,what\n");
}

} // namespace
} // namespace zelk
