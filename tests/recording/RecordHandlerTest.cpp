// "Record" on the camera panel, recording a video session connected to zelk-sim.
#include "recording/widgets/RecordHandler.h"

#include "AviProbe.h"
#include "SmallDisk.h"
#include "common/widgets/ObjectNames.h"
#include "common/widgets/Warning.h"
#include "recording/RecordingJournal.h"
#include "recording/RecordingSession.h"
#include "recording/RecordingSettings.h"
#include "recording/widgets/RecordingOptionsDialog.h"
#include "sensors/SensorSession.h"
#include "support/QtPrint.h"
#include "video/VideoSettings.h"
#include "video/VideoTestSupport.h"
#include "video/WiredVideo.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

namespace zelk {
namespace {

using test::ProbeAvi;
using test::WaitUntil;

// Control numbers of the panel's buttons; ControlName() turns one into the object name that
// Button() searches for.
constexpr int kRecord = 1008;
constexpr int kOn = 1009;
constexpr int kLargeAndSlow = 1011;
constexpr int kCaption = 1052;

// Runs the real panel, handler and recording against a simulated camera. Warnings and the file
// question go to lists instead of dialogs, so a test sets answer, clicks a button and then reads
// what was asked and warned.
class RecordHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Tests in this file write these settings, so each one starts again from the same values:
        // here, recordings are made from the processed picture.
        settings::kVideoMode.Write(0);
        settings::kRecordAsReceived.Write(0);
        // The sink is global and holds this fixture's address; TearDown() takes it out before the
        // fixture goes.
        SetWarningSink([this](QWidget*, const QString& caption, const QString& text) {
            warnings << caption + ": " + text;
        });
        // Stands in for the file dialog: it notes the question and returns answer as it is at that
        // moment. An empty answer is a cancelled dialog.
        handler.SetFileChooser([this](QWidget*, const QString& filter, const QString& suffix,
                                      const QString& proposed) {
            asked << filter + " " + suffix + " " + proposed;
            return answer;
        });
        ASSERT_TRUE(sim.Start(SimArguments()));
        session.SetEndpoints(sim.endpoints);
        WireRecordingControls(recording, handler, panel);
        session.OpenVideoLink({1, 2, 3, 4}, kLoopbackIpv4, 0);
        // The link comes up some time after the call; no test body runs before the session has a
        // renderer.
        ASSERT_TRUE(WaitUntil([&] { return session.HasRenderer(); }));
    }
    void TearDown() override { SetWarningSink({}); }
    // SetUp() calls this, not a constructor, so an override in a derived fixture takes effect.
    virtual QStringList SimArguments() const {
        return {"--video-small", "160x120@25", "--video-large", "192x144@25"};
    }

    QAbstractButton* Button(int id) { return panel.findChild<QAbstractButton*>(ControlName(id)); }
    // Starts recording into name and waits for a few frames.
    void StartRecording(const char* name) {
        // The chooser runs during the click, so the name has to be set first. It stays in answer
        // afterwards, where Finished() finds the file to probe.
        answer = dir.filePath(QString::fromLatin1(name));
        Button(kRecord)->click();
        ASSERT_TRUE(Button(kRecord)->isChecked());
        ASSERT_TRUE(recording.IsRecording());
        ASSERT_TRUE(WaitUntil([&] { return recording.FramesWritten() >= 3; }));
    }
    // Whether the file got its index: the recording finished it.
    bool Finished() const { return ProbeAvi(answer.toStdString()).declaredFrames > 0; }

    QTemporaryDir dir;
    QString answer;
    QStringList asked;
    QStringList warnings;
    test::LiveSim sim;
    test::WiredVideo video;
    // Short names for parts of video, which therefore has to be declared above them.
    VideoSession& session = video.session;
    CCameraControlDialog& panel = video.panel;
    SensorSession sensors;
    QTemporaryDir settingsFolder; // the journal's
    RecordingJournal journal{settingsFolder.path()};
    // The recording refers to the session, sensors and journal above it, and the handler below
    // refers to the recording. Members are destroyed in reverse order, so nobody outlives what it
    // uses; keep this order.
    RecordingSession recording{session, sensors, journal};
    RecordHandler handler{recording, &panel};
};

