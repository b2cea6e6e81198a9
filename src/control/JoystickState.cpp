/*
 * Turns raw joystick readings into the state sent to the vehicle, by pure functions that share no
 * data. MapReading picks each axis's source, shapes the value and narrows it to a byte, then joins
 * the hat's bits with those of the held buttons. PressedFunctions works apart from it, comparing
 * two readings to find fresh presses. Bounded brings settings from elsewhere into the ranges the
 * other functions count on.
 */
#include "control/JoystickState.h"

#include "link/ControlRecord.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace zelk {

namespace {

using ControlButtons::kHatDown;
using ControlButtons::kHatLeft;
using ControlButtons::kHatRight;
using ControlButtons::kHatUp;
constexpr std::int32_t kFullTravel = 127;

// Narrows without clamping; values in -127..127 pass unchanged.
std::int8_t AxisByte(std::int32_t value) {
    return static_cast<std::int8_t>(value);
}

// The range check comes before the indexing, so kNoButton (-1) simply reads as not held.
bool Held(const JoystickReading& reading, int button) {
    return button >= 0 && button < kJoystickButtons &&
           reading.buttons[static_cast<std::size_t>(button)];
}

// A button outside 0..31 becomes no button rather than the nearest one, which would tie the
// function to a button nobody chose.
int BoundedButton(int button) {
    return button >= 0 && button < kJoystickButtons ? button : kNoButton;
}

} // namespace

JoystickSettings DefaultJoystickSettings(bool hasSlider) {
    JoystickSettings settings;
    settings.axisSources = {ReadingAxis::X, ReadingAxis::Y,
                            hasSlider ? ReadingAxis::Rz : ReadingAxis::Z,
                            hasSlider ? ReadingAxis::Slider : ReadingAxis::Rz};
    for (int n = 0; n < kStateButtons; ++n)
        settings.buttonSources[static_cast<std::size_t>(n)] = n;
    return settings;
}

// Works on its own copy. An unknown axis source falls back to X, while percentages go to the
// nearest limit: a dead zone of 45 becomes 30.
JoystickSettings Bounded(JoystickSettings settings) {
    for (ReadingAxis& source : settings.axisSources) {
        if (static_cast<int>(source) < 0 || static_cast<int>(source) >= kReadingAxes)
            source = ReadingAxis::X;
    }
    for (AxisShape& shape : settings.shapes) {
        shape.deadZonePercent = std::clamp(shape.deadZonePercent, 0, kMaxDeadZonePercent);
        shape.expoPercent = std::clamp(shape.expoPercent, 0, kMaxExpoPercent);
    }
    for (int& button : settings.buttonSources)
        button = BoundedButton(button);
    settings.eventButton = BoundedButton(settings.eventButton);
    settings.recordButton = BoundedButton(settings.recordButton);
    settings.shotButton = BoundedButton(settings.shotButton);
    return settings;
}

std::vector<JoystickFunction> PressedFunctions(const JoystickReading& before,
                                               const JoystickReading& now,
                                               const JoystickSettings& settings) {
    // The order of this table is the order of the result. One joystick button may stand in several
    // rows, and a press of it then yields each of those functions.
    const std::pair<int, JoystickFunction> buttons[] = {
        {settings.eventButton, JoystickFunction::MarkEvent},
        {settings.recordButton, JoystickFunction::Record},
        {settings.shotButton, JoystickFunction::Shot},
    };
    std::vector<JoystickFunction> pressed;
    for (const auto& [button, function] : buttons) {
        // Skips unassigned and out-of-range buttons, so the indexing below holds even for settings
        // that were not bounded.
        if (BoundedButton(button) == kNoButton)
            continue;
        const auto n = static_cast<std::size_t>(button);
        // Down now and up before is a press; a button held through both readings, or just
        // released, gives nothing.
        if (now.buttons[n] && !before.buttons[n])
            pressed.push_back(function);
    }
    return pressed;
}

std::int32_t AxisValue(const JoystickReading& reading, ReadingAxis axis) {
    switch (axis) {
    case ReadingAxis::X:
        return reading.x;
    case ReadingAxis::Y:
        return reading.y;
    case ReadingAxis::Z:
        return reading.z;
    case ReadingAxis::Rz:
        return reading.rz;
    case ReadingAxis::Slider:
        return reading.slider;
    }
    // Reached only by a value outside the enum, which a cast from an integer can make.
    return 0;
}

// Works on the distance from the centre as a fraction 0..1 and puts the sign back at the end, so
// both directions answer alike. With a 10 % dead zone, 64 becomes (64/127 - 0.1) / 0.9 = 0.449,
// sent as 57; with 100 % expo as well, 0.449 cubed is 0.090, sent as 11.
std::int32_t ShapeAxis(std::int32_t value, const AxisShape& shape) {
    if (shape == AxisShape{})
        return value;
    const double x = std::clamp(value, -kFullTravel, kFullTravel) / double{kFullTravel};
    const double deadZone = shape.deadZonePercent / 100.0;
    double travel = std::abs(x);
    // Subtracting the dead zone makes travel start from 0 at its edge instead of jumping, and the
    // division lets full deflection still reach 127. The 30 % limit keeps the divisor at 0.7 or
    // more.
    travel = travel <= deadZone ? 0.0 : (travel - deadZone) / (1.0 - deadZone);
    const double expo = shape.expoPercent / 100.0;
    // Both curves meet at 0 and 1, so expo changes the feel between but never the end points.
    travel = (1.0 - expo) * travel + expo * travel * travel * travel;
    const auto shaped =
        static_cast<std::int32_t>(std::lround(std::copysign(travel, x) * kFullTravel));
    return shape.invert ? -shaped : shaped;
}

// Matches exact angles only: 4500 sets up and right together, whereas 4600 or kHatCentred falls to
// the default.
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
    default:
        return 0;
    }
}

JoystickState MapReading(const JoystickReading& reading, const JoystickSettings& settings) {
    JoystickState state;
    for (std::size_t n = 0; n < state.axes.size(); ++n) {
        state.axes[n] =
            AxisByte(ShapeAxis(AxisValue(reading, settings.axisSources[n]), settings.shapes[n]));
    }
    // The hat owns bits 12..15 and the loop sets bits 0..11, so neither can disturb the other.
    std::uint16_t buttons = HatBits(reading.hat);
    for (std::size_t n = 0; n < settings.buttonSources.size(); ++n) {
        if (Held(reading, settings.buttonSources[n]))
            buttons |= static_cast<std::uint16_t>(1u << n);
    }
    state.buttons = buttons;
    return state;
}

} // namespace zelk
