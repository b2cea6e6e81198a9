#include "common/ArrivalWatch.h"

#include <gtest/gtest.h>

namespace zelk {
namespace {

using namespace std::chrono_literals;
using Clock = ArrivalWatch::Clock;

// Marks an item every period from start until (not including) end.
void MarkEvery(ArrivalWatch& watch, Clock::time_point start, Clock::duration period,
               Clock::time_point end) {
    for (Clock::time_point at = start; at < end; at += period)
        watch.Mark(at);
}

TEST(ArrivalWatchTest, QuietCountsFromStartThenFromTheLatestItem) {
    const Clock::time_point t0{};
    ArrivalWatch watch;
    EXPECT_FALSE(watch.Read(t0).watching);
    watch.Mark(t0); // not watching yet: ignored

    watch.Start(t0 + 10s);
    ArrivalWatch::Reading reading = watch.Read(t0 + 11500ms);
    EXPECT_TRUE(reading.watching);
    EXPECT_FALSE(reading.itemCame);
    EXPECT_EQ(reading.quiet, 1500ms);
    EXPECT_EQ(reading.QuietSeconds(), 1);
    EXPECT_TRUE(reading.QuietLongerThan(1s));
    EXPECT_EQ(reading.perSecond, 0.0);

    watch.Mark(t0 + 12s);
    reading = watch.Read(t0 + 12040ms);
    EXPECT_TRUE(reading.itemCame);
    EXPECT_EQ(reading.quiet, 40ms);
    EXPECT_FALSE(reading.QuietLongerThan(1s));
    watch.Start(t0 + 12500ms); // a new start forgets the item
    EXPECT_FALSE(watch.Read(t0 + 12600ms).itemCame);

    watch.Stop();
    watch.Mark(t0 + 13s);
    reading = watch.Read(t0 + 20s);
    EXPECT_FALSE(reading.watching);
    EXPECT_FALSE(reading.QuietLongerThan(1s)); // a stopped watch raises no alarm
}

TEST(ArrivalWatchTest, RateCoversTheItemsOfTheLastSecond) {
    const Clock::time_point t0{};
    struct Case {
        Clock::duration period;
        double perSecond;
    };
    // 200 per second is more than the watch keeps: measured over its latest items.
    for (const Case c : {Case{40ms, 25.0}, Case{5ms, 200.0}, Case{400ms, 2.5}}) {
        ArrivalWatch watch;
        watch.Start(t0);
        MarkEvery(watch, t0, c.period, t0 + 10s);
        EXPECT_NEAR(watch.Read(t0 + 10s).perSecond, c.perSecond, 0.01) << c.period.count();
    }

    // After a pause, a single new item gives no rate; the old ones have aged out.
    ArrivalWatch watch;
    watch.Start(t0);
    MarkEvery(watch, t0, 40ms, t0 + 2s);
    watch.Mark(t0 + 5s);
    EXPECT_EQ(watch.Read(t0 + 5s).perSecond, 0.0);

    // A new start forgets the items before it.
    watch.Start(t0 + 5s);
    watch.Mark(t0 + 5100ms);
    EXPECT_EQ(watch.Read(t0 + 5100ms).perSecond, 0.0);
}

} // namespace
} // namespace zelk