TEST_F(RecordHandlerTest, CancelReleasesRecordAndStartsNothing) {
    answer.clear();
    Button(kRecord)->click();
    ASSERT_EQ(asked.size(), 1);
    // The proposed name is a full path ending in the date and time with points, such as
    // "2024.05.17 14.03.59.avi".
    EXPECT_TRUE(asked[0].contains(QRegularExpression(
        R"(^AVI Files \(\*\.avi\) avi /.*/\d{4}\.\d\d\.\d\d \d\d\.\d\d\.\d\d\.avi$)")))
        << asked[0].toStdString();
    EXPECT_FALSE(Button(kRecord)->isChecked());
    EXPECT_EQ(recording.Record(), RecordingSession::RecordState::Released);
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

// A recording saved as "dive.csv" was overwritten by its own table. Its
// name now ends in ".avi" whatever was typed, and the status bar says so.
TEST_F(RecordHandlerTest, TheRecordingsNameAlwaysEndsInAvi) {
    QStringList status;
    // Connected before the recording starts, since the message about the name comes with the
    // start.
    QObject::connect(&handler, &RecordHandler::StatusMessage,
                     [&](const QString& text) { status << text; });
    StartRecording("dive.csv");
    Button(kRecord)->click();
    // The checks below probe the file and list the folder without waiting, so the recording has to
    // be finished by the time this returns.
    recording.Finish();

    const test::AviFacts facts =
        ProbeAvi(dir.filePath(QStringLiteral("dive.csv.avi")).toStdString());
    EXPECT_TRUE(facts.opened);
    EXPECT_GT(facts.declaredFrames, 0);
    // Only the last suffix is exchanged for the files beside the recording: "dive.csv.avi" gives
    // "dive.csv.csv" and "dive.csv.srt", so none of the three shares a name.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files, QDir::Name),
              (QStringList{"dive.csv.avi", "dive.csv.csv", "dive.csv.srt"}));
    EXPECT_EQ(status, QStringList{"Recording into dive.csv.avi"});
}

TEST_F(RecordHandlerTest, AFolderThatDoesNotExistIsAnInvalidFileName) {
    // Nothing creates the folder "missing", so the file cannot be opened although the dialog was
    // answered.
    answer = dir.filePath(QStringLiteral("missing/clip.avi"));
    Button(kRecord)->click();
    // The failure is not expected within the click itself; the state is looked at once the warning
    // has come.
    ASSERT_TRUE(WaitUntil([&] { return !warnings.isEmpty(); }));
    EXPECT_EQ(warnings, QStringList{"Player: Invalid file name"});
    EXPECT_EQ(recording.Record(), RecordingSession::RecordState::PressedWithoutFile);
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
    // "Record" stays pressed, and the next press only releases it.
    EXPECT_TRUE(Button(kRecord)->isChecked());
    Button(kRecord)->click();
    EXPECT_FALSE(Button(kRecord)->isChecked());
    EXPECT_EQ(recording.Record(), RecordingSession::RecordState::Released);
    // Still the one question from the first press: releasing the button asks for no file.
    EXPECT_EQ(asked.size(), 1);
}

// "Record" left pressed by a file that could not be opened pops out with
// a stop of the video, as a running recording's does.
TEST_F(RecordHandlerTest, AStopOfTheVideoReleasesRecordPressedWithoutAFile) {
    answer = dir.filePath(QStringLiteral("missing/clip.avi"));
    Button(kRecord)->click();
    ASSERT_TRUE(WaitUntil([&] { return !warnings.isEmpty(); }));
    ASSERT_EQ(recording.Record(), RecordingSession::RecordState::PressedWithoutFile);
    // Stops the session directly, not through a button of the panel, so the release has to come
    // from the stop itself.
    session.StopVideo(false);
    EXPECT_EQ(recording.Record(), RecordingSession::RecordState::Released);
    EXPECT_FALSE(Button(kRecord)->isChecked());
}

