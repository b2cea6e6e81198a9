/*
 * Collects stream events in atomic counters and turns them, at each take, into rates, decode times
 * and latency percentiles. The noting methods only add or raise a maximum. Take empties the
 * counters by exchange, divides by the time since the take before and stores the emptied latency
 * histogram in a ring, which it sums for the percentiles. Link counts are read without being
 * emptied. Relaxed order is enough because no counter guards other data, though one packet's count
 * and bytes may fall into different takes.
 */
#include "video/StreamStatistics.h"

#include <algorithm>
#include <bit>

namespace zelk {
namespace latency_buckets {
namespace {

constexpr std::int64_t kExactBelow = 64;
constexpr std::int64_t kPerDoubling = 32;
// Has 24 bits, so its shift is 18 and its index 64 + 17 * 32 + 31 = 639, the last of kCount;
// raising it without kCount would index past the histogram.
constexpr std::int64_t kLargest = (std::int64_t{1} << 24) - 1;

} // namespace

// Negative values go to bucket 0. For 100 the bit width is 7, so shift is 1, 100 >> 1 is 50, and
// the index is 64 + 0 + (50 - 32) = 82.
std::size_t IndexOf(std::int64_t microseconds) {
    const std::int64_t value = std::clamp<std::int64_t>(microseconds, 0, kLargest);
    if (value < kExactBelow)
        return static_cast<std::size_t>(value);
    // The shift that brings the value into [32, 64): its top six bits.
    const int shift = std::bit_width(static_cast<std::uint64_t>(value)) - 6;
    return static_cast<std::size_t>(kExactBelow + (shift - 1) * kPerDoubling +
                                    ((value >> shift) - kPerDoubling));
}

// Inverts IndexOf: index 82 gives shift 1, lowest (18 + 32) << 1 = 100 and width 2, so the middle
// of 100 and 101 is 100.5.
double MiddleOf(std::size_t index) {
    const auto i = static_cast<std::int64_t>(index);
    if (i < kExactBelow)
        return static_cast<double>(i);
    const std::int64_t shift = (i - kExactBelow) / kPerDoubling + 1;
    const std::int64_t lowest = ((i - kExactBelow) % kPerDoubling + kPerDoubling) << shift;
    const std::int64_t width = std::int64_t{1} << shift;
    return static_cast<double>(lowest) + static_cast<double>(width - 1) / 2;
}

} // namespace latency_buckets

namespace {

std::int64_t Microseconds(StreamStatistics::Clock::duration duration) {
    return std::chrono::duration_cast<std::chrono::microseconds>(duration).count();
}

void RaiseTo(std::atomic<std::int64_t>& largest, std::int64_t value) {
    std::int64_t seen = largest.load(std::memory_order_relaxed);
    // A failed exchange reloads seen, so the loop ends once the value is stored or another thread
    // has stored one at least as large.
    while (value > seen && !largest.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
    }
}

// Reads and zeroes in one step; a separate load and store would lose whatever was added between
// them.
std::int64_t TakeCount(std::atomic<std::int64_t>& count) {
    return count.exchange(0, std::memory_order_relaxed);
}

// The smallest latency, in milliseconds, that at least percent of the
// counted pictures did not exceed (the nearest rank).
double Percentile(const std::array<std::uint64_t, latency_buckets::kCount>& counts,
                  std::uint64_t total, std::uint64_t percent) {
    // Rounds up: of 10 pictures, 50 percent gives rank 5 and 99 percent gives rank 10, the slowest
    // one.
    const std::uint64_t rank = std::max<std::uint64_t>(1, (total * percent + 99) / 100);
    std::uint64_t below = 0;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        below += counts[i];
        if (below >= rank)
            return latency_buckets::MiddleOf(i) / 1000;
    }
    return latency_buckets::MiddleOf(counts.size() - 1) / 1000;
}

} // namespace

void StreamStatistics::NotePacket(std::int64_t bytes) {
    packets_.fetch_add(1, std::memory_order_relaxed);
    bytes_.fetch_add(bytes, std::memory_order_relaxed);
    RaiseTo(largestPacket_, bytes);
}

// A refused packet still counts as a decode, so its time is part of the mean and the maximum.
void StreamStatistics::NoteDecoded(Clock::duration took, bool refused) {
    const std::int64_t microseconds = Microseconds(took);
    decodes_.fetch_add(1, std::memory_order_relaxed);
    decodeMicroseconds_.fetch_add(microseconds, std::memory_order_relaxed);
    RaiseTo(decodeMaxMicroseconds_, microseconds);
    if (refused)
        refused_.fetch_add(1, std::memory_order_relaxed);
}

