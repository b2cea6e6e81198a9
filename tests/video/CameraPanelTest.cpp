// The camera panel driving a video session connected to zelk-sim: its enabling
// from connection to disconnection, the camera modes, the zoom and the title.
#include "common/widgets/ObjectNames.h"
#include "video/VideoSettings.h"
#include "video/VideoTestSupport.h"
#include "video/WiredVideo.h"

#include <QAbstractButton>
#include <QSlider>
#include <QWheelEvent>
#include <gtest/gtest.h>
#include <vector>

namespace zelk {
namespace {

using test::WaitUntil;

// Control ids; ControlName turns them into the object names by which findChild reaches the
// widgets.
constexpr int kOn = 1009;
constexpr int kPause = 1006;
// On is left out because it follows a rule of its own: it stays enabled after being released,
// while these are disabled until a picture runs again.
constexpr int kVideoControls[] = {1006, 1010, 1008, 1011, 1012, 1013, 1052};

TEST(CameraRatesTitle, PrintsTwoSignificantDigitsAsPrintfDoes) {
    struct Case {
        double frames, megabytes;
        const char* title;
    };
    // Two significant digits as with %.2g: 150 needs an exponent and becomes 1.5e+02, 12.345 is
    // cut to 12, and 25 and 0 get no trailing zeros.
    const Case cases[] = {
        {25, 1.2, "Camera Control : 25 f/s : 1.2 Mb/s"},
        {7.5, 0.123, "Camera Control : 7.5 f/s : 0.12 Mb/s"},
        {150, 0, "Camera Control : 1.5e+02 f/s : 0 Mb/s"},
        {0.123, 12.345, "Camera Control : 0.12 f/s : 12 Mb/s"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CameraRatesTitle(c.frames, c.megabytes), QString::fromLatin1(c.title));
}

class CameraPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The mode test stores 1, so each test sets the mode back before it connects. The two
        // picture sizes differ, so that the size shown tells which mode is running.
        settings::kVideoMode.Write(0);
        ASSERT_TRUE(sim.Start({"--video-small", "320x240@25", "--video-large", "480x270@25"}));
        session.SetEndpoints(sim.endpoints);
        window.resize(640, 480);
    }

    QAbstractButton* Button(int id) { return panel.findChild<QAbstractButton*>(ControlName(id)); }
    QSlider* Zoom() { return panel.findChild<QSlider*>(ControlName(1013)); }
    QWidget* Control(int id) { return panel.findChild<QWidget*>(ControlName(id)); }

    // "On" as given; every other control enabled exactly when othersEnabled.
    void ExpectControls(bool onEnabled, bool onChecked, bool othersEnabled, const char* when) {
        EXPECT_EQ(Button(kOn)->isEnabled(), onEnabled) << when;
        EXPECT_EQ(Button(kOn)->isChecked(), onChecked) << when;
        for (int id : kVideoControls)
            EXPECT_EQ(Control(id)->isEnabled(), othersEnabled) << when << " " << id;
    }
    void Connect() {
        session.OpenVideoLink({1, 2, 3, 4}, kLoopbackIpv4, 0);
        ASSERT_TRUE(WaitUntil([&] { return session.HasRenderer(); }));
    }

