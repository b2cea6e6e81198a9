#pragma once

// The live stream's figures for the statistics window: what arrived, what was
// shown and refused, how long decoding took, how much later than its packet
// a picture reached the screen, and how often the link was lost this dive.
//
// Threads: each step is noted by the thread that sees it (the receiver thread
// a packet, the streaming thread a decode and a shown picture, the window
// thread a picture handed to the screen, the reconnecting code a lost and a
// restored link), with a few relaxed atomic operations and no lock, so that
// counting costs the picture nothing. Take and StartDive belong to one reader
// thread (the window thread), which takes the figures about once a second.
// A step noted while a take runs counts in that take or in the next one.

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace zelk {

// Latencies in microseconds, kept in buckets whose width grows with the
// value: exact below 64 µs, then 32 buckets to each doubling, so that a
// figure read back is within 1/64 of the value. Values above about 16.8 s
// share the last bucket.
namespace latency_buckets {
inline constexpr std::size_t kCount = 640;
std::size_t IndexOf(std::int64_t microseconds);
// The middle of the bucket, in microseconds.
double MiddleOf(std::size_t index);
} // namespace latency_buckets

struct QueueReading {
    std::size_t depth = 0;    // packets waiting now
    std::int64_t dropped = 0; // dropped since the queue was made
};

// One take: the rates over the span since the take before, the latency over
// the last kLatencyTakes takes, the link over the dive.
struct StreamFigures {
    double seconds = 0;          // the span measured; 0 for the first take, which measures nothing
    double picturesReceived = 0; // per second, as the rates below
    double picturesShown = 0;
    double picturesRefused = 0;
    double bytesReceived = 0;
    std::int64_t largestPacket = 0; // bytes, within the span
    double decodeMeanMs = 0;        // of the packets decoded within the span
    double decodeMaxMs = 0;
    bool latencyKnown = false; // no picture reached the screen within the latency's span
    double latencyP50Ms = 0;
    double latencyP99Ms = 0;
    std::size_t queueDepth = 0;
    double queueDrops = 0;           // per second
    std::int64_t queueDropsDive = 0; // since the dive began
    std::int64_t linkLosses = 0;
    std::int64_t reconnections = 0;
};

class StreamStatistics {
public:
    using Clock = std::chrono::steady_clock;
    // The takes, a second apart, whose pictures the latency percentiles cover.
    static constexpr std::size_t kLatencyTakes = 10;

    StreamStatistics() = default;
    StreamStatistics(const StreamStatistics&) = delete;
    StreamStatistics& operator=(const StreamStatistics&) = delete;

    // A packet of this many payload bytes came off the link whole.
    void NotePacket(std::int64_t bytes);
    // A packet was decoded and filtered in took; refused when it gave no picture.
    void NoteDecoded(Clock::duration took, bool refused);
    // The renderer showed a new picture.
    void NoteShown();
    // The picture of a packet that arrived off the link at arrivedAt was
    // handed to the screen at now (both on this monotonic clock).
    void NoteOnScreen(Clock::time_point arrivedAt, Clock::time_point now);
    // The video link failed while the dive goes on, and came back.
    void NoteLinkLost();
    void NoteLinkBack();

    // Reader: a new dive; its link counts and drops start from zero.
    void StartDive();
    // Reader: the figures since the previous take, at now; queue is the
    // frame queue as it is now.
    StreamFigures Take(Clock::time_point now, const QueueReading& queue);

private:
    using Histogram = std::array<std::uint32_t, latency_buckets::kCount>;

    // Noted by the stream's threads, zeroed by each take.
    std::atomic<std::int64_t> packets_{0};
    std::atomic<std::int64_t> bytes_{0};
    std::atomic<std::int64_t> largestPacket_{0};
    std::atomic<std::int64_t> shown_{0};
    std::atomic<std::int64_t> refused_{0};
    std::atomic<std::int64_t> decodes_{0};
    std::atomic<std::int64_t> decodeMicroseconds_{0};
    std::atomic<std::int64_t> decodeMaxMicroseconds_{0};
    std::array<std::atomic<std::uint32_t>, latency_buckets::kCount> latency_{};
    // Noted by the reconnecting code, zeroed by StartDive.
    std::atomic<std::int64_t> linkLosses_{0};
    std::atomic<std::int64_t> reconnections_{0};

    // The reader's own.
    bool taken_ = false;
    Clock::time_point lastTake_{};
    std::int64_t lastDropped_ = 0;
    std::int64_t diveDrops_ = 0;
    std::array<Histogram, kLatencyTakes> recentLatency_{}; // one a take, the oldest overwritten
    std::size_t nextLatencySlot_ = 0;
};

} // namespace zelk