void StreamStatistics::NoteShown() {
    shown_.fetch_add(1, std::memory_order_relaxed);
}

void StreamStatistics::NoteOnScreen(Clock::time_point arrivedAt, Clock::time_point now) {
    latency_[latency_buckets::IndexOf(Microseconds(now - arrivedAt))].fetch_add(
        1, std::memory_order_relaxed);
}

void StreamStatistics::NoteLinkLost() {
    linkLosses_.fetch_add(1, std::memory_order_relaxed);
}

void StreamStatistics::NoteLinkBack() {
    reconnections_.fetch_add(1, std::memory_order_relaxed);
}

void StreamStatistics::StartDive() {
    linkLosses_.store(0, std::memory_order_relaxed);
    reconnections_.store(0, std::memory_order_relaxed);
    // lastDropped_ stays, so drops already taken are not counted again in the new dive.
    diveDrops_ = 0;
}

StreamFigures StreamStatistics::Take(Clock::time_point now, const QueueReading& queue) {
    StreamFigures figures;
    const std::int64_t packets = TakeCount(packets_);
    const std::int64_t bytes = TakeCount(bytes_);
    figures.largestPacket = TakeCount(largestPacket_);
    const std::int64_t shown = TakeCount(shown_);
    const std::int64_t refused = TakeCount(refused_);
    const std::int64_t decodes = TakeCount(decodes_);
    const std::int64_t decodeMicroseconds = TakeCount(decodeMicroseconds_);
    const std::int64_t decodeMax = TakeCount(decodeMaxMicroseconds_);
    Histogram& latest = recentLatency_[nextLatencySlot_];
    for (std::size_t i = 0; i < latency_.size(); ++i)
        latest[i] = latency_[i].exchange(0, std::memory_order_relaxed);
    // A total below the last reading, as from a newly made queue, gives zero drops instead of a
    // negative rate, and becomes the base for the next take.
    const std::int64_t drops = std::max<std::int64_t>(0, queue.dropped - lastDropped_);
    lastDropped_ = queue.dropped;

    const bool first = !taken_;
    const double seconds = std::chrono::duration<double>(now - lastTake_).count();
    taken_ = true;
    lastTake_ = now;
    figures.queueDepth = queue.depth;
    figures.linkLosses = linkLosses_.load(std::memory_order_relaxed);
    figures.reconnections = reconnections_.load(std::memory_order_relaxed);
    // Also keeps the divisions below from a zero span. The counters are already emptied, so what
    // they held is left out of every rate, and the ring slot does not advance, so the next take
    // reuses it.
    if (first || seconds <= 0) {
        // What came before the first take spans an unknown time.
        latest.fill(0);
        figures.largestPacket = 0;
        figures.queueDropsDive = diveDrops_;
        return figures;
    }
    nextLatencySlot_ = (nextLatencySlot_ + 1) % kLatencyTakes;

    diveDrops_ += drops;
    figures.seconds = seconds;
    figures.picturesReceived = static_cast<double>(packets) / seconds;
    figures.picturesShown = static_cast<double>(shown) / seconds;
    figures.picturesRefused = static_cast<double>(refused) / seconds;
    figures.bytesReceived = static_cast<double>(bytes) / seconds;
    figures.queueDrops = static_cast<double>(drops) / seconds;
    figures.queueDropsDive = diveDrops_;
    // Without a decode the mean would divide by zero, so both figures stay 0. Three decodes taking
    // 12000 µs together give a mean of 4 ms.
    if (decodes > 0) {
        figures.decodeMeanMs = static_cast<double>(decodeMicroseconds) / 1000 / decodes;
        figures.decodeMaxMs = static_cast<double>(decodeMax) / 1000;
    }

    // Sums the histograms rather than averaging percentiles of single takes, so each picture
    // weighs the same. Slots not yet filled are all zero and add nothing.
    std::array<std::uint64_t, latency_buckets::kCount> counts{};
    std::uint64_t total = 0;
    for (const Histogram& take : recentLatency_) {
        for (std::size_t i = 0; i < counts.size(); ++i) {
            counts[i] += take[i];
            total += take[i];
        }
    }
    if (total > 0) {
        figures.latencyKnown = true;
        figures.latencyP50Ms = Percentile(counts, total, 50);
        figures.latencyP99Ms = Percentile(counts, total, 99);
    }
    return figures;
}

} // namespace zelk
