// A live video link that fails comes back by itself, with the same
// identifier and camera mode, while the last picture stays and no stop is
// told; a stop or the operator's "On" ends the attempts; with reconnecting
// off the video stalls as it always did. Against zelk-sim's video server in
// this process, whose drop turns connections away for a while.
#include "FaultPlan.h"
#include "FaultSchedule.h"
#include "VideoServer.h"
#include "common/widgets/ObjectNames.h"
#include "support/WaitUntil.h"
#include "video/VideoHealth.h"
#include "video/VideoSession.h"
#include "video/widgets/CCameraControlDialog.h"

#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace zelk {
namespace {

using namespace std::chrono_literals;
using test::WaitUntil;

constexpr ConnectionId kId{9, 8, 7, 6};
constexpr int kLargeAndSlow = 1;
// Not 127.0.0.1, which would take the local socket.
const Ipv4 kPeer = MakeIpv4(127, 0, 0, 2);

class VideoReconnectTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim::VideoServerOptions options;
        options.bindAddress = kPeer;
        options.port = 0;
        options.localSocketName.clear();
        options.largeAndSlow = {160, 120, 25};
        options.faults = &faults;
        server = std::make_unique<sim::VideoServer>(options);
        QString error;
        ASSERT_TRUE(server->Start(error)) << error.toStdString();
        Endpoints endpoints;
        endpoints.videoPort = server->Port();
        session.SetEndpoints(endpoints);
        // Short waits, so that a drop of a second sees several attempts.
        session.SetRedialTimes({{50ms, 100ms, 200ms}, 5s});
        QObject::connect(&session, &VideoSession::Stopping, [this] { ++stops; });
        QObject::connect(&session, &VideoSession::LinkLost,
                         [this](bool reconnecting) { lost.push_back(reconnecting); });
        QObject::connect(&session, &VideoSession::LinkBack,
                         [this](std::chrono::milliseconds gap) { back.push_back(gap); });
        const auto fail = [this](const QString& text) { failures << text; };
        QObject::connect(&session, &VideoSession::ReceiverFailed, fail);
        QObject::connect(&session, &VideoSession::StartupFailed, fail);
    }
    void TearDown() override { session.StopVideo(true); }

    // The video plays, then its link drops for the time given.
    void PlayThenDrop(const char* lasting) {
        session.OpenVideoLink(kId, kPeer, kLargeAndSlow);
        ASSERT_TRUE(WaitUntil([&] { return session.TakePicture().serial > 2; }));
        faults.Arm(*sim::ParseFaultPlan(QStringLiteral("video drop %1").arg(lasting), nullptr));
        ASSERT_TRUE(WaitUntil([&] { return !lost.empty(); }));
    }

    QTimer* RedialTimer() { return session.findChild<QTimer*>(QStringLiteral("redialTimer")); }

    sim::FaultSchedule faults;
    std::unique_ptr<sim::VideoServer> server;
    VideoSession session;
    int stops = 0;
    std::vector<bool> lost;
    std::vector<std::chrono::milliseconds> back;
    QStringList failures;
};

