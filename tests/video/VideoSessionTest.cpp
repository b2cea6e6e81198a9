// The video session without a window, against zelk-sim and against silent,
// missing or odd peers: start, pause, stop, the start-up failures, the stop
// event and the generation of each start.
#include "video/VideoSession.h"
#include "VideoTestSupport.h"
#include "platform/Socket.h"
#include "video/VideoSourcePin.h"

#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <future>
#include <memory>
#include <optional>
#include <poll.h>
#include <thread>
#include <utility>
#include <vector>

namespace zelk {
namespace {

using namespace std::chrono_literals;
using test::WaitUntil;

constexpr ConnectionId kId{1, 2, 3, 4};
constexpr int kSmallAndFast = 0;
const Ipv4 kVideoPeer = MakeIpv4(127, 0, 0, 2);
constexpr int kLargeAndSlow = 1;

struct Failure {
    enum { Receiver, Startup } kind;
    QString text;
    bool onOwnersThread;
};

class VideoSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto record = [this](auto kind) {
            return [this, kind](const QString& text) {
                failures.push_back({kind, text, QThread::currentThread() == session.thread()});
            };
        };
        QObject::connect(&session, &VideoSession::ReceiverFailed, record(Failure::Receiver));
        QObject::connect(&session, &VideoSession::StartupFailed, record(Failure::Startup));
        QObject::connect(&session, &VideoSession::RendererStarted,
                         [this](int width, int height) { started.emplace_back(width, height); });
        QObject::connect(&session, &VideoSession::RendererReleased, [this] { ++released; });
    }

    // A video port of the test's own at kVideoPeer (not 127.0.0.1, which
    // would take the local socket), set as the session's.
    Socket ListenForVideo() {
        Socket listener = ListenTcp(kVideoPeer, 0);
        Endpoints endpoints;
        endpoints.videoPort = LocalPort(listener);
        session.SetEndpoints(endpoints);
        return listener;
    }

    QTimer* StartupWatch() { return session.findChild<QTimer*>(QStringLiteral("timer1")); }

    // Waits until the receiver has counted the bytes of about this many more
    // packets, each of at least a kilobyte (the pictures shown are no
    // measure: a paused video shows none).
    bool WaitForPacketsReceived(double packets) {
        double frames = 0;
        double megabytes = 0;
        double received = 0;
        session.MeasureRates(frames, megabytes); // starts the measurement
        auto last = std::chrono::steady_clock::now();
        return WaitUntil([&] {
            if (session.MeasureRates(frames, megabytes)) {
                const auto now = std::chrono::steady_clock::now();
                received += megabytes * 1024 * std::chrono::duration<double>(now - last).count();
                last = now;
            }
            return received >= packets;
        });
    }

    VideoSession session;
    std::vector<Failure> failures;
    std::vector<std::pair<int, int>> started;
    int released = 0;
};

// The settings come from the session's owner, never from the store: each new
// source starts with the last ones applied, and a change reaches it at once.
TEST_F(VideoSessionTest, EachSourceStartsWithTheFilterSettingsLastApplied) {
    test::LiveSim sim;
    ASSERT_TRUE(sim.Start({"--video-small", "320x240@25"}));
    session.SetEndpoints(sim.endpoints);
    FilterSettings settings;
    settings.saturationOn = 1;
    settings.saturationAuto = 0;
    session.ApplyFilterSettings(settings);

    session.OpenVideoLink(kId, kLoopbackIpv4, kSmallAndFast);
    ASSERT_TRUE(WaitUntil([&] { return session.SourcePin() != nullptr; }));
    EXPECT_EQ(session.SourcePin()->CurrentFilterSettings(), settings);
    EXPECT_EQ(LoadFilterSettings(), FilterSettings{});

    settings.saturationValue = 55;
    session.ApplyFilterSettings(settings);
    EXPECT_EQ(session.SourcePin()->CurrentFilterSettings(), settings);
}

