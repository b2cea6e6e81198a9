// The waits of a link opened again by itself, and how an attempt's end, its
// bound, an answer and a cancel move them on.
#include "link/LinkRedial.h"
#include "support/WaitUntil.h"

#include <QTimer>
#include <gtest/gtest.h>

#include <vector>

namespace zelk {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::WaitUntil;

TEST(LinkRedial, WaitsHalfASecondThenOneTwoFourThenEveryFive) {
    const RedialTimes times;
    const std::pair<int, std::chrono::milliseconds> cases[] = {
        {0, 500ms}, {1, 1s}, {2, 2s}, {3, 4s}, {4, 5s}, {5, 5s}, {1000, 5s}};
    for (const auto& [attempt, wait] : cases)
        EXPECT_EQ(RedialWait(times, attempt), wait) << attempt;
    EXPECT_EQ(times.attemptLimit, 5s);
}

// Every attempt comes no sooner than its wait after the one before ended;
// one that gets no answer is given up at its bound and counts as ended; the
// answer ends the attempts with the time since the loss, and so does a
// cancel, without it.
TEST(LinkRedial, AttemptsFollowTheirWaitsUntilAnAnswerOrACancel) {
    std::vector<Clock::time_point> attempts;
    int abandoned = 0;
    LinkRedial redial({[&] { attempts.push_back(Clock::now()); }, [&] { ++abandoned; }});
    redial.SetTimes({{40ms, 80ms, 120ms}, 150ms});
    const auto* timer = redial.findChild<QTimer*>(QStringLiteral("redialTimer"));
    ASSERT_NE(timer, nullptr);

    const auto lost = Clock::now();
    redial.Begin(lost);
    EXPECT_TRUE(redial.IsActive());
    EXPECT_FALSE(redial.IsAttempting());
    Clock::time_point ended = lost;
    // Three attempts end by themselves (a connect refused, say), the fourth
    // waits for the last wait again.
    for (const auto wait : {40ms, 80ms, 120ms, 120ms}) {
        const std::size_t before = attempts.size();
        ASSERT_TRUE(WaitUntil([&] { return attempts.size() == before + 1; }));
        EXPECT_GE(attempts.back() - ended, wait) << attempts.size();
        EXPECT_TRUE(redial.IsAttempting());
        ended = Clock::now();
        redial.AttemptEnded();
        redial.AttemptEnded(); // a second notice of the same end changes nothing
    }
    EXPECT_EQ(redial.Attempts(), 4);

    // The fifth is left unanswered: given up at its bound, and the sixth follows.
    ASSERT_TRUE(WaitUntil([&] { return attempts.size() == 5; }));
    ASSERT_TRUE(WaitUntil([&] { return abandoned == 1; }));
    EXPECT_GE(Clock::now() - attempts.back(), 150ms);
    EXPECT_FALSE(redial.IsAttempting());
    ASSERT_TRUE(WaitUntil([&] { return attempts.size() == 6; }));

    const auto answeredAt = Clock::now();
    EXPECT_EQ(redial.Answered(answeredAt), answeredAt - lost);
    EXPECT_FALSE(redial.IsActive());
    EXPECT_FALSE(timer->isActive());
    EXPECT_EQ(abandoned, 1);

    redial.Begin(Clock::now());
    EXPECT_EQ(redial.Attempts(), 0);
    EXPECT_TRUE(timer->isActive());
    redial.Cancel();
    EXPECT_FALSE(redial.IsActive());
    EXPECT_FALSE(timer->isActive());
    EXPECT_EQ(redial.LostFor(Clock::now()), Clock::duration{});
}

} // namespace
} // namespace zelk
