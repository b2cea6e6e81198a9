#pragma once

#include "sensors/SensorRecord.h"

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>

namespace zelk {

// Cuts the sensors port's byte stream into records. Bytes arrive in blocks of
// any size, received straight into Room(); a record may straddle two blocks,
// so the bytes of an incomplete one wait for the next block.
class SensorStream {
public:
    static constexpr std::size_t kRecordsPerBlock = 256;

    // Where the next receive writes; never empty.
    std::span<std::uint8_t> Room() { return std::span(block_).subspan(held_); }
    // Takes count bytes just written to Room(), hands every record they
    // complete to each, in the order of the stream, and returns the newest of
    // them; nothing when they complete none.
    std::optional<SensorRecord> Take(std::size_t count,
                                     const std::function<void(const SensorRecord&)>& each);

private:
    std::array<std::uint8_t, kRecordsPerBlock * SensorRecord::kSize> block_;
    std::size_t held_ = 0; // bytes at the start of block_, less than a record
};

} // namespace zelk
