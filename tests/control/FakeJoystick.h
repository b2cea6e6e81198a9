#pragma once

#include "control/JoystickDevice.h"
#include "support/WaitUntil.h"

#include <memory>
#include <mutex>

namespace zelk::test {

// A joystick layer with one device whose reading the test sets. The layer
// is used on the joystick thread; the test changes the reading, plugs the
// device in and out, and waits for reads in between.
class FakeJoystickControl {
public:
    static constexpr const char* kId = "fake-guid";
    static constexpr const char* kName = "Fake stick";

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
    // An unplugged device is not listed, cannot be opened and does not answer.
    void Plug(bool plugged) {
        std::lock_guard lock(mutex_);
        plugged_ = plugged;
    }
    // Waits until the device has been read count more times than now.
    bool WaitForReads(int count) {
        const int target = Reads() + count;
        return WaitUntil([&] { return Reads() >= target; });
    }

    JoystickOpener Opener() {
        return [this]() -> std::unique_ptr<JoystickBackend> {
            return std::make_unique<Backend>(*this);
        };
    }

private:
    class Device : public JoystickDevice {
    public:
        explicit Device(FakeJoystickControl& control) : control_(control) {}
        bool HasSlider() const override { return control_.hasSlider_; }
        bool Read(JoystickReading& reading) override {
            std::lock_guard lock(control_.mutex_);
            ++control_.reads_;
            if (!control_.answering_ || !control_.plugged_)
                return false;
            reading = control_.reading_;
            return true;
        }

    private:
        FakeJoystickControl& control_;
    };

    class Backend : public JoystickBackend {
    public:
        explicit Backend(FakeJoystickControl& control) : control_(control) {}
        std::vector<JoystickInfo> Devices() override {
            std::lock_guard lock(control_.mutex_);
            if (!control_.plugged_)
                return {};
            return {{kId, kName}};
        }
        std::unique_ptr<JoystickDevice> Open(const std::string& id) override {
            std::lock_guard lock(control_.mutex_);
            if (!control_.plugged_ || id != kId)
                return nullptr;
            return std::make_unique<Device>(control_);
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
    bool plugged_ = true;
    int reads_ = 0;
};

} // namespace zelk::test
