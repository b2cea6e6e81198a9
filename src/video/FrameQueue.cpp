/*
 * Hands packets from a producer to a consumer through one deque under one mutex, with running
 * totals of queued time and bytes kept beside it. One condition variable serves both directions:
 * Take waits for a packet, WaitForDemand for an empty queue, so wake-ups go to all waiters and
 * each tests its own condition again. Take gives null until Start has set the queue running for
 * the caller's generation.
 */
#include "video/FrameQueue.h"

#include <algorithm>
#include <vector>

namespace zelk {

void FrameQueue::Start(const StreamFormat& format, std::uint64_t generation) {
    std::deque<FramePacketPtr> earlier; // freed after the lock is released
    {
        std::lock_guard lock(mutex_);
        earlier.swap(packets_);
        queuedDuration_ = 0;
        queuedBytes_ = 0;
        format_ = format;
        generation_ = generation;
        running_ = true;
    }
    changed_.notify_all(); // a consumer of the earlier start finds its stream ended
}

StreamFormat FrameQueue::Format() const {
    std::lock_guard lock(mutex_);
    return format_;
}

std::uint64_t FrameQueue::Generation() const {
    std::lock_guard lock(mutex_);
    return generation_;
}

void FrameQueue::Append(FramePacketPtr packet) {
    std::vector<FramePacketPtr> dropped; // freed after the lock is released
    {
        std::lock_guard lock(mutex_);
        queuedDuration_ += std::max(packet->Duration(), 0);
        queuedBytes_ += packet->Length();
        packets_.push_back(std::move(packet));
        // The time and byte limits apply only while more than one packet is queued, so a single
        // packet larger than limits_.bytes still gets through. With the default 30 packets, the
        // 31st pushes out the oldest.
        while (packets_.size() > limits_.packets ||
               (packets_.size() > 1 &&
                (queuedDuration_ > limits_.duration || queuedBytes_ > limits_.bytes))) {
            UncountLocked(*packets_.front());
            dropped.push_back(std::move(packets_.front()));
            packets_.pop_front();
        }
    }
    dropped_ += static_cast<std::int64_t>(dropped.size());
    changed_.notify_all();
}

FramePacketPtr FrameQueue::Take(const std::atomic<bool>& cancel, std::uint64_t generation) {
    std::unique_lock lock(mutex_);
    const auto ended = [&] { return !running_ || cancel || generation != generation_; };
    if (packets_.empty() && !ended()) {
        // A producer that hands packets on demand hears that one is wanted.
        ++consumersWaiting_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return !packets_.empty() || ended(); });
        --consumersWaiting_;
    }
    // Tested again even when packets are queued: after a new Start they belong to another
    // generation, and a stop or cancel wins over a waiting packet.
    if (ended())
        return nullptr;
    FramePacketPtr packet = std::move(packets_.front());
    packets_.pop_front();
    UncountLocked(*packet);
    if (packets_.empty())
        changed_.notify_all(); // a producer waiting for room may go on
    return packet;
}

bool FrameQueue::WaitForDemand(const std::atomic<bool>& cancel, std::uint64_t generation,
                               bool urgent) {
    std::unique_lock lock(mutex_);
    const auto ended = [&] { return !running_ || cancel || generation != generation_; };
    const auto wanted = [&] { return packets_.empty() && (urgent || consumersWaiting_ > 0); };
    changed_.wait(lock, [&] { return wanted() || ended(); });
    return !ended();
}

void FrameQueue::Interrupt() {
    { std::lock_guard lock(mutex_); } // a Take between its test and its wait sees the flag
    changed_.notify_all();
}

void FrameQueue::StopAndDrain() {
    // Declared outside the locked block, so the packets are freed on return, with the mutex
    // already released.
    std::deque<FramePacketPtr> drained;
    {
        std::lock_guard lock(mutex_);
        running_ = false;
        drained.swap(packets_);
        queuedDuration_ = 0;
        queuedBytes_ = 0;
    }
    changed_.notify_all();
}

void FrameQueue::UncountLocked(const FramePacket& packet) {
    // Must clamp negative durations just as Append does, or the total would drift from what is
    // queued.
    queuedDuration_ -= std::max(packet.Duration(), 0);
    queuedBytes_ -= packet.Length();
}

std::size_t FrameQueue::Size() const {
    std::lock_guard lock(mutex_);
    return packets_.size();
}

} // namespace zelk
