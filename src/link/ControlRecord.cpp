/*
 * Converts the control state to and from its seven wire bytes, independent of the host's byte
 * order and struct padding.
 */
#include "link/ControlRecord.h"

namespace zelk {

ControlRecord::Bytes ControlRecord::Encode() const {
    Bytes bytes{};
    for (std::size_t i = 0; i < axes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(axes[i]);
    // Buttons 0x1020 become 0x20 then 0x10, and Decode puts them together again as 0x20 | 0x10 <<
    // 8.
    bytes[4] = static_cast<std::uint8_t>(buttons & 0xFF); // low byte first
    bytes[5] = static_cast<std::uint8_t>(buttons >> 8);
    bytes[6] = go;
    return bytes;
}

ControlRecord ControlRecord::Decode(const Bytes& bytes) {
    ControlRecord record;
    for (std::size_t i = 0; i < record.axes.size(); ++i)
        record.axes[i] = static_cast<std::int8_t>(bytes[i]);
    record.buttons = static_cast<std::uint16_t>(bytes[4] | (bytes[5] << 8));
    record.go = bytes[6];
    return record;
}

} // namespace zelk
