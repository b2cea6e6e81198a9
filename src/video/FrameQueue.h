#pragma once

// The received video packets on their way from the receiver thread (producer)
// to the video source's streaming thread (consumer).
//
// Every start of the video has a number of its own, its generation. The
// queue runs for one generation at a time and hands packets only to a
// consumer of that generation: a packet of an earlier start never reaches a
// later consumer, and a consumer of an earlier start never takes a packet of
// a later one.
//
// Lock order: the queue's mutex is a leaf; nothing else is locked while it is
// held. A packet is shared: the receiver holds it while reading it, the queue
// while it is queued, the consumer while it decodes it, so a drain can never
// free a packet that is still being read.

#include "picture/FramePacket.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

namespace zelk {

class FrameQueue {
public:
    // The queue keeps about one second of video: the operator steers by the
    // picture, so when the consumer falls behind the oldest packets go. The
    // bytes bound what a server can make the program hold: 30 pictures of
    // the largest a packet may be would be over a gigabyte.
    struct Limits {
        std::size_t packets = 30;
        std::int64_t duration = 10'000'000; // 100 ns units
        std::int64_t bytes = 64 * 1024 * 1024;
    };

    FrameQueue() : FrameQueue(Limits{}) {}
    explicit FrameQueue(Limits limits) : limits_(limits) {}
    FrameQueue(const FrameQueue&) = delete;
    FrameQueue& operator=(const FrameQueue&) = delete;

    // A complete stream header was read for the start numbered generation:
    // keeps its format, drops anything left from an earlier start and runs
    // the queue.
    void Start(const StreamFormat& format, std::uint64_t generation);
    bool IsRunning() const { return running_.load(); }
    StreamFormat Format() const;
    std::uint64_t Generation() const;

    // Appends at the tail and wakes the consumer; drops the oldest packets
    // beyond the limits.
    void Append(FramePacketPtr packet);
    // Removes and returns the oldest packet for a consumer of generation,
    // waiting for one while the queue runs. Null at once when the queue is
    // not running or runs for another generation, and as soon as it stops,
    // starts anew or cancel is set (see Interrupt) while waiting.
    FramePacketPtr Take(const std::atomic<bool>& cancel, std::uint64_t generation);
    // For a producer that hands packets on demand (a replay): waits until
    // nothing is queued and a consumer of generation waits for a packet in
    // Take; an urgent packet waits only for the queue to be empty. False at
    // once when the queue is not running or runs for another generation, and
    // as soon as it stops, starts anew or cancel is set (see Interrupt).
    bool WaitForDemand(const std::atomic<bool>& cancel, std::uint64_t generation,
                       bool urgent = false);
    // Wakes every Take and WaitForDemand so that they look at their cancel
    // flags again.
    void Interrupt();
    // Stops the queue, wakes the consumer and frees every queued packet.
    void StopAndDrain();

    std::size_t Size() const;
    // Packets dropped by the limits since the queue was created.
    std::int64_t Dropped() const { return dropped_.load(); }

private:
    // The packet leaves the queue's counts of time and bytes.
    void UncountLocked(const FramePacket& packet);

    const Limits limits_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::atomic<bool> running_{false};
    StreamFormat format_;                // guarded by mutex_
    std::uint64_t generation_ = 0;       // guarded by mutex_
    std::deque<FramePacketPtr> packets_; // guarded by mutex_
    std::int64_t queuedDuration_ = 0;    // guarded by mutex_
    std::int64_t queuedBytes_ = 0;       // guarded by mutex_
    int consumersWaiting_ = 0;           // guarded by mutex_: in Take, on an empty queue
    std::atomic<std::int64_t> dropped_{0};
};

} // namespace zelk
