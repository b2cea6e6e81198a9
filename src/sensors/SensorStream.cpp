/*
 * Turns received blocks into records: Take counts the new bytes, decodes the whole records and
 * moves the rest to the front, where Room continues after them.
 */
#include "sensors/SensorStream.h"

#include <algorithm>

namespace zelk {

std::optional<SensorRecord>
SensorStream::Take(std::size_t count, const std::function<void(const SensorRecord&)>& each) {
    held_ += std::min(count, block_.size() - held_);
    // Rounded down to whole records: 30 held bytes give 28, and 2 stay behind.
    const std::size_t complete = held_ / SensorRecord::kSize * SensorRecord::kSize;
    if (complete == 0)
        return std::nullopt;
    SensorRecord newest;
    for (std::size_t at = 0; at < complete; at += SensorRecord::kSize) {
        SensorRecord::Bytes bytes;
        std::copy_n(block_.begin() + static_cast<std::ptrdiff_t>(at), bytes.size(), bytes.begin());
        newest = SensorRecord::Decode(bytes);
        if (each)
            each(newest);
    }
    held_ -= complete;
    std::copy_n(block_.begin() + static_cast<std::ptrdiff_t>(complete), held_, block_.begin());
    return newest;
}

} // namespace zelk