// Packets that give no picture are no live picture: nothing is shown, the
// status bar's reading counts no arrival and says why, and the rate counts
// no picture while the data still comes.
TEST_F(VideoSessionTest, RefusedPicturesAreNeitherShownNorCountedAndTheHealthSaysWhy) {
    test::LiveSim sim;
    ASSERT_TRUE(sim.Start({"--video-small", "64x48@25", "--video-fault", "bad-kind"}));
    session.SetEndpoints(sim.endpoints);
    session.OpenVideoLink(kId, kLoopbackIpv4, kSmallAndFast);
    ASSERT_TRUE(WaitUntil([&] { return session.HasRenderer(); }));
    const auto health = [&] { return session.Health(std::chrono::steady_clock::now()); };
    ASSERT_TRUE(WaitUntil([&] { return health().refused.reason != DecodeRefusal::None; }));
    const VideoHealth refused = health();
    EXPECT_EQ(refused.refused.reason, DecodeRefusal::Undecodable);
    EXPECT_FALSE(refused.pictures.itemCame);
    const VideoHealthText shown = DescribeVideoHealth(refused);
    EXPECT_EQ(shown.text, QStringLiteral("Pictures refused: they cannot be decoded"));
    EXPECT_TRUE(shown.alarm);
    EXPECT_EQ(session.TakePicture().serial, 0u);

    double frames = -1, megabytes = 0;
    session.MeasureRates(frames, megabytes); // starts the measurement
    ASSERT_TRUE(
        WaitUntil([&] { return session.MeasureRates(frames, megabytes) && megabytes > 0; }));
    EXPECT_EQ(frames, 0);
    EXPECT_FALSE(health().pictures.itemCame);
    session.StopVideo(true);
}

// A live stream fills the statistics window's figures: the packets received,
// the pictures shown and, taken as the window takes them, their latency;
// nothing is refused.
TEST_F(VideoSessionTest, ALiveStreamFillsTheStatistics) {
    test::LiveSim sim;
    ASSERT_TRUE(sim.Start({"--video-small", "320x240@25"}));
    session.SetEndpoints(sim.endpoints);
    QObject::connect(&session, &VideoSession::PictureReady, [this] { session.TakePicture(); });
    session.OpenVideoLink(kId, kLoopbackIpv4, kSmallAndFast);
    const auto now = [] { return StreamStatistics::Clock::now(); };
    session.TakeStatistics(now()); // starts the measurement

    // Each take covers the span since the one before: summed, the counts.
    double received = 0, shown = 0, refused = 0, bytes = 0, decodeMax = 0;
    std::int64_t largest = 0;
    std::optional<StreamFigures> withLatency;
    ASSERT_TRUE(WaitUntil([&] {
        const StreamFigures figures = session.TakeStatistics(now());
        received += figures.picturesReceived * figures.seconds;
        shown += figures.picturesShown * figures.seconds;
        refused += figures.picturesRefused * figures.seconds;
        bytes += figures.bytesReceived * figures.seconds;
        largest = std::max(largest, figures.largestPacket);
        decodeMax = std::max(decodeMax, figures.decodeMaxMs);
        if (figures.latencyKnown)
            withLatency = figures;
        return received >= 10 && shown >= 10 && withLatency.has_value();
    })) << received
        << " received, " << shown << " shown";
    EXPECT_NEAR(refused, 0, 1e-6);
    EXPECT_GT(largest, 0);
    EXPECT_GE(bytes, received * 100); // a 320 x 240 JPEG is larger than that
    EXPECT_GT(decodeMax, 0);
    EXPECT_GT(withLatency->latencyP50Ms, 0);
    EXPECT_LE(withLatency->latencyP50Ms, withLatency->latencyP99Ms);
    session.StopVideo(true);
}

TEST_F(VideoSessionTest, RunsPausesStopsAndStartsAgainEachTimeInTheCameraModeItIsGiven) {
    test::LiveSim sim;
    ASSERT_TRUE(sim.Start({"--video-small", "320x240@25", "--video-large", "480x270@25"}));
    session.SetEndpoints(sim.endpoints);
    session.StopVideo(false); // leaves the stop event set from before the start

    session.OpenVideoLink(kId, kLoopbackIpv4, kLargeAndSlow);
    EXPECT_FALSE(session.IsReceiving()); // the start comes from the event loop
    ASSERT_TRUE(WaitUntil([&] { return session.HasRenderer(); }));
    EXPECT_EQ(started, (std::vector<std::pair<int, int>>{{480, 270}}));
    EXPECT_FALSE(session.StopEvent().WaitFor(0ms)); // the start cleared it
    EXPECT_TRUE(session.IsReceiving());
    EXPECT_FALSE(session.IsPaused());
    EXPECT_EQ(session.Generation(), 1u);
    const std::shared_ptr<VideoSourcePin> firstPin = session.SourcePin();
    ASSERT_NE(firstPin, nullptr);
    EXPECT_EQ(firstPin->Generation(), 1u);
    ASSERT_TRUE(WaitUntil([&] { return session.TakePicture().serial > 0; }));
    // The status bar's reading: the sim's 25 pictures a second, each fresh,
    // while the pictures are taken as the window takes them.
    const auto health = [&] { return session.Health(std::chrono::steady_clock::now()); };
    EXPECT_TRUE(WaitUntil([&] {
        session.TakePicture();
        const VideoHealth now = health();
        return std::abs(now.pictures.perSecond - 25) < 3 && now.pictures.quiet < 200ms;
    })) << health().pictures.perSecond;

    session.TogglePause();
    EXPECT_TRUE(session.IsPaused());
    EXPECT_TRUE(health().paused);
    // A picture already on its way when the pause came may still arrive.
    ASSERT_TRUE(WaitForPacketsReceived(3));
    const std::uint64_t paused = session.TakePicture().serial;
    ASSERT_TRUE(WaitForPacketsReceived(10));
    EXPECT_EQ(session.TakePicture().serial, paused);
    session.TogglePause();
    EXPECT_FALSE(session.IsPaused());
    EXPECT_FALSE(health().paused);
    EXPECT_LT(health().pictures.quiet, 100ms) << "the pause is not counted as silence";
    EXPECT_TRUE(WaitUntil([&] { return session.TakePicture().serial > paused; }));

    session.StopVideo(false);
    EXPECT_FALSE(health().pictures.watching);
    EXPECT_FALSE(session.IsReceiving());
    EXPECT_FALSE(session.HasRenderer());
    EXPECT_EQ(session.SourcePin(), nullptr);
    EXPECT_EQ(released, 2); // at the start of the build, and now
    EXPECT_TRUE(session.StopEvent().WaitFor(0ms));

    // "On" again, in the other mode, on the link that was kept: a new
    // generation, whose pictures a waiter tells from the first start's.
    session.StartVideo(kSmallAndFast);
    EXPECT_FALSE(session.StopEvent().WaitFor(0ms));
    ASSERT_TRUE(WaitUntil([&] { return session.HasRenderer(); }));
    EXPECT_EQ(started.back(), std::make_pair(320, 240));
    EXPECT_EQ(session.Generation(), 2u);
    EXPECT_EQ(session.SourcePin()->Generation(), 2u);
    EXPECT_EQ(firstPin->Generation(), 1u);
    session.StopVideo(true);
    EXPECT_TRUE(failures.empty());
}

