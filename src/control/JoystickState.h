#pragma once

#include "control/JoystickDevice.h"

#include <array>
#include <cstdint>
#include <vector>

namespace zelk {

// What the joystick asks of the vehicle: the same axes and button bits as the
// control record, without the go byte, which only the panel sets.
struct JoystickState {
    std::array<std::int8_t, 4> axes{};
    std::uint16_t buttons = 0;

    friend bool operator==(const JoystickState&, const JoystickState&) = default;
};

// A field of the reading that can drive one of the state's axes.
enum class ReadingAxis { X, Y, Z, Rz, Slider };
inline constexpr int kReadingAxes = 5;

// The joystick buttons a reading holds, and the state's buttons they can drive.
inline constexpr int kJoystickButtons = 32;
inline constexpr int kStateButtons = 12;
// No joystick button.
inline constexpr int kNoButton = -1;

// How one of the state's axes answers its reading axis: a dead zone round the
// centre (0..30 % of the travel) outside which the rest of the travel is
// spread over the whole range, an expo curve (0..100 %: how far the cubic
// curve, gentle round the centre and steep at the ends, replaces the straight
// line) and the direction.
struct AxisShape {
    int deadZonePercent = 0;
    int expoPercent = 0;
    bool invert = false;

    friend bool operator==(const AxisShape&, const AxisShape&) = default;
};
inline constexpr int kMaxDeadZonePercent = 30;
inline constexpr int kMaxExpoPercent = 100;

// How a device's readings become states.
struct JoystickSettings {
    // The reading axis of each of the state's axes.
    std::array<ReadingAxis, 4> axisSources{};
    std::array<AxisShape, 4> shapes{};
    // The joystick button (0 is button 1) that drives each of the state's
    // buttons 0..11, or kNoButton.
    std::array<int, kStateButtons> buttonSources{};
    // The joystick buttons that mark an event, start and stop a recording
    // and take a snapshot, or kNoButton. They ask the client, not the
    // vehicle (see PressedFunctions).
    int eventButton = kNoButton;
    int recordButton = kNoButton;
    int shotButton = kNoButton;

    friend bool operator==(const JoystickSettings&, const JoystickSettings&) = default;
};

// The settings that send what the device sends unset: joystick buttons 1..12
// on the state's buttons 0..11, X and Y on axes 0 and 1, and on axes 2 and 3
// Z and Rz, or, on a device with a slider, its twist (Rz) and the slider.
// Axis values are taken as read, truncated to 8 bits.
JoystickSettings DefaultJoystickSettings(bool hasSlider);

// Clamps a settings record read from elsewhere into its ranges.
JoystickSettings Bounded(JoystickSettings settings);

std::int32_t AxisValue(const JoystickReading& reading, ReadingAxis axis);

// The value an axis sends for value (-127..127) read on its reading axis.
// With the default shape it is value itself, untouched.
std::int32_t ShapeAxis(std::int32_t value, const AxisShape& shape);

// Button bits 12..15 for a hat position; positions between the eight
// directions, and the centre, set none.
std::uint16_t HatBits(std::uint32_t hat);

// Turns one reading into a state by the settings.
JoystickState MapReading(const JoystickReading& reading, const JoystickSettings& settings);

// What a joystick button asks of the client itself.
enum class JoystickFunction { MarkEvent, Record, Shot };

// The functions whose button went down between two readings, in the order of
// JoystickFunction: a press asks once, however long the button is held.
std::vector<JoystickFunction> PressedFunctions(const JoystickReading& before,
                                               const JoystickReading& now,
                                               const JoystickSettings& settings);

} // namespace zelk
