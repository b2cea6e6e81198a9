#include "link/ConnectWorker.h"
#include "support/QtPrint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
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

TEST(ConnectWorker, ASocketThatCannotBeMadeIsToldApartFromAFailedConnect) {
    ConnectRequest request;
    request.remote = true;
    request.serverAddress = kLoopbackIpv4;
    std::vector<QString> progress;
    std::vector<QString> warnings;
    std::promise<void> ended;
    ConnectListener listener{
        [&](const QString& line) { progress.push_back(line); },
        [&](const QString& text) { warnings.push_back(text); },
        [](LoginResult) {},
        [&] { ended.set_value(); },
    };
    {
        NoFreeDescriptors exhausted;
        ConnectWorker worker(request, listener);
        ASSERT_EQ(ended.get_future().wait_for(10s), std::future_status::ready);
    }
    EXPECT_EQ(progress, std::vector<QString>{QStringLiteral("Connecting...")});
    EXPECT_EQ(warnings, std::vector<QString>{QStringLiteral("Can not create a socket")});
}

} // namespace
} // namespace zelk
