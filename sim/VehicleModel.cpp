/*
 * Simulates a vehicle in two halves that meet under one mutex. ApplyControl turns stick positions
 * into thruster commands and button changes into light state. Sample moves heading and depth on by
 * the time since the previous sample and returns the readings. Motion is therefore computed only
 * when somebody samples.
 */
#include "VehicleModel.h"

#include <algorithm>
#include <cmath>

namespace zelk::sim {
namespace {

using ControlButtons::kBrighterChord;
using ControlButtons::kLightChord;
constexpr std::uint16_t kLightBits = kLightChord; // the bits both chords are read from
constexpr double kMaxTurnRate = 45;               // degrees per second at full differential thrust
constexpr double kMaxClimbRate = 0.5;             // metres per second at full vertical thrust
constexpr double kTurnLag = 1.0;                  // seconds
constexpr double kClimbLag = 1.5;                 // seconds
constexpr double kLongestStep = 0.5;              // seconds

int Scaled(double fraction, int full) {
    return static_cast<int>(std::lround(std::clamp(fraction, -1.0, 1.0) * full));
}

std::int16_t ToInt16(double value) {
    return static_cast<std::int16_t>(std::lround(std::clamp(value, -32768.0, 32767.0)));
}

// Covers seconds / lag of the remaining gap: 0.1 s at a lag of 1 s closes a tenth of it. The cap
// at 1 prevents overshooting the target.
double Approach(double value, double target, double seconds, double lag) {
    return value + (target - value) * std::min(1.0, seconds / lag);
}

} // namespace

void VehicleModel::ApplyControl(const ControlRecord& record) {
    std::lock_guard lock(mutex_);
    SetThrusters(record);
    FollowLightButtons(record.buttons);
}

void VehicleModel::SetThrusters(const ControlRecord& record) {
    const double turn = record.axes[0] / 127.0;
    const double ahead = -record.axes[1] / 127.0;
    const double pitch = record.axes[2] / 127.0;
    const double up = -record.axes[3] / 127.0;
    // Sums beyond full thrust are clamped, not rescaled: ahead 1 with turn 0.5 gives 250 on the
    // left and 125 on the right.
    jetLeft_ = Scaled(ahead + turn, 250);
    jetRight_ = Scaled(ahead - turn, 250);
    jetA_ = Scaled(up + 0.5 * pitch, 252);
    jetB_ = Scaled(up - 0.5 * pitch, 252);
}

void VehicleModel::FollowLightButtons(std::uint16_t buttons) {
    const std::uint16_t before = buttons_ & kLightBits;
    const std::uint16_t now = buttons & kLightBits;
    buttons_ = buttons;
    // Only a change of the light bits counts, so repeated records with a chord held down do not
    // toggle the light again.
    if (now == before)
        return;
    if (now == kLightChord) {
        lightOn_ = !lightOn_;
    } else if (now == kBrighterChord) {
        // From the initial 128 the steps are 192, 255, then 64.
        lightLevel_ = lightLevel_ >= 255 ? 64 : std::min(255, lightLevel_ + 64);
        lightOn_ = true;
    }
}

SensorRecord VehicleModel::Sample(Clock::time_point now) {
    std::lock_guard lock(mutex_);
    if (lastSample_) {
        const double seconds = std::chrono::duration<double>(now - *lastSample_).count();
        // Callers read the clock before taking the lock, so a sample can arrive with an older
        // time; the lower bound makes that a step of zero.
        Advance(std::clamp(seconds, 0.0, kLongestStep));
    }
    lastSample_ = now;
    return Readings();
}

void VehicleModel::Advance(double seconds) {
    // 500 is the largest difference, 250 against -250, and gives the full rate; one jet alone at
    // 250 gives 22.5 degrees per second.
    const double turnTarget = (jetLeft_ - jetRight_) / 500.0 * kMaxTurnRate;
    turnRate_ = Approach(turnRate_, turnTarget, seconds, kTurnLag);
    heading_ = std::fmod(heading_ + turnRate_ * seconds, 360.0);
    // fmod keeps the sign of its operand. A tiny negative heading can round to exactly 360 here,
    // which Readings folds back to 0.
    if (heading_ < 0)
        heading_ += 360.0;

    const double sinkTarget = -(jetA_ + jetB_) / 504.0 * kMaxClimbRate;
    sinkRate_ = Approach(sinkRate_, sinkTarget, seconds, kClimbLag);
    depth_ += sinkRate_ * seconds;
    if (depth_ < 0) { // at the surface
        depth_ = 0;
        // Upward speed is dropped at the surface, so a later dive does not first have to use it
        // up.
        sinkRate_ = std::max(sinkRate_, 0.0);
    }
}

SensorRecord VehicleModel::Readings() const {
    SensorRecord record;
    record.light = static_cast<std::uint8_t>(lightOn_ ? lightLevel_ : 0);
    record.jetA = static_cast<std::int16_t>(jetA_);
    record.jetB = static_cast<std::int16_t>(jetB_);
    record.jetLeft = static_cast<std::int16_t>(jetLeft_);
    record.jetRight = static_cast<std::int16_t>(jetRight_);
    // Tenths of a metre: 12.34 m is sent as 123.
    record.depth = ToInt16(depth_ * 10);
    // Whole degrees, 0..359.
    record.heading = static_cast<std::int16_t>(static_cast<int>(std::floor(heading_)) % 360);
    return record;
}

} // namespace zelk::sim
