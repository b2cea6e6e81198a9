#pragma once

#include "control/JoystickDevice.h"
#include "control/JoystickState.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zelk {

inline constexpr std::chrono::milliseconds kJoystickPeriod{100};

// What the joystick window shows of the joystick thread.
struct JoystickView {
    std::vector<JoystickInfo> devices; // connected now
    JoystickInfo device;               // the one read; an empty id when none
    bool hasSlider = false;
    JoystickReading reading; // the last one, and the state made of it
    JoystickState state;

    friend bool operator==(const JoystickView&, const JoystickView&) = default;
};

// Reads the joystick every period and hands each changed state to its owner.
//
// The joystick layer is started, and its devices opened, read and closed, on
// the thread itself. When the layer cannot start the thread ends quietly:
// the vehicle is then driven from the panel only. Every period the thread
// looks at the connected devices and reads the chosen one, or the first one
// when none was chosen (no other stands in for a chosen one that is
// unplugged); a device plugged in is found within a period. A device that stops answering after it
// has answered is reported once through the lost notice; if its last state held the vehicle
// deflected or a button down, a centred state is posted first, so that the vehicle does not keep
// driving on a joystick that is gone. It is let go, and taken up again once it is connected and
// answers. Leaving a device for another centres the state the same way, without the notice.
//
// A press of a function button (one that goes down between two readings of
// the device) is handed to the function observer once, held or not.
//
// Post, lost and the observers are called on the thread; post and the view
// observer receive ownership of what they get. The owner must call Stop()
// (or destroy this object) before anything the callbacks reach is destroyed.
class JoystickThread {
public:
    using Post = std::function<void(std::unique_ptr<JoystickState>)>;
    using LostNotice = std::function<void()>;
    using ViewPost = std::function<void(std::unique_ptr<JoystickView>)>;
    using FunctionPost = std::function<void(JoystickFunction)>;
    // The settings of a device just opened, read on the thread.
    using SettingsLoader =
        std::function<JoystickSettings(const JoystickInfo& device, bool hasSlider)>;

    JoystickThread(JoystickOpener open, Post post, LostNotice lost,
                   std::chrono::milliseconds period = kJoystickPeriod);
    ~JoystickThread();

    JoystickThread(const JoystickThread&) = delete;
    JoystickThread& operator=(const JoystickThread&) = delete;

    // Before Start(): observe hears every changed view; load gives each
    // device's settings when it is opened (without it, the defaults).
    void ObserveView(ViewPost observe) { observeView_ = std::move(observe); }
    void LoadSettingsWith(SettingsLoader load) { load_ = std::move(load); }
    void ObserveFunctions(FunctionPost pressed) { pressed_ = std::move(pressed); }

    // Starts the thread; once per object.
    void Start();
    // Ends the thread and waits for it. Safe to call more than once.
    void Stop();

    // The device to read from the next period on, by its id (none while it
    // is not connected); empty for the first one connected.
    void Choose(const std::string& id);
    // The settings of the device of this id, from the next period on, while
    // it is the one read.
    void SetSettings(const std::string& id, const JoystickSettings& settings);

private:
    // What the owner asked for since the last period.
    struct Wishes {
        std::string chosen;
        std::optional<std::pair<std::string, JoystickSettings>> settings;
    };

    void Run();
    // Waits one period; false when the thread is to end.
    bool WaitPeriod();
    Wishes TakeWishes();
    void PostState(const JoystickState& state);

    const JoystickOpener open_;
    const Post post_;
    const LostNotice lost_;
    const std::chrono::milliseconds period_;
    ViewPost observeView_;
    SettingsLoader load_;
    FunctionPost pressed_;

    std::mutex mutex_;
    std::condition_variable wake_;
    bool running_ = false; // guarded by mutex_, as is wishes_
    Wishes wishes_;
    std::thread thread_;
};

} // namespace zelk
