// The video window against zelk-sim and against silent or missing peers:
// the picture it paints, pause, stop, and its start-up failures.
#include "VideoScene.h"
#include "VideoTestSupport.h"
#include "common/widgets/Warning.h"
#include "platform/Socket.h"
#include "video/widgets/CVideoWindow.h"

#include <QThread>
#include <QTimer>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <vector>

namespace zelk {
namespace {

using namespace std::chrono_literals;
using test::WaitUntil;

constexpr ConnectionId kId{1, 2, 3, 4};

struct Warning {
    QString caption;
    QString text;
    bool onGuiThread;
};

class VideoWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetWarningSink([this](QWidget*, const QString& caption, const QString& text) {
            warnings.push_back({caption, text, QThread::currentThread() == qApp->thread()});
        });
    }
    void TearDown() override { SetWarningSink({}); }

    std::vector<Warning> warnings;
};

QImage Grab(CVideoWindow& window) {
    return window.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Mean difference per colour channel between the painted picture, whose
// top-left pixel is at left, top, and frame k of the simulator's scene,
// on a grid of points; the smallest over the frames sent so far.
double DifferenceFromTheScene(const QImage& painted, int left, int top, int width, int height) {
    sim::VideoScene scene(width, height);
    double best = 1e9;
    for (int frame = 0; frame < 600; ++frame) {
        scene.Render(frame);
        double sum = 0;
        int count = 0;
        for (int y = 4; y < height; y += 8) {
            for (int x = 4; x < width; x += 8) {
                const QColor expected =
                    test::FullRangeRgb(scene.Y()[y * width + x], scene.Cb()[y * width / 2 + x / 2],
                                       scene.Cr()[y * width / 2 + x / 2]);
                const QRgb shown = painted.pixel(left + x, top + y);
                sum += std::abs(qRed(shown) - expected.red()) +
                       std::abs(qGreen(shown) - expected.green()) +
                       std::abs(qBlue(shown) - expected.blue());
                count += 3;
            }
        }
        best = std::min(best, sum / count);
    }
    return best;
}

bool IsBlack(const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) != 0)
                return false;
    return true;
}

// Waits until the receiver has counted about this many more packets.
bool WaitForPacketsReceived(CVideoWindow& window, double packets) {
    double frames = 0;
    double megabytes = 0;
    double received = 0;
    window.MeasureRates(frames, megabytes); // starts the measurement
    auto last = std::chrono::steady_clock::now();
    return WaitUntil([&] {
        if (window.MeasureRates(frames, megabytes)) {
            const auto now = std::chrono::steady_clock::now();
            received += frames * std::chrono::duration<double>(now - last).count();
            last = now;
        }
        return received >= packets;
    });
}

TEST_F(VideoWindowTest, ShowsTheSimulatorsPictureThenPauseHoldsItAndStopTurnsItBlack) {
    test::LiveSim sim;
    ASSERT_TRUE(sim.Start({"--video-small", "320x240@25"}));
    CVideoWindow window;
    window.SetEndpoints(sim.endpoints);
    window.resize(400, 300);
    window.show();
    window.StopVideo(false); // leaves the stop event set from before the start

    window.OpenVideoLink(kId, kLoopbackIpv4);
    ASSERT_TRUE(WaitUntil([&] { return !window.ShownPicture().image.isNull(); }));
    EXPECT_FALSE(window.StopEvent().WaitFor(0ms)); // the start cleared it
    EXPECT_TRUE(window.IsReceiving());
    EXPECT_FALSE(window.IsPaused());
    EXPECT_TRUE(window.ScreenSaverInhibited());
    EXPECT_EQ(window.Layout().destination, (VideoRect{40, 30, 360, 270}));

    const QImage playing = Grab(window);
    EXPECT_LT(DifferenceFromTheScene(playing, 40, 30, 320, 240), 5.0);
    EXPECT_EQ(playing.pixel(39, 150) & 0xFFFFFF, 0u); // black around the picture
    EXPECT_EQ(playing.pixel(200, 29) & 0xFFFFFF, 0u);
    EXPECT_EQ(playing.pixel(360, 270) & 0xFFFFFF, 0u);

    window.TogglePause();
    EXPECT_TRUE(window.IsPaused());
    // A picture already on its way when the pause came may still arrive.
    ASSERT_TRUE(WaitForPacketsReceived(window, 3));
    const QImage paused = Grab(window);
    ASSERT_TRUE(WaitForPacketsReceived(window, 10));
    EXPECT_TRUE(Grab(window) == paused);

    window.TogglePause();
    EXPECT_FALSE(window.IsPaused());
    EXPECT_TRUE(WaitUntil([&] { return Grab(window) != paused; }));

    window.StopVideo(false);
    EXPECT_FALSE(window.IsReceiving());
    EXPECT_FALSE(window.HasRenderer());
    EXPECT_FALSE(window.ScreenSaverInhibited());
    EXPECT_TRUE(window.StopEvent().WaitFor(0ms));
    EXPECT_TRUE(IsBlack(Grab(window)));
    EXPECT_TRUE(warnings.empty());
}