    // The order matters: session, window and panel refer into video, which must be built before
    // them, and video is destroyed before sim, while the simulator still runs.
    test::LiveSim sim;
    test::WiredVideo video;
    VideoSession& session = video.session;
    CVideoWindow& window = video.window;
    CCameraControlDialog& panel = video.panel;
};

TEST_F(CameraPanelTest, FollowsTheVideoFromConnectionToDisconnection) {
    ExpectControls(false, false, false, "created");
    session.OpenVideoLink({1, 2, 3, 4}, kLoopbackIpv4, 0);
    ExpectControls(false, false, false, "logged in, no picture yet");

    ASSERT_TRUE(WaitUntil([&] { return session.HasRenderer(); }));
    ExpectControls(true, true, true, "picture running");
    EXPECT_FALSE(Button(kPause)->isChecked());
    ASSERT_TRUE(WaitUntil([&] { return panel.windowTitle().contains(" f/s : "); }));

    Button(kOn)->click();
    EXPECT_FALSE(session.IsReceiving());
    EXPECT_FALSE(session.HasRenderer());
    ExpectControls(true, false, false, "On released");
    ASSERT_TRUE(WaitUntil([&] { return panel.windowTitle() == "Camera Control"; }));

    // "On" again: it springs back until the renderer runs, then comes alive.
    Button(kOn)->click();
    ExpectControls(true, false, false, "On pressed, no picture yet");
    // The receiver reads the stream's header on its own thread, sooner or
    // later than the panel looks: a stream without a renderer is no picture
    // either. Events held, the start-up watch builds no renderer meanwhile.
    ASSERT_TRUE(
        WaitUntil([&] { return session.IsReceiving(); }, test::kBound, test::QtEvents::Hold));
    panel.UpdateControls(true);
    ExpectControls(true, false, false, "On pressed, receiving, no picture yet");
    ASSERT_TRUE(WaitUntil([&] { return session.HasRenderer(); }));
    ExpectControls(true, true, true, "running again");

    panel.UpdateControls(false);
    session.StopVideo(true);
    ExpectControls(false, false, false, "disconnected");
    EXPECT_FALSE(Button(kPause)->isChecked());
}

TEST_F(CameraPanelTest, PauseHoldsTheVideo) {
    Connect();
    Button(kPause)->click();
    EXPECT_TRUE(session.IsPaused());
    EXPECT_TRUE(Button(kPause)->isChecked());
    Button(kPause)->click();
    EXPECT_FALSE(session.IsPaused());
    session.StopVideo(true);
}

// "Shot" is the recording's to do; the caption box sets the flag that
// recordings read and keeps it in "add text" for the next run.
TEST_F(CameraPanelTest, ShotAsksForASnapshotAndTheCaptionBoxSetsTheFlagAndTheSetting) {
    Connect();
    int shots = 0;
    QObject::connect(&panel, &CCameraControlDialog::ShotRequested, [&] { ++shots; });
    Button(1010)->click();
    EXPECT_EQ(shots, 1);

    settings::kAddText.Write(0);
    panel.ShowCaption(false);
    std::vector<bool> toggled;
    QObject::connect(&panel, &CCameraControlDialog::CaptionToggled,
                     [&](bool on) { toggled.push_back(on); });
    for (const bool on : {true, false}) {
        Button(1052)->click();
        EXPECT_EQ(Button(1052)->isChecked(), on);
        EXPECT_EQ(toggled.back(), on);
        EXPECT_EQ(settings::kAddText.Read(), on ? 1 : 0);
    }
    EXPECT_EQ(toggled.size(), 2U);
    session.StopVideo(true);
}

TEST_F(CameraPanelTest, ModeChangeRestartsTheVideoWithTheZoomReset) {
    Connect();
    Zoom()->triggerAction(QSlider::SliderToMinimum); // the thumb dragged to the left end
    EXPECT_EQ(panel.ZoomPosition(), 0);
    // The thumb's middle, 50, is zoom 1. The positions tested above it fit 1 + (position - 50) /
    // 10, so 99 gives 5.9 and 100 gives 6; the left end is the reciprocal of that largest zoom,
    // 1/6.
    EXPECT_DOUBLE_EQ(window.Zoom(), 1.0 / 6);

    // The selected mode again: nothing happens.
    Button(1012)->click();
    // A restart would have put the zoom back to 1, so the unchanged 1/6 shows that none took
    // place.
    EXPECT_EQ(settings::kVideoMode.Read(), 0);
    EXPECT_DOUBLE_EQ(window.Zoom(), 1.0 / 6);
    EXPECT_TRUE(session.HasRenderer());

    Button(1011)->click(); // "Large and slow"
    EXPECT_EQ(settings::kVideoMode.Read(), 1);
    EXPECT_EQ(Zoom()->value(), 50);
    EXPECT_DOUBLE_EQ(window.Zoom(), 1.0);
    ASSERT_TRUE(WaitUntil([&] { return session.HasRenderer(); }));
    // 480x270 is the size SetUp gave the large video, so the picture really comes from the new
    // mode.
    EXPECT_EQ(window.Layout().source, (VideoRect{0, 0, 480, 270}));
    session.StopVideo(true);
}

TEST_F(CameraPanelTest, WheelOverTheVideoMovesTheZoomThumb) {
    // One step below the end: the first notch must reach 100 and the second must stay there. No
    // connection is needed for the zoom.
    Zoom()->setValue(99);
    EXPECT_DOUBLE_EQ(window.Zoom(), 5.9);
    for (int notch = 0; notch < 2; ++notch) {
        // An angle delta of 120 is one notch of an ordinary wheel; sendEvent delivers it before
        // returning, so the results can be checked at once.
        QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&window, &wheel);
        EXPECT_EQ(Zoom()->value(), 100);
        EXPECT_EQ(panel.ZoomPosition(), 100);
        EXPECT_DOUBLE_EQ(window.Zoom(), 6.0);
    }
}

} // namespace
} // namespace zelk
