/*
 * Checks that a CancelToken ends a blocked connect or pause from another thread, and that both
 * behave normally without a cancel. Blocking calls run through std::async, so the test thread can
 * cancel them and bound its wait.
 */
#include "platform/CancelToken.h"
#include "platform/Socket.h"
#include "support/ScriptedPeer.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <future>

namespace zelk {
namespace {

using namespace std::chrono_literals;

// A peer whose queue is full leaves the next handshake unanswered, as an
// unreachable host would.
TEST(CancellableConnect, CancelEndsAPendingConnectAtOnce) {
    test::ScriptedPeer full(0);
    // Takes the only place in the queue and must stay open until the test ends.
    const Socket queued = ConnectTcp(kLoopbackIpv4, full.Port());
    ASSERT_TRUE(queued.IsValid());
    CancelToken cancel;
    auto attempt = std::async(std::launch::async,
                              [&] { return ConnectTcp(kLoopbackIpv4, full.Port(), cancel); });
    // Cancelling sooner could test a token cancelled before the connect began, which is another
    // case below.
    ASSERT_TRUE(test::WaitUntil([&] { return full.HandshakePending(); }));
    cancel.Cancel();
    ASSERT_EQ(attempt.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(attempt.get().IsValid());
}

TEST(CancellableConnect, ConnectsToABlockingSocket) {
    const Socket listener = ListenTcp(kLoopbackIpv4, 0);
    CancelToken cancel;
    const Socket socket = ConnectTcp(kLoopbackIpv4, LocalPort(listener), cancel);
    ASSERT_TRUE(socket.IsValid());
    // The caller must not be handed a socket left in non-blocking mode.
    EXPECT_EQ(::fcntl(socket.Fd(), F_GETFL) & O_NONBLOCK, 0);
}

TEST(CancellableConnect, FailsOnRefusalOrEarlierCancel) {
    std::uint16_t closedPort = 0;
    {
        const Socket listener = ListenTcp(kLoopbackIpv4, 0);
        // The listener closes at the end of this block, leaving a port that refuses connections.
        closedPort = LocalPort(listener);
    }
    CancelToken cancel;
    EXPECT_FALSE(ConnectTcp(kLoopbackIpv4, closedPort, cancel).IsValid());

    const Socket listener = ListenTcp(kLoopbackIpv4, 0);
    cancel.Cancel();
    EXPECT_FALSE(ConnectTcp(kLoopbackIpv4, LocalPort(listener), cancel).IsValid());
}

TEST(CancellablePause, EndsAtOnceOnCancel) {
    CancelToken cancel;
    auto pause = std::async(std::launch::async, [&] { return PauseUnlessCancelled(1h, cancel); });
    // May come before or after the pause begins; both must return false.
    cancel.Cancel();
    ASSERT_EQ(pause.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(pause.get());
    // Even a pause of no length reports the cancel.
    EXPECT_FALSE(PauseUnlessCancelled(0ms, cancel));
}

// A deadline already passed gives a negative time: no pause, never "forever".
TEST(CancellablePause, ANegativeTimeDoesNotWait) {
    CancelToken cancel;
    auto pause = std::async(std::launch::async, [&] { return PauseUnlessCancelled(-5ms, cancel); });
    const bool ended = pause.wait_for(5s) == std::future_status::ready;
    cancel.Cancel(); // frees a pause that waits for ever, so the test can fail
    ASSERT_TRUE(ended);
    EXPECT_TRUE(pause.get());
}

} // namespace
} // namespace zelk
