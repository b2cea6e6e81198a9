#pragma once

#include "link/ControlRecord.h"
#include "sensors/SensorRecord.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

namespace zelk::sim {

// The demo vehicle behind the sensors port. Control records set the four
// thrusters; the horizontal pair turns the heading and the vertical pair
// changes the depth, both through a first-order lag so that the vehicle
// speeds up and slows down gradually. The lights follow the panel's light
// buttons. Every member may be called from any thread.
class VehicleModel {
public:
    using Clock = std::chrono::steady_clock;

    // Axis 0 turns (right is positive), axis 1 drives (negative is ahead, as
    // a joystick pushed forward), axis 2 pitches, axis 3 climbs (negative is
    // up). "Light" (bits 1, 5, 7 together) switches the lights on and off;
    // "Light +" (bits 1, 5) makes them brighter, from dim again after full.
    void ApplyControl(const ControlRecord& record);

    // Moves the vehicle on to the given time and returns its readings. The
    // first call only starts the clock; long gaps count as half a second.
    SensorRecord Sample(Clock::time_point now);

private:
    void SetThrusters(const ControlRecord& record);
    void FollowLightButtons(std::uint16_t buttons);
    void Advance(double seconds);
    SensorRecord Readings() const;

    std::mutex mutex_;
    std::optional<Clock::time_point> lastSample_;
    std::uint16_t buttons_ = 0;
    // Thruster commands in the units of the sensor record.
    int jetLeft_ = 0, jetRight_ = 0; // -250..250
    int jetA_ = 0, jetB_ = 0;        // -252..252
    bool lightOn_ = false;
    int lightLevel_ = 128;
    double heading_ = 0;  // degrees, 0..360
    double turnRate_ = 0; // degrees per second
    double depth_ = 0;    // metres, 0 at the surface
    double sinkRate_ = 0; // metres per second, positive downward
};

} // namespace zelk::sim
