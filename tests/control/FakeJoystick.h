#pragma once

#include "control/JoystickDevice.h"
#include "support/WaitUntil.h"

#include <memory>
#include <mutex>

namespace zelk::test {

// A joystick whose reading the test sets. The device reads it on the
// joystick thread; the test changes it and waits for reads in between.
class FakeJoystickControl {
public:
    explicit FakeJoystickControl(bool hasSlider = false) : hasSlider_(hasSlider) {}

    void Set(const JoystickReading& reading) {
        std::lock_guard lock(mutex_);
        reading_ = reading;
        answering_ = true;
    }
    void StopAnswering() {
        std::lock_guard lock(mutex_);
        answering_ = false;
    }
    // Waits until the device has been read count more times than now.
    bool WaitForReads(int count) {
        const int target = Reads() + count;
        return WaitUntil([&] { return Reads() >= target; });
    }

    JoystickOpener Opener() {
        return
            [this]() -> std::unique_ptr<JoystickDevice> { return std::make_unique<Device>(*this); };
    }

private:
    class Device : public JoystickDevice {
    public:
        explicit Device(FakeJoystickControl& control) : control_(control) {}
        bool HasSlider() const override { return control_.hasSlider_; }
        bool Read(JoystickReading& reading) override {
            std::lock_guard lock(control_.mutex_);
            ++control_.reads_;
            if (!control_.answering_)
                return false;
            reading = control_.reading_;
            return true;
        }

    private:
        FakeJoystickControl& control_;
    };

    int Reads() {
        std::lock_guard lock(mutex_);
        return reads_;
    }

    const bool hasSlider_;
    std::mutex mutex_;
    JoystickReading reading_;
    bool answering_ = true;
    int reads_ = 0;
};

} // namespace zelk::test
