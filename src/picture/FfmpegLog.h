#pragma once

// FFmpeg's messages on the terminal or in the journal, a line of each kind
// at most once a minute: a camera that sends damaged pictures would have
// FFmpeg write up to three lines for each of them, 75 lines a second.

#include <array>
#include <chrono>
#include <mutex>

namespace zelk {

// Admits a line of each kind at most once a period. A kind is told apart by
// its address (FFmpeg's format strings are literals). Thread-safe.
class LogLineLimiter {
public:
    using Clock = std::chrono::steady_clock;

    explicit LogLineLimiter(Clock::duration period) : period_(period) {}

    // Whether a line of this kind may be written at now; when it may, now is
    // noted as the kind's last line.
    bool Admit(const void* kind, Clock::time_point now);

private:
    struct Line {
        const void* kind = nullptr;
        Clock::time_point at;
    };

    const Clock::duration period_;
    std::mutex mutex_;
    // The kinds last written; when every place is taken, the kind written
    // longest ago makes room.
    std::array<Line, 64> lines_; // guarded by mutex_
};

// Sends FFmpeg's messages through a LogLineLimiter of one minute to
// FFmpeg's own writer, for the whole program; calls after the first do
// nothing.
void LimitFfmpegLogLines();

} // namespace zelk
