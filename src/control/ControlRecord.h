#pragma once

#include <array>
#include <cstdint>

namespace zelk {

// The vehicle's control state as the server receives it: the 7-byte body of
// the Control command. Encoded field by field, never copied as a struct.
struct ControlRecord {
    std::array<std::int8_t, 4> axes{}; // -127..127 each
    std::uint16_t buttons = 0;         // bit meanings: see the motors panel
    std::uint8_t go = 1;

    static constexpr std::size_t kSize = 7;
    using Bytes = std::array<std::uint8_t, kSize>;

    Bytes Encode() const;
    static ControlRecord Decode(const Bytes& bytes);

    friend bool operator==(const ControlRecord&, const ControlRecord&) = default;
};

} // namespace zelk