TEST_F(RecordHandlerTest, RecordPressedAgainFinishesTheFile) {
    StartRecording("record.avi");
    Button(kRecord)->click();
    EXPECT_FALSE(Button(kRecord)->isChecked());
    EXPECT_FALSE(recording.IsRecording());
    // The recording counts as ended at once, but the file's index may come later. A declared frame
    // count above zero shows that it is written.
    ASSERT_TRUE(WaitUntil([&] { return Finished(); }));
    const test::AviFacts facts = ProbeAvi(answer.toStdString());
    EXPECT_EQ(facts.width, 160);
    EXPECT_EQ(facts.height, 120);
    EXPECT_EQ(facts.frameRate.num, 25);
    // The count outlasts the recording, so it can be compared with the header: no frame lost, none
    // declared too many.
    EXPECT_EQ(facts.declaredFrames, recording.FramesWritten());
    EXPECT_TRUE(warnings.isEmpty());
}

// A stop of the video, or a change of the camera mode, ends the recording
// and releases "Record".
TEST_F(RecordHandlerTest, StoppingTheVideoEndsTheRecording) {
    // The first pass switches the video off with its own button, the second changes the camera
    // mode while it runs.
    for (const int button : {kOn, kLargeAndSlow}) {
        SCOPED_TRACE(button);
        // Each pass has its own file; with a shared name, Finished() could be satisfied by the
        // index of the pass before.
        StartRecording(button == kOn ? "on.avi" : "mode.avi");
        Button(button)->click();
        ASSERT_TRUE(WaitUntil([&] { return Finished() && !Button(kRecord)->isChecked(); }));
        EXPECT_EQ(recording.Record(), RecordingSession::RecordState::Released);
        EXPECT_EQ(ProbeAvi(answer.toStdString()).declaredFrames, recording.FramesWritten());
        // Switched off, the video needs another click to run again. If the session is receiving,
        // that click would stop it.
        if (!session.IsReceiving())
            Button(kOn)->click();
        // The next pass records at once, so it needs a running video with a renderer.
        ASSERT_TRUE(WaitUntil([&] { return session.HasRenderer() && session.IsReceiving(); }));
    }
    EXPECT_TRUE(warnings.isEmpty());
}

// The reserve follows the disk's size: a small card takes recordings until
// it is nearly full, and refuses them then.
TEST_F(RecordHandlerTest, KeepsAReserveBySizeOnASmallCard) {
    test::SmallDisk card;
    // The small disk lies over the fixture's folder, so every path made from dir is now on it. It
    // is local to the test and thus goes before dir does.
    card.Mount(dir.path(), "64m");
    StartRecording("card.avi");
    Button(kRecord)->click();
    ASSERT_TRUE(WaitUntil([&] { return Finished() && !Button(kRecord)->isChecked(); }));
    EXPECT_TRUE(warnings.isEmpty());

    QFile filler(dir.filePath(QStringLiteral("filler")));
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    // 62 of the 64 MiB are filled, leaving 2 MiB at the very most. Without the flush, part of it
    // could still sit in the QFile's buffer and not count as used.
    ASSERT_TRUE(filler.write(QByteArray(62 * 1024 * 1024, 'x')) > 0 && filler.flush());
    answer = dir.filePath(QStringLiteral("full.avi"));
    Button(kRecord)->click();
    // No wait here: the refusal has to come within the click, before a file is made.
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].startsWith("Player: There is not enough free space on the disk"));
    EXPECT_FALSE(Button(kRecord)->isChecked());
    EXPECT_FALSE(recording.IsRecording());
    EXPECT_FALSE(QFile::exists(answer));
}