// The first decode of a test's video waits until the test opens it, as a
// picture that takes the decoder long would; the others pass at once. It
// gives up waiting after the tests' bound, so that a stop that waits for it
// fails the test rather than hanging it. The hook shares the state: a
// stopped streaming thread may call it after the test's body.
class FirstDecodeHeld {
public:
    VideoSourcePin::DecodeHook Hook() const {
        return [state = state_] {
            if (state->decodes++ > 0)
                return;
            state->opened.wait_for(test::kBound);
            state->firstEnded = true;
        };
    }
    bool Entered() const { return state_->decodes > 0; }
    bool FirstEnded() const { return state_->firstEnded; }
    void Open() { state_->open.set_value(); }

private:
    struct State {
        std::atomic<int> decodes{0};
        std::atomic<bool> firstEnded{false};
        std::promise<void> open;
        std::shared_future<void> opened = open.get_future().share();
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The window thread stops and starts the video: it must never wait for a
// decode, whose length the server's picture decides.
TEST_F(VideoSessionTest, AStopReturnsWhileAPictureIsStillDecodedAndTheNextStartRunsBesideIt) {
    test::LiveSim sim;
    ASSERT_TRUE(sim.Start({"--video-small", "320x240@25"}));
    session.SetEndpoints(sim.endpoints);
    FirstDecodeHeld decode;
    session.SetDecodeHook(decode.Hook());

    session.OpenVideoLink(kId, kLoopbackIpv4, kSmallAndFast);
    ASSERT_TRUE(WaitUntil([&] { return decode.Entered(); }));
    session.StopVideo(false);
    EXPECT_FALSE(decode.FirstEnded()) << "the stop waited for the decode";
    EXPECT_FALSE(session.HasRenderer());

    session.StartVideo(kSmallAndFast);
    EXPECT_TRUE(WaitUntil([&] { return session.TakePicture().serial > 0; }));
    EXPECT_FALSE(decode.FirstEnded()) << "the new start waited for the old decode";
    decode.Open();
    EXPECT_TRUE(WaitUntil([&] { return decode.FirstEnded(); }));
    session.StopVideo(true);
    EXPECT_TRUE(failures.empty());
}

// At exit the session waits for the decode still running: the thread must
// not outlive the pin, pool and queue it uses.
TEST_F(VideoSessionTest, DestroyingTheSessionWaitsForADecodeStillRunning) {
    test::LiveSim sim;
    ASSERT_TRUE(sim.Start({"--video-small", "320x240@25"}));
    auto own = std::make_unique<VideoSession>();
    own->SetEndpoints(sim.endpoints);
    FirstDecodeHeld decode;
    own->SetDecodeHook(decode.Hook());

    own->OpenVideoLink(kId, kLoopbackIpv4, kSmallAndFast);
    ASSERT_TRUE(WaitUntil([&] { return decode.Entered(); }));
    own->StopVideo(true);
    std::thread opener([&] { decode.Open(); });
    own.reset();
    EXPECT_TRUE(decode.FirstEnded());
    opener.join();
}

TEST_F(VideoSessionTest, CameraInitializationFailsWhenNoPacketComes) {
    // A listener that never accepts: the link connects and stays silent.
    const Socket listener = ListenForVideo();
    ASSERT_TRUE(listener.IsValid());
    session.SetStartupTickLimit(3);

    session.OpenVideoLink(kId, kVideoPeer, kSmallAndFast);
    ASSERT_TRUE(WaitUntil([&] { return !failures.empty(); }));
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].kind, Failure::Startup);
    EXPECT_EQ(failures[0].text, QStringLiteral("Camera initialization failed."));
    EXPECT_FALSE(StartupWatch()->isActive());
    EXPECT_FALSE(session.HasRenderer());
    EXPECT_TRUE(started.empty());
    session.StopVideo(true);
}

