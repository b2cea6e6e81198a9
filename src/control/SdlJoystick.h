#pragma once

#include "control/JoystickDevice.h"

#include <memory>
#include <vector>

namespace zelk {

// Opens joystick number 0 through SDL. Null when SDL finds no joystick or
// cannot open it. The device must be read and destroyed on the thread that
// opened it.
std::unique_ptr<JoystickDevice> OpenSdlJoystick();

// What an axis of the device is, as far as the vehicle cares.
enum class AxisRole { X, Y, Z, Rx, Ry, Rz, Slider, Other };

// The roles of SDL's axes for an event device with the given absolute axis
// codes (ABS_*), in SDL's order: ascending codes, hats left out, since SDL
// makes those its hats.
std::vector<AxisRole> AxisRolesFromAbsCodes(const std::vector<int>& codes);

} // namespace zelk
