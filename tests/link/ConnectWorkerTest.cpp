#include "link/ConnectWorker.h"
#include "support/QtPrint.h"
#include "support/ScriptedPeer.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <optional>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace zelk {
namespace {

using namespace std::chrono_literals;

// Takes every free descriptor of the process for as long as it lives, so
// that the next socket() fails as it does on a system that has none left.
class NoFreeDescriptors {
public:
    NoFreeDescriptors() {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        // A lower limit keeps the number of descriptors to take small.
        rlimit lowered = saved_;
        lowered.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, 512);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
        for (int fd = ::dup(STDIN_FILENO); fd >= 0; fd = ::dup(STDIN_FILENO))
            taken_.push_back(fd);
    }
    ~NoFreeDescriptors() {
        for (const int fd : taken_)
            ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &saved_);
    }
    NoFreeDescriptors(const NoFreeDescriptors&) = delete;
    NoFreeDescriptors& operator=(const NoFreeDescriptors&) = delete;

private:
    rlimit saved_{};
    std::vector<int> taken_;
};

struct Outcome {
    std::vector<QString> progress;
    std::vector<QString> warnings;
    bool loggedIn = false;
};

// Records what an attempt reports, and when it has ended.
struct Recorder {
    Outcome outcome;
    std::promise<void> ended;

    ConnectListener Listener() {
        return {
            [this](const QString& line) { outcome.progress.push_back(line); },
            [this](const QString& text) { outcome.warnings.push_back(text); },
            [this](LoginResult) { outcome.loggedIn = true; },
            [this] { ended.set_value(); },
        };
    }
};

ConnectRequest RemoteRequest(std::uint16_t commandPort) {
    ConnectRequest request;
    request.remote = true;
    request.serverAddress = kLoopbackIpv4;
    request.discovery.endpoints.commandPort = commandPort;
    return request;
}

// One attempt at a loopback port that nobody listens on.
Outcome Attempt(bool descriptorsLeft) {
    const ConnectRequest request = RemoteRequest(LocalPort(ListenTcp(kLoopbackIpv4, 0)));
    Recorder recorder;
    std::optional<NoFreeDescriptors> exhausted;
    if (!descriptorsLeft)
        exhausted.emplace();
    ConnectWorker worker(request, recorder.Listener());
    EXPECT_EQ(recorder.ended.get_future().wait_for(10s), std::future_status::ready);
    return recorder.outcome;
}

// In this order: the first attempt also lets the sanitizers' checks meet
// the worker's types while they can still open a descriptor of their own.
TEST(ConnectWorker, ASocketThatCannotBeMadeIsToldApartFromAFailedConnect) {
    const Outcome refused = Attempt(true);
    EXPECT_EQ(refused.progress, (std::vector<QString>{QStringLiteral("Connecting..."),
                                                      QStringLiteral("Failed to connect.")}));
    EXPECT_TRUE(refused.warnings.empty());

    const Outcome noSocket = Attempt(false);
    EXPECT_EQ(noSocket.progress, std::vector<QString>{QStringLiteral("Connecting...")});
    EXPECT_EQ(noSocket.warnings, std::vector<QString>{QStringLiteral("Can not create a socket")});
}

// A server that takes the password and then never sends the whole identifier
// costs the attempt the answer time-out, as a silent greeting does.
TEST(ConnectWorker, AnIdentifierThatDoesNotComeEndsTheAttempt) {
    test::ScriptedPeer peer;
    ConnectRequest request = RemoteRequest(peer.Port());
    request.answerTimeout = 200ms;
    Recorder recorder;
    ConnectWorker worker(request, recorder.Listener());
    ASSERT_TRUE(peer.Accept());
    EXPECT_EQ(peer.Read(4), (test::Bytes{'H', 'E', 'L', 'M'}));
    ASSERT_TRUE(peer.Send({0}));
    EXPECT_EQ(peer.Read(2), (test::Bytes{0, 0})) << "the Password command, empty";
    ASSERT_TRUE(peer.Send({0, 0x12})); // accepted, then one byte of four

    ASSERT_EQ(recorder.ended.get_future().wait_for(test::kBound), std::future_status::ready);
    EXPECT_FALSE(recorder.outcome.loggedIn);
    EXPECT_EQ(recorder.outcome.progress.back(), QStringLiteral("Failed to connect."));
    EXPECT_EQ(peer.ReadToEnd(), test::Bytes{}) << "the attempt must close its connection";
}

} // namespace
} // namespace zelk
