#include "link/LinkTransport.h"
#include "link/PipeTransport.h"
#include "platform/LocalSocket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <future>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zelk {
namespace {

using namespace std::chrono_literals;

// A TCP listener on a loopback address and a free port.
struct TcpListener {
    Socket socket;
    std::uint16_t port = 0;

    explicit TcpListener(Ipv4 address) : socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = address;
        socklen_t size = sizeof at;
        if (::bind(socket.Fd(), reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 &&
            ::listen(socket.Fd(), 2) == 0 &&
            ::getsockname(socket.Fd(), reinterpret_cast<sockaddr*>(&at), &size) == 0)
            port = ntohs(at.sin_port);
    }
    Socket Accept() { return Socket(::accept4(socket.Fd(), nullptr, nullptr, SOCK_CLOEXEC)); }
};

std::string UniqueName(const char* what) {
    return std::string("zelk-test-") + what + "-" + std::to_string(::getpid());
}

TEST(LinkTransport, OnlyTheAddress127001ExactlyGetsTheLocalLink) {
    EXPECT_NE(dynamic_cast<PipeTransport*>(MakeVideoTransport(MakeIpv4(127, 0, 0, 1)).get()),
              nullptr);
    EXPECT_NE(dynamic_cast<SocketTransport*>(MakeVideoTransport(MakeIpv4(127, 0, 0, 2)).get()),
              nullptr);
    EXPECT_NE(dynamic_cast<SocketTransport*>(MakeVideoTransport(MakeIpv4(10, 1, 2, 3)).get()),
              nullptr);
}

TEST(LinkTransport, SocketTransportTalksTcpToTheVideoPortOfItsAddress) {
    TcpListener listener(MakeIpv4(127, 0, 0, 2));
    ASSERT_NE(listener.port, 0);
    Endpoints endpoints;
    endpoints.videoPort = listener.port;
    const auto link = MakeVideoTransport(MakeIpv4(127, 0, 0, 2), endpoints);
    link->Close(); // before Connect: it wins until the owner reopens the link
    EXPECT_FALSE(link->Connect());
    link->Reopen();
    ASSERT_TRUE(link->Connect());
    Socket server = listener.Accept();
    ASSERT_TRUE(link->Send("ZELK", 4));
    char got[4] = {};
    ASSERT_TRUE(server.ReceiveAll(got, 4));
    EXPECT_EQ(std::string(got, 4), "ZELK");
    ASSERT_TRUE(server.SendAll("ab", 2));
    char buffer[8];
    EXPECT_EQ(link->Receive(buffer, 8), 2);
    server.Close();
    EXPECT_EQ(link->Receive(buffer, 8), 0); // the server closed
    link->Close();
    link->Close();
    // Connected again after Close and Reopen: a fresh socket.
    link->Reopen();
    ASSERT_TRUE(link->Connect());
    Socket again = listener.Accept();
    ASSERT_TRUE(again.SendAll("c", 1));
    EXPECT_EQ(link->Receive(buffer, 8), 1);
}

TEST(LinkTransport, CloseFromAnotherThreadEndsABlockedReceive) {
    Endpoints endpoints;
    endpoints.localSocketName = UniqueName("close");
    const Socket local = ListenLocal(LocalSocketPath(endpoints.localSocketName));
    ASSERT_TRUE(local.IsValid());
    for (const Ipv4 address : {MakeIpv4(127, 0, 0, 2), MakeIpv4(127, 0, 0, 1)}) {
        TcpListener other(address);
        endpoints.videoPort = other.port;
        const auto link = MakeVideoTransport(address, endpoints);
        ASSERT_TRUE(link->Connect());
        auto blocked = std::async(std::launch::async, [&] {
            char byte;
            return link->Receive(&byte, 1);
        });
        EXPECT_EQ(blocked.wait_for(50ms), std::future_status::timeout);
        link->Close();
        ASSERT_EQ(blocked.wait_for(10s), std::future_status::ready);
        EXPECT_LT(blocked.get(), 1);
        char byte;
        EXPECT_LT(link->Receive(&byte, 1), 1);
    }
    ::unlink(LocalSocketPath(endpoints.localSocketName).c_str());
}

TEST(LinkTransport, LocalLinkGivesUpAfter31AttemptsUnlessClosed) {
    PipeTransport missing(UniqueName("missing"));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(missing.Connect());
    EXPECT_GE(std::chrono::steady_clock::now() - start, 2900ms); // 30 pauses of 100 ms

    auto connecting = std::async(std::launch::async, [&] { return missing.Connect(); });
    EXPECT_EQ(connecting.wait_for(150ms), std::future_status::timeout);
    missing.Close();
    ASSERT_EQ(connecting.wait_for(2s), std::future_status::ready);
    EXPECT_FALSE(connecting.get());
}

TEST(LinkTransport, LocalLinkRefusesAServerOfAnotherUser) {
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to run a server as another user";
    const std::string name = UniqueName("stranger");
    const std::string path = LocalSocketPath(name);
    // Bound here, but listening as "nobody": the peer's credentials are those
    // of the process that listened.
    Socket socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un at{};
    at.sun_family = AF_UNIX;
    std::snprintf(at.sun_path, sizeof at.sun_path, "%s", path.c_str());
    ASSERT_EQ(::bind(socket.Fd(), reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        char go = 0;
        if (::setresgid(65534, 65534, 65534) == 0 && ::setresuid(65534, 65534, 65534) == 0 &&
            ::listen(socket.Fd(), 2) == 0)
            go = 1;
        [[maybe_unused]] ssize_t written = ::write(ready[1], &go, 1);
        ::pause();
        ::_exit(0);
    }
    char go = 0;
    ASSERT_EQ(::read(ready[0], &go, 1), 1);
    ASSERT_EQ(go, 1);
    EXPECT_FALSE(ConnectLocal(path).IsValid());
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    ::unlink(path.c_str());
}

} // namespace
} // namespace zelk
