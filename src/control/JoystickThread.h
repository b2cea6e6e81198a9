#pragma once

#include "control/JoystickDevice.h"
#include "control/JoystickState.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace zelk {

inline constexpr std::chrono::milliseconds kJoystickPeriod{100};

// Reads the joystick every period and hands each changed state to its owner.
//
// The device is opened, read and closed on the thread itself. When opening
// fails the thread ends quietly: the vehicle is then driven from the panel
// only. A device that stops answering after it has answered is reported once
// through the lost notice; if its last state held the vehicle deflected or a
// button down, a centred state is posted first, so that the vehicle does not
// keep driving on a joystick that is gone.
//
// Post and lost are called on the thread; post receives ownership of each
// state. The owner must call Stop() (or destroy this object) before anything
// the two callbacks reach is destroyed.
class JoystickThread {
public:
    using Post = std::function<void(std::unique_ptr<JoystickState>)>;
    using LostNotice = std::function<void()>;

    JoystickThread(JoystickOpener open, Post post, LostNotice lost,
                   std::chrono::milliseconds period = kJoystickPeriod);
    ~JoystickThread();

    JoystickThread(const JoystickThread&) = delete;
    JoystickThread& operator=(const JoystickThread&) = delete;

    // Starts the thread; once per object.
    void Start();
    // Ends the thread and waits for it. Safe to call more than once.
    void Stop();

private:
    void Run();
    // Waits one period; false when the thread is to end.
    bool WaitPeriod();
    void PostState(const JoystickState& state);

    const JoystickOpener open_;
    const Post post_;
    const LostNotice lost_;
    const std::chrono::milliseconds period_;

    std::mutex mutex_;
    std::condition_variable wake_;
    bool running_ = false; // guarded by mutex_
    std::thread thread_;
};

} // namespace zelk