TEST_F(VideoReconnectTest, ALostLinkComesBackByItselfWithTheSameRequestAndNoStop) {
    PlayThenDrop("1");
    EXPECT_EQ(lost, std::vector<bool>{true});
    // Through the gap: the last picture stays, the health says so, and the
    // recording is told nothing.
    const std::uint64_t generation = session.Generation();
    ASSERT_TRUE(WaitUntil([&] { return session.ReconnectAttempts() >= 2; }));
    EXPECT_TRUE(session.IsReconnecting());
    EXPECT_TRUE(session.HasRenderer());
    EXPECT_GT(session.Generation(), generation);
    const VideoHealthText shown =
        DescribeVideoHealth(session.Health(std::chrono::steady_clock::now()));
    EXPECT_TRUE(shown.alarm);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^No video \u2014 reconnecting \\(\\d+ s\\)$"))
                    .match(shown.text)
                    .hasMatch())
        << shown.text.toStdString();

    ASSERT_TRUE(WaitUntil([&] { return !back.empty(); }));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_GE(back[0], 700ms) << "back before the drop was over";
    EXPECT_FALSE(session.IsReconnecting());
    EXPECT_TRUE(session.IsReceiving());
    const std::uint64_t shownBefore = session.TakePicture().serial;
    EXPECT_TRUE(WaitUntil([&] { return session.TakePicture().serial > shownBefore + 2; }));
    ASSERT_TRUE(server->LastRequest());
    EXPECT_EQ(server->LastRequest()->connectionId, kId);
    EXPECT_EQ(server->LastRequest()->mode, kLargeAndSlow);
    EXPECT_EQ(stops, 0);
    EXPECT_TRUE(failures.isEmpty()) << failures.join(u'|').toStdString();
    EXPECT_FALSE(DescribeVideoHealth(session.Health(std::chrono::steady_clock::now())).alarm);
    const StreamFigures figures = session.Statistics().Take(std::chrono::steady_clock::now(), {});
    EXPECT_EQ(figures.linkLosses, 1);
    EXPECT_EQ(figures.reconnections, 1);
}

// Whatever ends a reconnection, no attempt follows, and a recording ends
// with it; turned off, it leaves the last picture as a stall does.
TEST_F(VideoReconnectTest, DisconnectOnOrTheSwitchEndTheAttempts) {
    enum class End { Disconnect, OnPressed, SwitchedOff };
    for (const End end : {End::Disconnect, End::OnPressed, End::SwitchedOff}) {
        SCOPED_TRACE(static_cast<int>(end));
        lost.clear();
        stops = 0;
        CCameraControlDialog panel(nullptr, session);
        QObject::connect(&session, &VideoSession::RendererStarted, &panel,
                         [&panel] { panel.UpdateControls(true); });
        auto* on = panel.findChild<QPushButton*>(ControlName(1009));
        PlayThenDrop("30");
        ASSERT_TRUE(WaitUntil([&] { return session.ReconnectAttempts() >= 2; }));
        EXPECT_TRUE(on->isChecked()) << "the video is still on while it comes back";
        EXPECT_EQ(stops, 0);

        switch (end) {
        case End::Disconnect:
            session.StopVideo(true);
            break;
        case End::OnPressed:
            on->click();
            EXPECT_FALSE(on->isChecked());
            break;
        case End::SwitchedOff:
            session.SetReconnect(false);
            break;
        }
        EXPECT_EQ(stops, 1);
        EXPECT_FALSE(session.IsReconnecting());
        EXPECT_FALSE(RedialTimer()->isActive());
        EXPECT_FALSE(session.IsReceiving());
        EXPECT_EQ(session.HasRenderer(), end == End::SwitchedOff);
        EXPECT_TRUE(failures.isEmpty()) << failures.join(u'|').toStdString();

        session.StopVideo(true);
        session.SetReconnect(true);
        faults.Drop(sim::FaultPort::Video, 0ms);
    }
}

// With reconnecting off, a lost link is the stall it always was: the last
// picture stays, the health counts the silence, and nothing is tried.
TEST_F(VideoReconnectTest, WithReconnectingOffALostLinkStalls) {
    session.SetReconnect(false);
    PlayThenDrop("0.2");
    EXPECT_EQ(lost, std::vector<bool>{false});
    const std::uint64_t generation = session.Generation();
    EXPECT_FALSE(session.IsReconnecting());
    EXPECT_FALSE(RedialTimer()->isActive());
    EXPECT_FALSE(session.IsReceiving());
    EXPECT_TRUE(session.HasRenderer());
    ASSERT_TRUE(WaitUntil([&] {
        return DescribeVideoHealth(session.Health(std::chrono::steady_clock::now()))
            .text.startsWith(QStringLiteral("No video for "));
    }));
    EXPECT_EQ(session.Generation(), generation);
    EXPECT_EQ(session.ReconnectAttempts(), 0);
    EXPECT_EQ(stops, 0);
    EXPECT_TRUE(back.empty());
    EXPECT_TRUE(failures.isEmpty()) << failures.join(u'|').toStdString();
}

} // namespace
} // namespace zelk