TEST_F(VideoWindowTest, WheelZoomsTheRunningPicture) {
    test::LiveSim sim;
    ASSERT_TRUE(sim.Start({"--video-small", "320x240@25"}));
    CVideoWindow window;
    window.SetEndpoints(sim.endpoints);
    window.resize(400, 300);
    window.show();
    std::vector<int> positions;
    QObject::connect(&window, &CVideoWindow::ZoomPositionChanged,
                     [&](int position) { positions.push_back(position); });
    window.OpenVideoLink(kId, kLoopbackIpv4);
    ASSERT_TRUE(WaitUntil([&] { return !window.ShownPicture().image.isNull(); }));

    window.ApplyZoomPosition(99);
    for (int notch = 0; notch < 2; ++notch) {
        QWheelEvent wheel(QPointF(200, 150), window.mapToGlobal(QPointF(200, 150)), QPoint(),
                          QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&window, &wheel);
    }
    EXPECT_EQ(positions, (std::vector<int>{100, 100}));
    EXPECT_DOUBLE_EQ(window.Zoom(), 6.0);
    // The picture fills the window: its centre sixth (66 × 50, letterboxed
    // by two columns on each side), converted at window size.
    EXPECT_EQ(window.Layout().source, (VideoRect{126, 95, 192, 145}));
    EXPECT_EQ(window.Layout().destination, (VideoRect{0, 0, 400, 300}));
    const RenderedPicture& shown = window.ShownPicture();
    EXPECT_LE(shown.image.width(), 400 + 12);
    EXPECT_EQ(shown.visible, (VideoRect{2, 0, 398, 300}));
    window.StopVideo(true);
}

TEST_F(VideoWindowTest, CameraInitializationFailsWhenNoPacketComes) {
    // A listener that never accepts: the link connects and stays silent.
    const Ipv4 address = MakeIpv4(127, 0, 0, 2);
    const Socket listener = ListenTcp(address, 0);
    ASSERT_TRUE(listener.IsValid());
    Endpoints endpoints;
    endpoints.videoPort = LocalPort(listener);
    CVideoWindow window;
    window.SetEndpoints(endpoints);
    window.SetStartupTickLimit(3);

    window.OpenVideoLink(kId, address);
    ASSERT_TRUE(WaitUntil([&] { return !warnings.empty(); }));
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].caption, QStringLiteral("Player"));
    EXPECT_EQ(warnings[0].text, QStringLiteral("Camera initialization failed."));
    EXPECT_FALSE(window.HasRenderer());
    EXPECT_FALSE(window.ScreenSaverInhibited());
    window.StopVideo(true);
}

TEST_F(VideoWindowTest, ReceiverFailureIsShownOnTheGuiThreadAndADisconnectEndsTheWatch) {
    const std::uint16_t closedPort = LocalPort(ListenTcp(MakeIpv4(127, 0, 0, 2), 0));
    Endpoints endpoints;
    endpoints.videoPort = closedPort;
    CVideoWindow window;
    window.SetEndpoints(endpoints);
    window.SetStartupTickLimit(1000); // only the receiver speaks here

    window.OpenVideoLink(kId, MakeIpv4(127, 0, 0, 2));
    ASSERT_TRUE(WaitUntil([&] { return !warnings.empty(); }));
    EXPECT_EQ(warnings[0].caption, QStringLiteral("ZELK Client"));
    EXPECT_EQ(warnings[0].text, QStringLiteral("Can not connect to the video port"));
    EXPECT_TRUE(warnings[0].onGuiThread);
    // The receiver has ended by itself; the disconnect must still end the
    // start-up watch, or "Camera initialization failed." follows later.
    const auto* watch = window.findChild<QTimer*>(QStringLiteral("timer1"));
    ASSERT_NE(watch, nullptr);
    EXPECT_TRUE(watch->isActive());
    window.StopVideo(true);
    EXPECT_FALSE(watch->isActive());
}

TEST_F(VideoWindowTest, StoppingWhileNotReceivingEndsARecordingAndSignalsTheStopEvent) {
    CVideoWindow window;
    window.resize(800, 600);
    window.ApplyZoomPosition(70);
    window.SetRecording(true);
    window.StopVideo(true);
    EXPECT_FALSE(window.IsRecording());
    EXPECT_TRUE(window.StopEvent().WaitFor(0ms));
    EXPECT_FALSE(window.IsReceiving());
    EXPECT_FALSE(window.HasRenderer());
    EXPECT_DOUBLE_EQ(window.Zoom(), 3.0);
    EXPECT_TRUE(warnings.empty());
}

TEST_F(VideoWindowTest, AStopBeforeThePostedStartCancelsIt) {
    CVideoWindow window;
    window.OpenVideoLink(kId, MakeIpv4(127, 0, 0, 2));
    window.StopVideo(true); // a disconnect before the event loop ran
    QCoreApplication::processEvents();
    // A start would have cleared the stop event.
    EXPECT_TRUE(window.StopEvent().WaitFor(0ms));
    EXPECT_FALSE(window.IsReceiving());
}

} // namespace
} // namespace zelk
