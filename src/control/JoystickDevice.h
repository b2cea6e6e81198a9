#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zelk {

// The hat's value when it is not pushed: matches none of the eight directions.
inline constexpr std::uint32_t kHatCentred = 0xFFFFFFFFu;

// One reading of a game controller in the units the joystick logic expects.
struct JoystickReading {
    // Axes in -127..127; an axis the device lacks reads 0.
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t z = 0;
    std::int32_t rz = 0;
    std::int32_t slider = 0; // the first slider or throttle
    // The first hat in hundredths of a degree clockwise from north.
    std::uint32_t hat = kHatCentred;
    // Button n is joystick button n + 1; true while it is down.
    std::array<bool, 32> buttons{};

    friend bool operator==(const JoystickReading&, const JoystickReading&) = default;
};

// A game controller opened for reading. Used only by the thread that opened it.
class JoystickDevice {
public:
    virtual ~JoystickDevice() = default;

    // True when the device has a slider (a throttle), which changes which of
    // its axes drive the vehicle.
    virtual bool HasSlider() const = 0;
    // Reads the device's current state. False when it does not answer
    // (unplugged, lost); the reading is then left as it was.
    virtual bool Read(JoystickReading& reading) = 0;
};

// A connected device as the operator knows it.
struct JoystickInfo {
    std::string id;   // stays the same for the device across plugs and runs
    std::string name; // as the device calls itself

    friend bool operator==(const JoystickInfo&, const JoystickInfo&) = default;
};

// The joystick layer: which devices are connected, and opening one. Made,
// used and destroyed on the joystick thread; every device it opened goes
// before it.
class JoystickBackend {
public:
    virtual ~JoystickBackend() = default;

    // The devices connected now, those plugged in since the last call too.
    virtual std::vector<JoystickInfo> Devices() = 0;
    // Opens the connected device of this id; null when there is none or it
    // cannot be used.
    virtual std::unique_ptr<JoystickDevice> Open(const std::string& id) = 0;
};

// Starts the joystick layer; null when there is none on this system.
using JoystickOpener = std::function<std::unique_ptr<JoystickBackend>()>;

} // namespace zelk