TEST_F(VideoSessionTest, AStreamTheRendererCannotShowEndsTheVideoWithAMessage) {
    const Socket listener = ListenForVideo();
    ASSERT_TRUE(listener.IsValid());
    // One pixel wide: the receiver takes it, the renderer cannot pack it.
    // The peer's end stays open until the test ends: the stream goes on.
    auto peer = std::async(std::launch::async, [&] {
        const auto ready = [](const Socket& socket) {
            return WaitForEvents(socket.Fd(), POLLIN, 10s) == WaitResult::Ready;
        };
        Socket link = ready(listener) ? AcceptTcp(listener) : Socket();
        std::uint8_t request[5];
        const std::uint8_t stream[] = {0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0,  // raw, 1 x 2
                                       4, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4}; // one picture
        if (!link.IsValid() || !ready(link) || !link.ReceiveAll(request, sizeof request) ||
            !link.SendAll(stream, sizeof stream))
            link.Close();
        return link;
    });

    session.OpenVideoLink(kId, kVideoPeer, kSmallAndFast);
    ASSERT_TRUE(WaitUntil([&] { return !failures.empty(); }));
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].kind, Failure::Startup);
    EXPECT_EQ(failures[0].text, QStringLiteral("Rendering initialization failed."));
    EXPECT_FALSE(session.IsReceiving());
    EXPECT_FALSE(session.HasRenderer());
    EXPECT_TRUE(started.empty());
    EXPECT_TRUE(peer.get().IsValid());
}

TEST_F(VideoSessionTest, ReceiverFailureReachesTheOwnersThreadAndADisconnectEndsTheWatch) {
    const std::uint16_t closedPort = LocalPort(ListenTcp(MakeIpv4(127, 0, 0, 2), 0));
    Endpoints endpoints;
    endpoints.videoPort = closedPort;
    session.SetEndpoints(endpoints);
    session.SetStartupTickLimit(1000); // only the receiver speaks here

    session.OpenVideoLink(kId, MakeIpv4(127, 0, 0, 2), kSmallAndFast);
    ASSERT_TRUE(WaitUntil([&] { return !failures.empty(); }));
    EXPECT_EQ(failures[0].kind, Failure::Receiver);
    EXPECT_EQ(failures[0].text, QStringLiteral("Can not connect to the video port"));
    EXPECT_TRUE(failures[0].onOwnersThread);
    // The receiver has ended by itself; the disconnect must still end the
    // start-up watch, or "Camera initialization failed." follows later.
    EXPECT_TRUE(StartupWatch()->isActive());
    session.StopVideo(true);
    EXPECT_FALSE(StartupWatch()->isActive());
}

// A recording ends with every stop, even of an idle video.
TEST_F(VideoSessionTest, StoppingWhileNotReceivingTellsOfTheStopAndSignalsTheStopEvent) {
    int stops = 0;
    QObject::connect(&session, &VideoSession::Stopping, [&] { ++stops; });
    session.StopVideo(true);
    session.StopVideo(true);
    EXPECT_EQ(stops, 2);
    EXPECT_TRUE(session.StopEvent().WaitFor(0ms));
    EXPECT_FALSE(session.IsReceiving());
    EXPECT_EQ(released, 0);
    EXPECT_EQ(session.Generation(), 0u);
    EXPECT_TRUE(failures.empty());
}

TEST_F(VideoSessionTest, AStopBeforeThePostedStartCancelsIt) {
    session.OpenVideoLink(kId, MakeIpv4(127, 0, 0, 2), kSmallAndFast);
    session.StopVideo(true); // a disconnect before the event loop ran
    QCoreApplication::processEvents();
    // A start would have cleared the stop event and counted a generation.
    EXPECT_TRUE(session.StopEvent().WaitFor(0ms));
    EXPECT_EQ(session.Generation(), 0u);
    EXPECT_FALSE(session.IsReceiving());
}

} // namespace
} // namespace zelk
