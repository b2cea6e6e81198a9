// The stream's figures from fed steps on a clock of the test's own: the
// rates over each span, the latency's percentiles over the last ten takes,
// and the dive's link counts.
#include "video/StreamStatistics.h"

#include <gtest/gtest.h>

#include <vector>

namespace zelk {
namespace {

using namespace std::chrono_literals;
using Clock = StreamStatistics::Clock;

// Times are passed into the calls, so no test sleeps. Starting 1000 s past the clock's epoch
// leaves room for moments before the first take, such as the latency test's now - 900ms.
const Clock::time_point kStart = Clock::time_point{} + 1000s;

// The arguments of one NoteDecoded call: how long the decoder took, and whether it refused the
// picture.
struct Decode {
    std::chrono::milliseconds took;
    bool refused;
};

TEST(StreamStatisticsTest, RatesCoverTheSpanSinceTheTakeBefore) {
    struct Case {
        const char* what;
        std::chrono::milliseconds span;
        std::vector<std::int64_t> packets;
        std::vector<Decode> decodes;
        int shown;
        std::int64_t dropped; // the queue's count at the take, from 10 at the first
        // Rates per second, so each is a count divided by the span and not the count itself.
        double received, shownRate, refusedRate, bytes;
        std::int64_t largest;
        double decodeMean, decodeMax, drops;
    };
    // The second case shows the arithmetic: 3 packets in 2 s are 1.5 a second, their 15,000 bytes
    // are 7500 a second, and the queue's count going from 10 to 14 is 2 drops a second. The
    // refused decode of 6 ms still counts for the mean (2 + 6 + 1) / 3 = 3 and for the maximum.
    // With no decodes at all, mean and maximum are 0.
    const Case cases[] = {
        {"a steady second", 1000ms, std::vector<std::int64_t>(25, 40'000),
         std::vector<Decode>(25, {4ms, false}), 25, 10, 25, 25, 0, 1e6, 40'000, 4, 4, 0},
        {"two seconds, one refused, drops",
         2000ms,
         {1000, 9000, 5000},
         {{2ms, false}, {6ms, true}, {1ms, false}},
         2,
         14,
         1.5,
         1,
         0.5,
         7500,
         9000,
         3,
         6,
         2},
        {"half a quiet second", 500ms, {}, {}, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StreamStatistics statistics;
        // Before the first take: a span of unknown length, never counted.
        statistics.NotePacket(900'000);
        statistics.NoteDecoded(50ms, true);
        // The first take only sets the base: its time starts the span, and its drop count of 10 is
        // what later counts are measured from.
        const StreamFigures first = statistics.Take(kStart, {3, 10});
        EXPECT_EQ(first.seconds, 0);
        EXPECT_EQ(first.largestPacket, 0);
        EXPECT_EQ(first.queueDepth, 3u);

        for (std::int64_t bytes : c.packets)
            statistics.NotePacket(bytes);
        for (const Decode& decode : c.decodes)
            statistics.NoteDecoded(decode.took, decode.refused);
        for (int i = 0; i < c.shown; ++i)
            statistics.NoteShown();
        const StreamFigures figures = statistics.Take(kStart + c.span, {1, c.dropped});
        EXPECT_DOUBLE_EQ(figures.seconds, std::chrono::duration<double>(c.span).count());
        EXPECT_DOUBLE_EQ(figures.picturesReceived, c.received);
        EXPECT_DOUBLE_EQ(figures.picturesShown, c.shownRate);
        EXPECT_DOUBLE_EQ(figures.picturesRefused, c.refusedRate);
        EXPECT_DOUBLE_EQ(figures.bytesReceived, c.bytes);
        EXPECT_EQ(figures.largestPacket, c.largest);
        EXPECT_DOUBLE_EQ(figures.decodeMeanMs, c.decodeMean);
        EXPECT_DOUBLE_EQ(figures.decodeMaxMs, c.decodeMax);
        EXPECT_DOUBLE_EQ(figures.queueDrops, c.drops);
        // A total since the first take, not a rate: 14 - 10 gives 4 here, while queueDrops shows 2
        // a second.
        EXPECT_EQ(figures.queueDropsDive, c.dropped - 10);
        EXPECT_EQ(figures.queueDepth, 1u);

        // Each take starts afresh: a quiet second after it shows nothing.
        const StreamFigures next = statistics.Take(kStart + c.span + 1s, {0, c.dropped});
        EXPECT_EQ(next.picturesReceived, 0);
        EXPECT_EQ(next.largestPacket, 0);
        EXPECT_EQ(next.decodeMaxMs, 0);
        EXPECT_EQ(next.queueDrops, 0);
        // The dive's total stays as it was, although the rate above has gone back to 0.
        EXPECT_EQ(next.queueDropsDive, c.dropped - 10);
    }
}

std::vector<double> Repeated(double ms, int times) {
    return std::vector<double>(static_cast<std::size_t>(times), ms);
}

TEST(StreamStatisticsTest, LatencyPercentilesCoverTheLastTenTakes) {
    std::vector<double> oneToHundred;
    for (int ms = 1; ms <= 100; ++ms)
        oneToHundred.push_back(ms);
    // These two lists sit on either side of the 99th percentile. The 99th of a hundred sorted
    // values is 80 when two are slow, but still 5 when only one is.
    std::vector<double> mostlyFive = Repeated(5, 98);
    mostlyFive.insert(mostlyFive.end(), {80, 80});
    std::vector<double> oneSlow = Repeated(5, 99);
    oneSlow.push_back(500);

    struct Case {
        const char* what;
        std::vector<std::vector<double>> seconds; // the latencies noted before each take, ms
        bool known;
        double p50, p99;
    };
    // In the case over the largest bucket, 60 s is far past 2^24 µs, so it is reported as about
    // 16,777 ms. In the spread case the empty take in the middle adds nothing, and the 50th of the
    // hundred values is still 10.
    std::vector<Case> cases = {
        {"no picture reached the screen", {{}, {}}, false, 0, 0},
        {"all alike", {Repeated(20, 100)}, true, 20, 20},
        {"two slow ones in a hundred", {mostlyFive}, true, 5, 80},
        {"one slow one in a hundred is beyond the 99th", {oneSlow}, true, 5, 5},
        {"one to a hundred", {oneToHundred}, true, 50, 99},
        {"a fraction of a millisecond", {Repeated(0.05, 10)}, true, 0.05, 0.05},
        {"over the largest bucket", {Repeated(60'000, 3)}, true, 16'777, 16'777},
        {"spread over three takes", {Repeated(10, 50), {}, Repeated(30, 50)}, true, 10, 30},
    };
    // The slow second is the oldest of the ten, then one take too old.
    Case tenth{"the slow second is the oldest kept", {Repeated(300, 50)}, true, 10, 300};
    Case eleventh{"the slow second has gone", {Repeated(300, 50)}, true, 10, 10};
    // Nine more takes make the slow second the oldest of ten. Of its 140 values 50 are slow, so
    // the median is 10 and the 99th percentile 300. The extra take after the loop pushes the slow
    // second out, which leaves 10 for both.
    for (int i = 0; i < 9; ++i) {
        tenth.seconds.push_back(Repeated(10, 10));
        eleventh.seconds.push_back(Repeated(10, 10));
    }
    eleventh.seconds.push_back(Repeated(10, 10));
    cases.push_back(tenth);
    cases.push_back(eleventh);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StreamStatistics statistics;
        Clock::time_point now = kStart;
        statistics.NoteOnScreen(now - 900ms, now); // before the first take: not counted
        statistics.Take(now, {});
        StreamFigures figures;
        for (const std::vector<double>& second : c.seconds) {
            for (double ms : second) {
                const auto latency = std::chrono::duration_cast<Clock::duration>(
                    std::chrono::duration<double, std::milli>(ms));
                // Each picture reaches the screen in the middle of the span, however long it took.
                // A latency of 60 s therefore starts long before the previous take and still
                // counts for this one.
                statistics.NoteOnScreen(now + 500ms - latency, now + 500ms);
            }
            now += 1s;
            figures = statistics.Take(now, {});
        }
        ASSERT_EQ(figures.latencyKnown, c.known);
        // Within the buckets' 1/64 (exact below 64 µs).
        EXPECT_NEAR(figures.latencyP50Ms, c.p50, c.p50 / 64 + 0.0005);
        EXPECT_NEAR(figures.latencyP99Ms, c.p99, c.p99 / 64 + 0.0005);
    }
}

TEST(StreamStatisticsTest, LatencyBucketsHoldEachValueWithinAPartInSixtyFour) {
    std::size_t previous = 0;
    // Each value is tried up to 200 µs; after that the steps grow to about 0.5 %, well below the
    // tolerance of 1/64, which keeps the sweep up to 2^24 short.
    for (std::int64_t us = 0; us < (std::int64_t{1} << 24); us += 1 + us / 200) {
        const std::size_t index = latency_buckets::IndexOf(us);
        ASSERT_LT(index, latency_buckets::kCount) << us;
        // A longer time may share a bucket with a shorter one but not fall into a lower one, or
        // the order of the buckets would not be the order of the latencies.
        ASSERT_GE(index, previous) << us;
        previous = index;
        ASSERT_NEAR(latency_buckets::MiddleOf(index), static_cast<double>(us),
                    static_cast<double>(us) / 64 + 0.5)
            << us;
    }
    EXPECT_EQ(latency_buckets::IndexOf(-5), 0u); // a clock read out of order
    // Times beyond the range go into the last bucket, so the index stays below kCount.
    EXPECT_EQ(latency_buckets::IndexOf(std::int64_t{1} << 40), latency_buckets::kCount - 1);
}

TEST(StreamStatisticsTest, LinkLossesReconnectionsAndDropsCountForTheDive) {
    StreamStatistics statistics;
    statistics.Take(kStart, {0, 100});
    statistics.NoteLinkLost();
    statistics.NoteLinkBack();
    statistics.NoteLinkLost();
    StreamFigures figures = statistics.Take(kStart + 1s, {0, 103});
    EXPECT_EQ(figures.linkLosses, 2);
    EXPECT_EQ(figures.reconnections, 1);
    EXPECT_EQ(figures.queueDropsDive, 3);

    // The new dive counts from the last take: 104 - 103 is 1 drop, not the 4 since the first take.
    statistics.StartDive();
    figures = statistics.Take(kStart + 2s, {0, 104});
    EXPECT_EQ(figures.linkLosses, 0);
    EXPECT_EQ(figures.reconnections, 0);
    EXPECT_EQ(figures.queueDropsDive, 1);
}

} // namespace
} // namespace zelk
