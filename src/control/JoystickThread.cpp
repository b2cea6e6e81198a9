/*
 * Runs the thread that polls the joystick and reports changes through callbacks. Each period it
 * takes the owner's wishes, lists the devices, opens or changes the device if needed, reads it,
 * and posts presses, state and view in that order. The owner's calls touch only what the mutex
 * guards; the device, its settings and the last posted state are locals of Run, so they need no
 * lock. Observers are set without the lock and must therefore be in place before Start.
 */
#include "control/JoystickThread.h"

#include <algorithm>

namespace zelk {

namespace {

// The chosen device while it is connected; with none chosen, the first one.
// A chosen device that is unplugged is not stood in for by another: a stick
// lying on the desk, or held by someone else, would take over the vehicle.
const JoystickInfo* DeviceToRead(const std::vector<JoystickInfo>& devices,
                                 const std::string& chosen) {
    // The pointer returned points into devices and lasts only as long as that list is unchanged.
    if (chosen.empty())
        return devices.empty() ? nullptr : &devices.front();
    const auto it = std::find_if(devices.begin(), devices.end(),
                                 [&](const JoystickInfo& device) { return device.id == chosen; });
    return it != devices.end() ? &*it : nullptr;
}

} // namespace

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
        // Set before the thread exists, since Run ends at once when it finds this false.
        running_ = true;
    }
    thread_ = std::thread([this] { Run(); });
}

void JoystickThread::Stop() {
    {
        std::lock_guard lock(mutex_);
        // Changed under the mutex so that a wait about to begin cannot miss it; the notice then
        // cuts the current period short. The lock is released before the join because the thread
        // needs it to see the change.
        running_ = false;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void JoystickThread::Choose(const std::string& id) {
    std::lock_guard lock(mutex_);
    wishes_.chosen = id;
}

void JoystickThread::SetSettings(const std::string& id, const JoystickSettings& settings) {
    std::lock_guard lock(mutex_);
    // Holds one wish only: settings given before the thread takes the last ones replace them, even
    // if they were for another device.
    wishes_.settings.emplace(id, Bounded(settings));
}

bool JoystickThread::WaitPeriod() {
    std::unique_lock lock(mutex_);
    // wait_for returns the predicate's value, so a full period gives true and a stop gives false.
    // The predicate also keeps a stray wake-up from shortening the period.
    return !wake_.wait_for(lock, period_, [this] { return !running_; });
}

JoystickThread::Wishes JoystickThread::TakeWishes() {
    std::lock_guard lock(mutex_);
    Wishes wishes = wishes_;
    // Settings are handed over once, but the chosen id stays, as it is needed again every period.
    wishes_.settings.reset();
    return wishes;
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
    // Declared before device, so that on leaving Run the device is destroyed first and the layer
    // after it.
    std::unique_ptr<JoystickBackend> backend = open_ ? open_() : nullptr;
    if (!backend)
        return;

    std::unique_ptr<JoystickDevice> device;
    JoystickView view;
    JoystickSettings settings;
    // A joystick resting in the centre with no button down posts nothing.
    JoystickState lastPosted;
    // True from a good reading until a loss is reported, so a device that keeps failing after
    // being reopened gives no second notice.
    bool answering = false;
    JoystickView lastView; // the owner starts from an empty view too
    // Clears everything about the device but leaves view.devices alone, since wanted points into
    // it. The centred state is posted only if the last one posted was not centred already.
    const auto letGo = [&] {
        device.reset();
        view.device = {};
        view.hasSlider = false;
        view.reading = {};
        view.state = {};
        if (lastPosted != JoystickState{}) {
            lastPosted = JoystickState{};
            PostState(lastPosted);
        }
    };
    while (WaitPeriod()) {
        const Wishes wishes = TakeWishes();
        view.devices = backend->Devices();
        const JoystickInfo* wanted = DeviceToRead(view.devices, wishes.chosen);
        // Another device to read; one unplugged is found out by its reading.
        if (device && wanted && wanted->id != view.device.id)
            letGo();
        // Also runs in the same pass as a change of device, so the new one is read without waiting
        // another period. A failed open is tried again next period.
        if (!device && wanted) {
            device = backend->Open(wanted->id);
            if (device) {
                view.device = *wanted;
                view.hasSlider = device->HasSlider();
                settings = load_ ? Bounded(load_(view.device, view.hasSlider))
                                 : DefaultJoystickSettings(view.hasSlider);
            }
        }
        // Comes after the loading above, so a wish for this device wins over what was loaded, and
        // before the read, so it shapes this very reading. A wish for a device not being read is
        // dropped.
        if (wishes.settings && device && wishes.settings->first == view.device.id)
            settings = wishes.settings->second;

        JoystickReading reading;
        if (device && !device->Read(reading)) {
            letGo();
            if (answering) {
                answering = false;
                if (lost_)
                    lost_();
            }
        } else if (device) {
            answering = true;
            if (pressed_) {
                // Must run before view.reading is overwritten below, as that still holds the
                // previous reading.
                for (const JoystickFunction function :
                     PressedFunctions(view.reading, reading, settings))
                    pressed_(function);
            }
            view.reading = reading;
            view.state = MapReading(reading, settings);
            // Compared with what was last posted, not with the last reading: stick movement lost
            // in the dead zone changes the reading but posts no state.
            if (view.state != lastPosted) {
                lastPosted = view.state;
                PostState(lastPosted);
            }
        }
        // Comes after both branches, so plugging, loss and change of device reach the observer as
        // well as new readings. The observer gets its own copy, as this thread goes on changing
        // view.
        if (observeView_ && view != lastView) {
            lastView = view;
            observeView_(std::make_unique<JoystickView>(view));
        }
    }
}

} // namespace zelk
