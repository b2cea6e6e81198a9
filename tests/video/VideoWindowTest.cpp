// The video window against zelk-sim and a missing peer: the picture it
// paints and lays out, the screen saver, and the messages of its session.
#include "PlayingVideoWindow.h"
#include "VideoScene.h"
#include "common/widgets/Warning.h"
#include "picture/SceneJpeg.h"
#include "platform/Socket.h"
#include "video/widgets/CVideoWindow.h"

#include <QThread>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <poll.h>
#include <thread>
#include <vector>

namespace zelk {
namespace {

using test::WaitUntil;

constexpr ConnectionId kId{1, 2, 3, 4};
constexpr int kSmallAndFast = 0;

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

// A camera whose stream header says 320 × 240 and whose pictures are
// 640 × 480 (as some do from the first picture): the window shows them at
// their size, laid out by its rules for that size.
TEST_F(VideoWindowTest, APictureLargerThanTheStreamsHeaderIsShownAtItsOwnSize) {
    using namespace std::chrono_literals;
    const Ipv4 peerAddress = MakeIpv4(127, 0, 0, 2);
    const Socket listener = ListenTcp(peerAddress, 0);
    ASSERT_TRUE(listener.IsValid());
    sim::VideoScene scene(640, 480);
    scene.Render(3);
    const std::vector<std::uint8_t> jpeg = test::EncodeScene(scene);
    ASSERT_FALSE(jpeg.empty());
    std::atomic<bool> stop{false};
    auto peer = std::async(std::launch::async, [&] {
        const auto ready = [](const Socket& socket) {
            return WaitForEvents(socket.Fd(), POLLIN, 10s) == WaitResult::Ready;
        };
        Socket link = ready(listener) ? AcceptTcp(listener) : Socket();
        std::uint8_t request[5];
        const auto int32s = [](std::initializer_list<std::int32_t> values) {
            std::vector<std::uint8_t> bytes;
            for (const std::int32_t value : values)
                for (int shift = 0; shift < 32; shift += 8)
                    bytes.push_back(static_cast<std::uint8_t>(value >> shift));
            return bytes;
        };
        const std::vector<std::uint8_t> header = int32s({1, 320, 240});
        std::vector<std::uint8_t> packet =
            int32s({static_cast<std::int32_t>(jpeg.size()), 400'000});
        packet.insert(packet.end(), jpeg.begin(), jpeg.end());
        if (!link.IsValid() || !ready(link) || !link.ReceiveAll(request, sizeof request) ||
            !link.SendAll(header.data(), header.size()))
            return false;
        // Pictures until the client stops (the first ones come before its
        // renderer runs, and are let go), within the bound.
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (!stop && std::chrono::steady_clock::now() < end) {
            if (!link.SendAll(packet.data(), packet.size()))
                return false;
            std::this_thread::sleep_for(40ms);
        }
        return true;
    });

    VideoSession session;
    Endpoints endpoints;
    endpoints.videoPort = LocalPort(listener);
    session.SetEndpoints(endpoints);
    CVideoWindow window{session};
    window.resize(800, 600);
    window.show();
    session.OpenVideoLink(kId, peerAddress, kSmallAndFast);
    ASSERT_TRUE(WaitUntil([&] { return !window.ShownPicture().image.isNull(); }));
    EXPECT_EQ(window.ShownPicture().width, 640);
    EXPECT_EQ(window.Layout().destination, (VideoRect{80, 60, 720, 540}));
    EXPECT_LT(DifferenceFromTheScene(Grab(window), 80, 60, 640, 480), 5.0);
    stop = true;
    EXPECT_TRUE(peer.get());
    session.StopVideo(true);
    EXPECT_TRUE(warnings.empty());
}

TEST_F(VideoWindowTest, ShowsTheSimulatorsPictureUntilStopTurnsItBlack) {
    test::PlayingVideoWindow video;
    ASSERT_TRUE(video.Play(400, 300));
    VideoSession& session = video.session;
    CVideoWindow& window = video.window;
    EXPECT_TRUE(window.ScreenSaverInhibited());
    EXPECT_EQ(window.Layout().destination, (VideoRect{40, 30, 360, 270}));

    const QImage playing = Grab(window);
    EXPECT_LT(DifferenceFromTheScene(playing, 40, 30, 320, 240), 5.0);
    EXPECT_EQ(playing.pixel(39, 150) & 0xFFFFFF, 0u); // black around the picture
    EXPECT_EQ(playing.pixel(200, 29) & 0xFFFFFF, 0u);
    EXPECT_EQ(playing.pixel(360, 270) & 0xFFFFFF, 0u);
    // The picture moves on.
    EXPECT_TRUE(WaitUntil([&] { return Grab(window) != playing; }));

    session.StopVideo(false);
    EXPECT_FALSE(session.HasRenderer());
    EXPECT_FALSE(window.ScreenSaverInhibited());
    EXPECT_TRUE(IsBlack(Grab(window)));
    EXPECT_TRUE(warnings.empty());
}

TEST_F(VideoWindowTest, WheelZoomsTheRunningPicture) {
    test::PlayingVideoWindow video;
    ASSERT_TRUE(video.Play(400, 300));
    CVideoWindow& window = video.window;
    std::vector<int> positions;
    QObject::connect(&window, &CVideoWindow::ZoomPositionChanged,
                     [&](int position) { positions.push_back(position); });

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
    video.session.StopVideo(true);
}

// Records the region of every paint event of a widget.
class PaintRegions : public QObject {
public:
    explicit PaintRegions(QWidget& widget) { widget.installEventFilter(this); }
    std::vector<QRegion> regions;

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            regions.push_back(static_cast<QPaintEvent*>(event)->region());
        return false;
    }
};

// Each new picture in the same place repaints only its rectangle, and what
// the window shows there is the converted picture, pixel for pixel, however
// many pictures were painted over each other.
TEST_F(VideoWindowTest, ANewPictureRepaintsOnlyItsRectangleWithTheConvertedPicture) {
    test::PlayingVideoWindow video;
    ASSERT_TRUE(video.Play(401, 299)); // odd: the picture's place is not a simple half
    CVideoWindow& window = video.window;
    const QRect visible(40, 29, 320, 240);
    ASSERT_EQ(window.Layout().destination, (VideoRect{40, 29, 360, 269}));

    window.repaint(); // the first picture's paint of the whole window is done
    PaintRegions paints(window);
    for (int picture = 0; picture < 5; ++picture) {
        const std::size_t painted = paints.regions.size();
        ASSERT_TRUE(WaitUntil([&] { return paints.regions.size() > painted; }));
    }
    for (const QRegion& region : paints.regions)
        EXPECT_EQ(region, QRegion(visible));

    // Grabbing paints the whole window from the picture it shows now.
    const QImage painted = Grab(window);
    const RenderedPicture& shown = window.ShownPicture();
    ASSERT_EQ(shown.image.size(), visible.size());
    int differing = 0;
    for (int y = 0; y < visible.height(); ++y)
        for (int x = 0; x < visible.width(); ++x)
            differing += (painted.pixel(visible.left() + x, visible.top() + y) & 0xFFFFFF) !=
                         (shown.image.pixel(x, y) & 0xFFFFFF);
    EXPECT_EQ(differing, 0);
    EXPECT_LT(DifferenceFromTheScene(painted, visible.left(), visible.top(), 320, 240), 5.0);
    EXPECT_EQ(painted.pixel(39, 150) & 0xFFFFFF, 0u);
    EXPECT_EQ(painted.pixel(360, 150) & 0xFFFFFF, 0u);
    video.session.StopVideo(true);
}

// A video port that cannot be reached: the receiver says so at once, and
// the start-up watch, which waits for a packet in vain, says so later.
TEST_F(VideoWindowTest, TheSessionsFailuresAreShownAsWarningsOnTheGuiThread) {
    const std::uint16_t closedPort = LocalPort(ListenTcp(MakeIpv4(127, 0, 0, 2), 0));
    Endpoints endpoints;
    endpoints.videoPort = closedPort;
    VideoSession session;
    CVideoWindow window(session);
    session.SetEndpoints(endpoints);
    session.SetStartupTickLimit(3);

    session.OpenVideoLink(kId, MakeIpv4(127, 0, 0, 2), kSmallAndFast);
    ASSERT_TRUE(WaitUntil([&] { return warnings.size() == 2; }));
    EXPECT_EQ(warnings[0].caption, QStringLiteral("ZELK Client"));
    EXPECT_EQ(warnings[0].text, QStringLiteral("Can not connect to the video port"));
    EXPECT_EQ(warnings[1].caption, QStringLiteral("Player"));
    EXPECT_EQ(warnings[1].text, QStringLiteral("Camera initialization failed."));
    for (const Warning& warning : warnings)
        EXPECT_TRUE(warning.onGuiThread);
    EXPECT_FALSE(session.HasRenderer());
    EXPECT_FALSE(window.ScreenSaverInhibited());
    session.StopVideo(true);
}

} // namespace
} // namespace zelk
