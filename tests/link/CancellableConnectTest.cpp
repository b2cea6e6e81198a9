#include "platform/CancelToken.h"
#include "platform/Socket.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QString>
#include <fcntl.h>
#include <future>
#include <netinet/in.h>
#include <sys/socket.h>

namespace zelk {
namespace {

using namespace std::chrono_literals;

// True once the kernel has a handshake to port in progress (SYN_SENT).
bool HandshakePending(std::uint16_t port) {
    QFile table("/proc/net/tcp");
    if (!table.open(QIODevice::ReadOnly))
        return false;
    const QString remote = QStringLiteral(":%1").arg(port, 4, 16, QChar('0')).toUpper();
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 3 && fields[2].endsWith(remote.toLatin1()) && fields[3] == "02")
            return true;
    }
    return false;
}

// A listener whose queue is full: loopback then drops further handshakes,
// so a connect to it stays pending as one to an unreachable host would.
struct FullListener {
    Socket listener{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    Socket queued;
    std::uint16_t port = 0;

    FullListener() {
        if (BindIpv4(listener, kLoopbackIpv4, 0) && ::listen(listener.Fd(), 0) == 0) {
            port = LocalPort(listener);
            queued = ConnectTcp(kLoopbackIpv4, port);
        }
    }
};

TEST(CancellableConnect, CancelEndsAPendingConnectAtOnce) {
    FullListener full;
    ASSERT_TRUE(full.queued.IsValid());
    CancelToken cancel;
    auto attempt = std::async(std::launch::async,
                              [&] { return ConnectTcp(kLoopbackIpv4, full.port, cancel); });
    ASSERT_TRUE(test::WaitUntil([&] { return HandshakePending(full.port); }));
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
        const Socket listener = ListenTcp(kLoopbackIpv4, 0);
        closedPort = LocalPort(listener);
    }
    CancelToken cancel;
    EXPECT_FALSE(ConnectTcp(kLoopbackIpv4, closedPort, cancel).IsValid());

    const Socket listener = ListenTcp(kLoopbackIpv4, 0);
    cancel.Cancel();
    EXPECT_FALSE(ConnectTcp(kLoopbackIpv4, LocalPort(listener), cancel).IsValid());
}

} // namespace
} // namespace zelk
