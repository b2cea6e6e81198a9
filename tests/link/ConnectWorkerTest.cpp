#include "link/ConnectWorker.h"
#include "support/QtPrint.h"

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
};

// One attempt at a loopback port that nobody listens on.
Outcome Attempt(bool descriptorsLeft) {
    ConnectRequest request;
    request.remote = true;
    request.serverAddress = kLoopbackIpv4;
    request.discovery.endpoints.commandPort = LocalPort(ListenTcp(kLoopbackIpv4, 0));
    Outcome outcome;
    std::promise<void> ended;
    ConnectListener listener{
        [&](const QString& line) { outcome.progress.push_back(line); },
        [&](const QString& text) { outcome.warnings.push_back(text); },
        [](LoginResult) {},
        [&] { ended.set_value(); },
    };
    std::optional<NoFreeDescriptors> exhausted;
    if (!descriptorsLeft)
        exhausted.emplace();
    ConnectWorker worker(request, listener);
    EXPECT_EQ(ended.get_future().wait_for(10s), std::future_status::ready);
    return outcome;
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

} // namespace
} // namespace zelk
