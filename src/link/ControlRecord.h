#pragma once

#include <array>
#include <cstdint>

namespace zelk {

// Bits of ControlRecord::buttons that the client and the server both give a
// meaning. Bit n is the joystick's button n + 1; the top four are the hat.
namespace ControlButtons {
inline constexpr std::uint16_t kLockDrives = 0x0002;       // button 2
inline constexpr std::uint16_t kManipulatorPlus = 0x0020;  // button 6
inline constexpr std::uint16_t kManipulatorMinus = 0x0080; // button 8
// The lights have no button of their own: "Light" and "Light +" are the
// chords a joystick makes with button 2 held while 6 and 8 (or 6 alone) are
// pressed, then all released.
inline constexpr std::uint16_t kLightChord = kLockDrives | kManipulatorPlus | kManipulatorMinus;
inline constexpr std::uint16_t kBrighterChord = kLockDrives | kManipulatorPlus;
inline constexpr std::uint16_t kHatUp = 0x1000;
inline constexpr std::uint16_t kHatRight = 0x2000;
inline constexpr std::uint16_t kHatDown = 0x4000;
inline constexpr std::uint16_t kHatLeft = 0x8000;
} // namespace ControlButtons

// The vehicle's control state as the server receives it: the 7-byte body of
// the Control command. Encoded field by field, never copied as a struct.
struct ControlRecord {
    std::array<std::int8_t, 4> axes{}; // -127..127 each
    std::uint16_t buttons = 0;         // see ControlButtons
    std::uint8_t go = 1;

    static constexpr std::size_t kSize = 7;
    using Bytes = std::array<std::uint8_t, kSize>;

    Bytes Encode() const;
    static ControlRecord Decode(const Bytes& bytes);

    friend bool operator==(const ControlRecord&, const ControlRecord&) = default;
};

} // namespace zelk
