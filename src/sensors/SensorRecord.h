#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace zelk {

// One reading of the vehicle's sensors as the sensors port carries it: 14
// bytes, little-endian, no header. Byte 1 is unused and ignored.
struct SensorRecord {
    std::uint8_t light = 0;    // raw light level, 0..255
    std::int16_t jetA = 0;     // side view, the thruster 35 pixels into the picture
    std::int16_t jetB = 0;     // side view, the thruster 5 pixels into the picture
    std::int16_t jetLeft = 0;  // top view, left side
    std::int16_t jetRight = 0; // top view, right side
    std::int16_t depth = 0;    // tenths of a metre
    std::int16_t heading = 0;  // whole degrees, not range checked

    static constexpr std::size_t kSize = 14;
    using Bytes = std::array<std::uint8_t, kSize>;

    Bytes Encode() const; // byte 1 is written as 0
    static SensorRecord Decode(const Bytes& bytes);

    friend bool operator==(const SensorRecord&, const SensorRecord&) = default;
};

// The latest complete record, shared by the receiver thread (writer) and the
// sensors window and the recording caption (readers). The lock is held only while
// the record is copied in or out, and no other lock is taken under it.
class LatestSensorRecord {
public:
    void Store(const SensorRecord& record) {
        std::lock_guard lock(lock_);
        record_ = record;
    }
    SensorRecord Load() const {
        std::lock_guard lock(lock_);
        return record_;
    }

private:
    mutable std::mutex lock_;
    SensorRecord record_{};
};

} // namespace zelk
