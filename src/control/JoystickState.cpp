#include "control/JoystickState.h"

namespace zelk {

namespace {

constexpr std::uint16_t kUp = 0x1000;
constexpr std::uint16_t kRight = 0x2000;
constexpr std::uint16_t kDown = 0x4000;
constexpr std::uint16_t kLeft = 0x8000;
constexpr std::size_t kMappedButtons = 12;

std::int8_t AxisByte(std::int32_t value) {
    return static_cast<std::int8_t>(value);
}

} // namespace

std::uint16_t HatBits(std::uint32_t hat) {
    switch (hat) {
    case 0:
        return kUp;
    case 4500:
        return kUp | kRight;
    case 9000:
        return kRight;
    case 13500:
        return kRight | kDown;
    case 18000:
        return kDown;
    case 22500:
        return kDown | kLeft;
    case 27000:
        return kLeft;
    case 31500:
        return kLeft | kUp;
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
