/*
 * Reduces a controller reading to four signed axis bytes and one 16-bit button word, keeping
 * nothing between calls. MapReading chooses the sources of axes 2 and 3, then adds the bits of the
 * pressed buttons to those HatBits gives for the hat.
 */
#include "control/JoystickState.h"

#include "link/ControlRecord.h"

namespace zelk {

namespace {

using ControlButtons::kHatDown;
using ControlButtons::kHatLeft;
using ControlButtons::kHatRight;
using ControlButtons::kHatUp;
// Buttons 0..11 take bits 0..11; a larger count would let a button set the hat's bits 12..15.
constexpr std::size_t kMappedButtons = 12;

std::int8_t AxisByte(std::int32_t value) {
    return static_cast<std::int8_t>(value);
}

} // namespace

std::uint16_t HatBits(std::uint32_t hat) {
    switch (hat) {
    case 0:
        return kHatUp;
    case 4500:
        return kHatUp | kHatRight;
    case 9000:
        return kHatRight;
    case 13500:
        return kHatRight | kHatDown;
    case 18000:
        return kHatDown;
    case 22500:
        return kHatDown | kHatLeft;
    case 27000:
        return kHatLeft;
    case 31500:
        return kHatLeft | kHatUp;
    // kHatCentred ends here, and so does any angle not listed, such as 4600.
    default:
        return 0;
    }
}

JoystickState MapReading(const JoystickReading& reading, bool hasSlider) {
    JoystickState state;
    state.axes[0] = AxisByte(reading.x);
    state.axes[1] = AxisByte(reading.y);
    state.axes[2] = AxisByte(hasSlider ? reading.rz : reading.z);
    state.axes[3] = AxisByte(hasSlider ? reading.slider : reading.rz);
    std::uint16_t buttons = HatBits(reading.hat);
    for (std::size_t n = 0; n < kMappedButtons; ++n) {
        if (reading.buttons[n])
            buttons |= static_cast<std::uint16_t>(1u << n);
    }
    state.buttons = buttons;
    return state;
}

} // namespace zelk
