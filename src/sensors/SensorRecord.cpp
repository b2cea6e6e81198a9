/*
 * Converts a sensor record to and from its 14-byte wire form. Encode and Decode use the same
 * offsets through one pair of 16-bit helpers, so a field moved in one must move in the other.
 */
#include "sensors/SensorRecord.h"

namespace zelk {
namespace {

void PutInt16(SensorRecord::Bytes& bytes, std::size_t at, std::int16_t value) {
    const auto bits = static_cast<std::uint16_t>(value);
    bytes[at] = static_cast<std::uint8_t>(bits & 0xFF); // low byte first
    bytes[at + 1] = static_cast<std::uint8_t>(bits >> 8);
}

std::int16_t GetInt16(const SensorRecord::Bytes& bytes, std::size_t at) {
    // Joined as unsigned bits first and only then turned signed: the bytes 0x9C 0xFF give 0xFF9C,
    // which is -100.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8)));
}

} // namespace

SensorRecord::Bytes SensorRecord::Encode() const {
    Bytes bytes{};
    bytes[0] = light;
    PutInt16(bytes, 2, jetA);
    PutInt16(bytes, 4, jetB);
    PutInt16(bytes, 6, jetLeft);
    PutInt16(bytes, 8, jetRight);
    PutInt16(bytes, 10, depth);
    PutInt16(bytes, 12, heading);
    return bytes;
}

SensorRecord SensorRecord::Decode(const Bytes& bytes) {
    SensorRecord record;
    record.light = bytes[0];
    record.jetA = GetInt16(bytes, 2);
    record.jetB = GetInt16(bytes, 4);
    record.jetLeft = GetInt16(bytes, 6);
    record.jetRight = GetInt16(bytes, 8);
    record.depth = GetInt16(bytes, 10);
    record.heading = GetInt16(bytes, 12);
    return record;
}

} // namespace zelk
