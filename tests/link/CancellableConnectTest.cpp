/*
 * Checks that ConnectTcp and PauseUnlessCancelled give up once their CancelToken is cancelled,
 * whether that happens during the call or before it, and what they return otherwise. Calls that
 * may block run through std::async, so the test thread can cancel them and limit its own wait to 5
 * s. A token stays cancelled, so later calls with it fail too.
 */
#include "platform/CancelToken.h"
#include "platform/Socket.h"
#include "support/PendingConnect.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <future>
#include <thread>

namespace zelk {
namespace {

using namespace std::chrono_literals;
using test::FullListener;
using test::HandshakePending;

// The condition is tested before the clock, so one that already holds succeeds whatever the bound.
template <class Condition> bool WaitUntil(Condition condition, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(CancellableConnect, CancelEndsAPendingConnectAtOnce) {
    FullListener full;
    ASSERT_TRUE(full.queued.IsValid());
    CancelToken cancel;
    auto attempt = std::async(std::launch::async,
                              [&] { return ConnectTcp(kLoopbackIpv4, full.port, cancel); });
    // Without this wait the cancel could come before the connect has begun, and the test would not
    // show that a pending one is ended.
    ASSERT_TRUE(WaitUntil([&] { return HandshakePending(full.port); }, 5s));
    cancel.Cancel();
    ASSERT_EQ(attempt.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(attempt.get().IsValid());
}

TEST(CancellableConnect, ConnectsToABlockingSocket) {
    const Socket listener = ListenTcp(kLoopbackIpv4, 0);
    CancelToken cancel;
    const Socket socket = ConnectTcp(kLoopbackIpv4, LocalPort(listener), cancel);
    ASSERT_TRUE(socket.IsValid());
    EXPECT_EQ(::fcntl(socket.Fd(), F_GETFL) & O_NONBLOCK, 0);
}

TEST(CancellableConnect, FailsOnRefusalOrEarlierCancel) {
    std::uint16_t closedPort = 0;
    {
        // Port 0 lets the system pick a free port. Closing the listener at the end of the block
        // leaves a port where nobody listens, so the connect is refused.
        const Socket listener = ListenTcp(kLoopbackIpv4, 0);
        closedPort = LocalPort(listener);
    }
    CancelToken cancel;
    EXPECT_FALSE(ConnectTcp(kLoopbackIpv4, closedPort, cancel).IsValid());

    const Socket listener = ListenTcp(kLoopbackIpv4, 0);
    cancel.Cancel();
    // This listener would take the connection, so only the cancelled token can make the attempt
    // fail.
    EXPECT_FALSE(ConnectTcp(kLoopbackIpv4, LocalPort(listener), cancel).IsValid());
}

TEST(CancellablePause, EndsAtOnceOnCancel) {
    CancelToken cancel;
    auto pause = std::async(std::launch::async, [&] { return PauseUnlessCancelled(1h, cancel); });
    cancel.Cancel();
    ASSERT_EQ(pause.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(pause.get());
    // The cancel counts even when there is no time to wait: the result is false, while a pause
    // that simply runs out gives true.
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
