#pragma once

#include "control/JoystickDevice.h"

#include <array>
#include <cstdint>

namespace zelk {

// What the joystick asks of the vehicle: the same axes and button bits as the
// control record, without the go byte, which only the panel sets.
struct JoystickState {
    std::array<std::int8_t, 4> axes{};
    std::uint16_t buttons = 0;

    friend bool operator==(const JoystickState&, const JoystickState&) = default;
};

// Button bits 12..15 for a hat position; positions between the eight
// directions, and the centre, set none.
std::uint16_t HatBits(std::uint32_t hat);

// Turns one reading into a state. A device with a slider drives axis 2 from
// its twist (Rz) and axis 3 from the slider; without one, axes 2 and 3 are
// Z and Rz. Axis values are taken as read, truncated to 8 bits.
JoystickState MapReading(const JoystickReading& reading, bool hasSlider);

} // namespace zelk
