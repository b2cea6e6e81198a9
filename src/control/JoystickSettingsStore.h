#pragma once

#include "control/JoystickDevice.h"
#include "control/JoystickState.h"

#include <string>

namespace zelk {

// The joystick's entries of the settings store, in the section "joystick":
// the device the operator chose, and each device's settings under its id.
// Safe on any thread.

std::string ChosenJoystick();
bool SaveChosenJoystick(const std::string& id);

// A device's settings; entries never written read as the defaults for a
// device with or without a slider.
JoystickSettings LoadJoystickSettings(const JoystickInfo& device, bool hasSlider);
// All of a device's settings in one write.
bool SaveJoystickSettings(const std::string& id, const JoystickSettings& settings);

} // namespace zelk
