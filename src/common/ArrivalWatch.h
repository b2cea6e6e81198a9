#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace zelk {

// When the items of a live stream (pictures, sensor records) last came, and
// how many came per second: what the operator is shown of a link's health.
// The thread that receives the items marks them; the window reads. Every
// call takes the time it stands for, so a test drives the clock.
class ArrivalWatch {
public:
    using Clock = std::chrono::steady_clock;

    struct Reading {
        bool watching = false; // between Start and Stop
        bool itemCame = false; // since Start
        // Since the latest item, or since Start before the first one.
        Clock::duration quiet{};
        // Over the items of the last second; 0 with fewer than two.
        double perSecond = 0;

        bool QuietLongerThan(Clock::duration limit) const { return watching && quiet > limit; }
        // Whole seconds of quiet, rounded down.
        std::int64_t QuietSeconds() const {
            return std::chrono::duration_cast<std::chrono::seconds>(quiet).count();
        }
    };

    // Begins watching at now, forgetting every earlier item.
    void Start(Clock::time_point now);
    void Stop();
    // An item came at now; ignored while not watching.
    void Mark(Clock::time_point now);
    Reading Read(Clock::time_point now) const;

private:
    // Enough for the rates a link carries; faster streams are measured over
    // their latest items.
    static constexpr std::size_t kRecent = 64;

    mutable std::mutex mutex_; // guards everything below
    bool watching_ = false;
    Clock::time_point since_;                       // Start, then the latest item
    std::array<Clock::time_point, kRecent> recent_; // a ring, newest at next_ - 1
    std::size_t next_ = 0;
    std::size_t count_ = 0; // items in the ring
};

} // namespace zelk
