#include "link/LinkTransport.h"
#include "link/PipeTransport.h"
#include "platform/LocalSocket.h"
#include "support/ForkedChild.h"
#include "support/ScriptedPeer.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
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

// TCP and the local socket end a receive alike: 0, as for a closed peer.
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
        char none;
        EXPECT_EQ(link->Receive(&none, 0), 0); // nothing asked for: no wait, no bytes
        auto blocked = std::async(std::launch::async, [&] {
            char byte;
            return link->Receive(&byte, 1);
        });
        EXPECT_EQ(blocked.wait_for(50ms), std::future_status::timeout);
        link->Close();
        ASSERT_EQ(blocked.wait_for(10s), std::future_status::ready);
        EXPECT_EQ(blocked.get(), 0);
        char byte;
        EXPECT_EQ(link->Receive(&byte, 1), 0);
    }
    ::unlink(LocalSocketPath(endpoints.localSocketName).c_str());
}

TEST(LinkTransport, CloseAbandonsAPendingTcpConnect) {
    // A peer whose queue is full leaves the next handshake unanswered.
    test::ScriptedPeer full(0);
    const Socket queued = ConnectTcp(kLoopbackIpv4, full.Port());
    ASSERT_TRUE(queued.IsValid());
    SocketTransport link(kLoopbackIpv4, full.Port());
    auto connecting = std::async(std::launch::async, [&] { return link.Connect(); });
    ASSERT_TRUE(test::WaitUntil([&] { return full.HandshakePending(); }));
    link.Close();
    ASSERT_EQ(connecting.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(connecting.get());
}

// A local server whose queue of connections not yet taken is full: a plain
// connect would wait until it takes one, and Stop or Disconnect with it.
TEST(LinkTransport, CloseAbandonsALocalConnectToABusyServer) {
    const std::string name = UniqueName("busy");
    const std::string path = LocalSocketPath(name);
    Socket server = ListenLocal(path);
    ASSERT_TRUE(server.IsValid());
    ASSERT_EQ(::listen(server.Fd(), 0), 0); // room for one waiting connection
    const Socket waiting = ConnectLocal(path);
    ASSERT_TRUE(waiting.IsValid());

    PipeTransport link(name, Endpoints{}.localSocketSystemFolder);
    auto connecting = std::async(std::launch::async, [&] { return link.Connect(); });
    EXPECT_EQ(connecting.wait_for(200ms), std::future_status::timeout);
    link.Close();
    const bool ended = connecting.wait_for(5s) == std::future_status::ready;
    if (!ended)
        server.Close(); // frees a connect that waits for the queue, so the test can fail
    ASSERT_TRUE(ended);
    EXPECT_FALSE(connecting.get());

    // Still busy, the server is tried again, and reached once it takes the
    // connection that waited.
    link.Reopen();
    connecting = std::async(std::launch::async, [&] { return link.Connect(); });
    EXPECT_EQ(connecting.wait_for(200ms), std::future_status::timeout);
    const Socket taken(::accept4(server.Fd(), nullptr, nullptr, SOCK_CLOEXEC));
    ASSERT_TRUE(taken.IsValid());
    ASSERT_EQ(connecting.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(connecting.get());
    ::unlink(path.c_str());
}

TEST(LinkTransport, LocalLinkGivesUpAfter31AttemptsUnlessClosed) {
    PipeTransport missing(UniqueName("missing"), Endpoints{}.localSocketSystemFolder);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(missing.Connect());
    EXPECT_GE(std::chrono::steady_clock::now() - start, 2900ms); // 30 pauses of 100 ms

    auto connecting = std::async(std::launch::async, [&] { return missing.Connect(); });
    EXPECT_EQ(connecting.wait_for(150ms), std::future_status::timeout);
    missing.Close();
    ASSERT_EQ(connecting.wait_for(2s), std::future_status::ready);
    EXPECT_FALSE(connecting.get());
}

// A folder of the test's own, standing in for the one the system makes.
class SystemFolder {
public:
    SystemFolder() {
        char pattern[] = "/tmp/zelk-system-XXXXXX";
        if (::mkdtemp(pattern) != nullptr)
            path_ = pattern;
    }
    ~SystemFolder() {
        if (!path_.empty())
            std::filesystem::remove_all(path_);
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

TEST(LinkTransport, LocalLinkLooksInTheUserFolderFirstThenInTheSystemFolder) {
    const SystemFolder system;
    ASSERT_FALSE(system.Path().empty());
    const std::string name = UniqueName("order");
    const Socket systemServer =
        ListenLocal(system.Path() + '/' + name, LocalSocketAccess::Everyone);
    ASSERT_TRUE(systemServer.IsValid());

    // Only the system folder offers it: the server there runs as the folder's owner.
    PipeTransport link(name, system.Path());
    ASSERT_TRUE(link.Connect());
    EXPECT_EQ(WaitForEvents(systemServer.Fd(), POLLIN, 0ms), WaitResult::Ready);
    link.Close();
    EXPECT_TRUE(Socket(::accept(systemServer.Fd(), nullptr, nullptr)).IsValid());

    // Both offer it: the user's own server wins.
    const std::string userPath = LocalSocketPath(name);
    const Socket userServer = ListenLocal(userPath);
    ASSERT_TRUE(userServer.IsValid());
    link.Reopen();
    ASSERT_TRUE(link.Connect());
    EXPECT_EQ(WaitForEvents(userServer.Fd(), POLLIN, 0ms), WaitResult::Ready);
    EXPECT_EQ(WaitForEvents(systemServer.Fd(), POLLIN, 0ms), WaitResult::TimedOut);
    ::unlink(userPath.c_str());
}

TEST(LinkTransport, LocalLinkTrustsTheServiceAccountThatOwnsTheSystemFolder) {
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to run a server as another user";
    constexpr uid_t kService = 65534;
    const SystemFolder system;
    ASSERT_FALSE(system.Path().empty());
    ASSERT_EQ(::chmod(system.Path().c_str(), 0755), 0);
    const std::string folder = system.Path() + "/zelk";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(::chown(folder.c_str(), kService, kService), 0);
    const std::string name = UniqueName("service");
    sockaddr_un at{};
    at.sun_family = AF_UNIX;
    std::snprintf(at.sun_path, sizeof at.sun_path, "%s/%s", folder.c_str(), name.c_str());

    // The server's account makes the socket in its folder and answers every
    // connection with one byte. Only system calls after the fork.
    Socket socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const test::ForkedChild child{::fork()};
    if (child.pid == 0) {
        char go = 0;
        if (::setresgid(kService, kService, kService) == 0 &&
            ::setresuid(kService, kService, kService) == 0 &&
            ::bind(socket.Fd(), reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 &&
            ::chmod(at.sun_path, 0666) == 0 && ::listen(socket.Fd(), 4) == 0)
            go = 1;
        [[maybe_unused]] ssize_t written = ::write(ready[1], &go, 1);
        for (;;) {
            const int client = ::accept(socket.Fd(), nullptr, nullptr);
            if (client < 0)
                ::_exit(1);
            written = ::write(client, "s", 1);
            ::close(client);
        }
    }
    char go = 0;
    ASSERT_EQ(::read(ready[0], &go, 1), 1);
    ASSERT_EQ(go, 1);

    PipeTransport link(name, folder);
    ASSERT_TRUE(link.Connect());
    char byte = 0;
    EXPECT_EQ(link.Receive(&byte, 1), 1);
    EXPECT_EQ(byte, 's');
    // Handed to root, the folder no longer vouches for that account.
    ASSERT_EQ(::chown(folder.c_str(), 0, 0), 0);
    EXPECT_FALSE(ConnectLocalInSystemFolder(folder, name).IsValid());
    ::close(ready[0]);
    ::close(ready[1]);
}

} // namespace
} // namespace zelk
