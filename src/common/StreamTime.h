#pragma once

// Times and durations of a video stream, in 100 ns units: as AVI files, the
// frame packets and the renderer's clock count them.

#include <chrono>
#include <cstdint>

namespace zelk {

using StreamTime = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;

// Whole milliseconds of a stream time given as a count of its units.
constexpr std::int64_t StreamMs(std::int64_t units) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(StreamTime(units)).count();
}

} // namespace zelk