// The dialog's caption and the camera panel's box are one setting, shown
// alike on both sides; the caption is greyed while the pictures go as
// received, and only OK keeps a choice.
TEST_F(RecordHandlerTest, TheOptionsDialogKeepsTheCaptionInStepWithThePanel) {
    // What the dialog shows, as one value; the defaulted comparison lets a check name all three at
    // once.
    struct Shown {
        bool asReceived;
        bool caption;
        bool captionEnabled;
        bool operator==(const Shown&) const = default;
    };
    // Builds a new dialog each time, so it shows what is kept at that moment. The result is read
    // after act, and even a rejected dialog still has its widgets as they were last clicked.
    const auto open = [&](const std::function<void(RecordingOptionsDialog&)>& act) {
        RecordingOptionsDialog dialog(recording, &panel);
        act(dialog);
        auto* caption = dialog.findChild<QCheckBox*>(QStringLiteral("caption"));
        return Shown{dialog.findChild<QRadioButton*>(QStringLiteral("asReceived"))->isChecked(),
                     caption->isChecked(), caption->isEnabled()};
    };
    // The caption comes first: choosing "asReceived" greys its box, and a click on a disabled box
    // does nothing.
    const auto choose = [](RecordingOptionsDialog& dialog) {
        dialog.findChild<QCheckBox*>(QStringLiteral("caption"))->click();
        dialog.findChild<QRadioButton*>(QStringLiteral("asReceived"))->click();
    };

    EXPECT_EQ(open([](RecordingOptionsDialog&) {}), (Shown{false, false, true}));
    // The dialog showed both choices before it was cancelled; the two checks after this one tell
    // that neither was kept.
    EXPECT_EQ(open([&](RecordingOptionsDialog& dialog) {
                  choose(dialog);
                  dialog.reject();
              }),
              (Shown{true, true, false}));
    EXPECT_EQ(settings::kRecordAsReceived.Read(), 0) << "Cancel keeps nothing";
    EXPECT_FALSE(recording.CaptionFlag());

    open([&](RecordingOptionsDialog& dialog) {
        choose(dialog);
        dialog.accept();
    });
    EXPECT_EQ(settings::kRecordAsReceived.Read(), 1);
    EXPECT_EQ(settings::kAddText.Read(), 1);
    EXPECT_TRUE(recording.CaptionFlag());
    EXPECT_TRUE(Button(kCaption)->isChecked()) << "the panel's box follows";

    // Now the other way round: the box on the panel clears the setting, and a newly opened dialog
    // shows it cleared, though greyed.
    Button(kCaption)->click();
    EXPECT_EQ(settings::kAddText.Read(), 0);
    EXPECT_EQ(open([](RecordingOptionsDialog&) {}), (Shown{true, false, false}));
    // Choosing "processed" frees the caption box at once, without OK. Nothing is accepted here, so
    // the choice is not kept.
    EXPECT_EQ(open([](RecordingOptionsDialog& dialog) {
                  dialog.findChild<QRadioButton*>(QStringLiteral("processed"))->click();
              }),
              (Shown{false, false, true}));
}

// One kind of camera and the messages expected from it; an empty list means the status bar has to
// stay silent.
struct CameraCase {
    bool raw;
    QStringList status; // at the start of a recording as received
};

class RecordAsReceivedTest : public RecordHandlerTest,
                             public testing::WithParamInterface<CameraCase> {
protected:
    QStringList SimArguments() const override {
        QStringList arguments = RecordHandlerTest::SimArguments();
        // The base SetUp() starts the simulator with these arguments, so the kind of camera is
        // settled before the link opens.
        if (GetParam().raw)
            arguments << "--video-raw";
        return arguments;
    }
};

// "As received" from a Motion JPEG camera writes its pictures; a raw camera
// has none to keep, so its recording is encoded, and the status bar says so.
TEST_P(RecordAsReceivedTest, ARawCameraIsEncodedAndTheStatusBarSaysSo) {
    // Has to stand in the test body, because SetUp() has just written 0.
    settings::kRecordAsReceived.Write(1);
    QStringList status;
    QObject::connect(&handler, &RecordHandler::StatusMessage,
                     [&](const QString& text) { status << text; });
    StartRecording("received.avi");
    Button(kRecord)->click();
    ASSERT_TRUE(WaitUntil([&] { return Finished(); }));

    // The name already ends in ".avi", so no message about a changed name mixes in.
    EXPECT_EQ(status, GetParam().status);
    const test::AviFacts facts = ProbeAvi(answer.toStdString());
    // Motion JPEG in both cases: taken over from the one camera, encoded for the other.
    EXPECT_EQ(facts.codec, AV_CODEC_ID_MJPEG);
    EXPECT_EQ(facts.width, 160);
    EXPECT_EQ(facts.height, 120);
    EXPECT_EQ(facts.declaredFrames, recording.FramesWritten());
    // The packets are counted by reading the file through, so the header's number is checked
    // against what is really there.
    EXPECT_EQ(facts.packets, facts.declaredFrames);
    EXPECT_TRUE(warnings.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cameras, RecordAsReceivedTest,
    testing::Values(CameraCase{false, {}},
                    CameraCase{true,
                               {"This camera sends raw pictures: the recording is encoded."}}));

} // namespace
} // namespace zelk
