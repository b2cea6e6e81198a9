/*
 * Keeps the times of the latest arrivals in a ring and derives from them how long a stream has
 * been silent and how fast it runs. Start empties the ring, Mark adds to it and Read computes a
 * fresh result. All of them take the same mutex, so one thread can mark while another reads.
 */
#include "common/ArrivalWatch.h"

namespace zelk {

void ArrivalWatch::Start(Clock::time_point now) {
    std::lock_guard lock(mutex_);
    watching_ = true;
    since_ = now;
    next_ = 0;
    count_ = 0;
}

void ArrivalWatch::Stop() {
    std::lock_guard lock(mutex_);
    watching_ = false;
}

void ArrivalWatch::Mark(Clock::time_point now) {
    std::lock_guard lock(mutex_);
    if (!watching_)
        return;
    since_ = now;
    recent_[next_] = now;
    next_ = (next_ + 1) % kRecent;
    if (count_ < kRecent)
        ++count_;
}

ArrivalWatch::Reading ArrivalWatch::Read(Clock::time_point now) const {
    std::lock_guard lock(mutex_);
    Reading reading;
    reading.watching = watching_;
    if (!watching_)
        return reading;
    reading.itemCame = count_ > 0;
    reading.quiet = now - since_;
    // The items of the last second, newest first: their count over the
    // span they cover, which a missing item widens.
    const Clock::time_point newest = recent_[(next_ + kRecent - 1) % kRecent];
    Clock::time_point oldest = newest;
    std::size_t items = 0;
    for (std::size_t i = 1; i <= count_; ++i) {
        const Clock::time_point at = recent_[(next_ + kRecent - i) % kRecent];
        if (now - at > std::chrono::seconds(1))
            break;
        oldest = at;
        ++items;
    }
    // Items bound one gap fewer than their number: three at 0, 250 and 500 ms give 2 / 0.5 s = 4
    // per second. Equal times would make the span zero, so they leave the rate at 0.
    if (items >= 2 && newest > oldest)
        reading.perSecond =
            static_cast<double>(items - 1) / std::chrono::duration<double>(newest - oldest).count();
    return reading;
}

} // namespace zelk
