#pragma once

#include "control/JoystickDevice.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace zelk {

// Starts SDL's joystick layer, whose devices are known by SDL's GUID; null
// when SDL cannot start it. The layer, and every device it opens, must be
// used and destroyed on the thread that started it.
//
// A pad that SDL knows as a game controller is read by its stick layout
// (left stick X and Y, right stick Z and Rz), whichever axes its driver
// reports them on; any other device by the axis codes of its event node.
std::unique_ptr<JoystickBackend> OpenSdlJoysticks();

// Which field of the reading an axis of the device feeds.
enum class AxisRole { X, Y, Z, Rz, Slider, None };

// One absolute axis of an event device: its code (ABS_*), and whether it
// rested at its minimum when the device was opened, as an analog trigger
// does and a stick does not.
struct AbsAxis {
    int code = 0;
    bool atMinimum = false;
};

// The roles of SDL's axes for an event device with the given absolute axes,
// in SDL's order: ascending codes, hats left out, since SDL makes those its
// hats. Z and Rz feed Z and Rz, the first of the levers and wheels feeds the
// slider, Rx and Ry nothing; but on a pad in the Linux layout, whose Z and Rz
// are analog triggers resting at their minimum beside an Rx and Ry stick, the
// right stick (Rx, Ry) feeds Z and Rz and the triggers nothing.
std::vector<AxisRole> AxisRolesFromAbsAxes(const std::vector<AbsAxis>& axes);

// The reading's axes from the values (-127..127) of the device's axes, one
// per role; a field that no axis feeds reads 0, and of several axes feeding
// one field, the first counts.
void ReadAxes(const std::vector<AxisRole>& roles, const std::vector<std::int32_t>& values,
              JoystickReading& reading);

} // namespace zelk
