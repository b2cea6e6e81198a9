/*
 * Polls a joystick on a thread of its own and posts a state only when it differs from the last one
 * posted. Start sets running_ and launches Run, which opens the device and loops on WaitPeriod;
 * Stop clears running_, wakes that wait and joins.
 */
#include "control/JoystickThread.h"

namespace zelk {

JoystickThread::JoystickThread(JoystickOpener open, Post post, LostNotice lost,
                               std::chrono::milliseconds period)
    : open_(std::move(open)), post_(std::move(post)), lost_(std::move(lost)), period_(period) {}

JoystickThread::~JoystickThread() {
    Stop();
}

void JoystickThread::Start() {
    {
        std::lock_guard lock(mutex_);
        if (thread_.joinable())
            return;
        // Set before the thread exists, because Run ends at once when it finds this false.
        running_ = true;
    }
    thread_ = std::thread([this] { Run(); });
}

void JoystickThread::Stop() {
    {
        std::lock_guard lock(mutex_);
        running_ = false;
    }
    wake_.notify_all();
    // Joined with mutex_ released: WaitPeriod must take it again to return.
    if (thread_.joinable())
        thread_.join();
}

bool JoystickThread::WaitPeriod() {
    std::unique_lock lock(mutex_);
    // wait_for gives the predicate's value, so a spurious wake-up does not cut the period short.
    return !wake_.wait_for(lock, period_, [this] { return !running_; });
}

void JoystickThread::PostState(const JoystickState& state) {
    post_(std::make_unique<JoystickState>(state));
}

void JoystickThread::Run() {
    {
        std::lock_guard lock(mutex_);
        if (!running_)
            return;
    }
    std::unique_ptr<JoystickDevice> device = open_ ? open_() : nullptr;
    if (!device)
        return;
    const bool hasSlider = device->HasSlider();

    // A joystick resting in the centre with no button down posts nothing.
    JoystickState lastPosted;
    bool answering = false;
    while (WaitPeriod()) {
        JoystickReading reading;
        if (!device->Read(reading)) {
            if (answering) {
                answering = false;
                if (lastPosted != JoystickState{}) {
                    lastPosted = JoystickState{};
                    PostState(lastPosted);
                }
                if (lost_)
                    lost_();
            }
            // Polling goes on after a loss, so a device that answers again posts again, and its
            // next loss is reported too.
            continue;
        }
        answering = true;
        const JoystickState state = MapReading(reading, hasSlider);
        if (state == lastPosted)
            continue;
        lastPosted = state;
        PostState(state);
    }
}

} // namespace zelk
