#include "control/SdlJoystick.h"

#include <SDL.h>
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <linux/input.h>
#include <mutex>
#include <string_view>
#include <sys/ioctl.h>
#include <unistd.h>

namespace zelk {

namespace {

// SDL's start-up and shut-down are not safe against each other across threads.
std::mutex& SdlLock() {
    static std::mutex lock;
    return lock;
}

// Lets SDL go on this thread: the joystick subsystem, and the per-thread
// state (its error text) that SDL frees only for threads it started itself.
void ReleaseSdl() {
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    SDL_TLSCleanup();
}

AxisRole RoleOfAbsCode(int code) {
    switch (code) {
    case ABS_X:
        return AxisRole::X;
    case ABS_Y:
        return AxisRole::Y;
    case ABS_Z:
        return AxisRole::Z;
    case ABS_RX:
        return AxisRole::Rx;
    case ABS_RY:
        return AxisRole::Ry;
    case ABS_RZ:
        return AxisRole::Rz;
    // One-dimensional levers and wheels, which game controller drivers
    // elsewhere report as sliders.
    case ABS_THROTTLE:
    case ABS_RUDDER:
    case ABS_WHEEL:
    case ABS_GAS:
    case ABS_BRAKE:
        return AxisRole::Slider;
    default:
        return AxisRole::Other;
    }
}

bool TestBit(const unsigned long* bits, int n) {
    constexpr int kBitsPerLong = 8 * sizeof(unsigned long);
    return (bits[n / kBitsPerLong] >> (n % kBitsPerLong)) & 1u;
}

// The absolute axis codes of an event device, or nothing when the path is
// not one or it cannot be asked.
std::vector<int> AbsCodesOfEventDevice(const char* path) {
    if (!path || !std::string_view(path).starts_with("/dev/input/event"))
        return {};
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    constexpr int kBitsPerLong = 8 * sizeof(unsigned long);
    unsigned long bits[(ABS_CNT + kBitsPerLong - 1) / kBitsPerLong] = {};
    std::vector<int> codes;
    if (::ioctl(fd, EVIOCGBIT(EV_ABS, sizeof(bits)), bits) >= 0) {
        for (int code = 0; code < ABS_MAX; ++code) {
            input_absinfo info{};
            // SDL skips an axis whose range it cannot read; so must we.
            if (TestBit(bits, code) && ::ioctl(fd, EVIOCGABS(code), &info) >= 0)
                codes.push_back(code);
        }
    }
    ::close(fd);
    return codes;
}

// Without the device's own axis codes, the first four axes are taken as the
// usual X, Y, Z, Rz of a two-stick gamepad.
std::vector<AxisRole> DefaultRoles(int axisCount) {
    std::vector<AxisRole> roles(static_cast<std::size_t>(std::max(axisCount, 0)), AxisRole::Other);
    constexpr AxisRole kOrder[] = {AxisRole::X, AxisRole::Y, AxisRole::Z, AxisRole::Rz};
    for (std::size_t i = 0; i < roles.size() && i < std::size(kOrder); ++i)
        roles[i] = kOrder[i];
    return roles;
}

// SDL's -32768..32767 onto -127..127, centre kept at 0.
std::int32_t ScaleAxis(Sint16 value) {
    return static_cast<std::int32_t>(value) * 127 / 32767;
}

std::uint32_t HatHundredthsOfDegree(Uint8 hat) {
    switch (hat) {
    case SDL_HAT_UP:
        return 0;
    case SDL_HAT_RIGHTUP:
        return 4500;
    case SDL_HAT_RIGHT:
        return 9000;
    case SDL_HAT_RIGHTDOWN:
        return 13500;
    case SDL_HAT_DOWN:
        return 18000;
    case SDL_HAT_LEFTDOWN:
        return 22500;
    case SDL_HAT_LEFT:
        return 27000;
    case SDL_HAT_LEFTUP:
        return 31500;
    default:
        return kHatCentred;
    }
}

class SdlJoystick : public JoystickDevice {
public:
    SdlJoystick(SDL_Joystick* joystick, std::vector<AxisRole> roles)
        : joystick_(joystick), roles_(std::move(roles)) {}

    ~SdlJoystick() override {
        std::lock_guard lock(SdlLock());
        SDL_JoystickClose(joystick_);
        ReleaseSdl();
    }

    bool HasSlider() const override {
        return std::find(roles_.begin(), roles_.end(), AxisRole::Slider) != roles_.end();
    }

    bool Read(JoystickReading& reading) override {
        SDL_JoystickUpdate();
        if (!SDL_JoystickGetAttached(joystick_))
            return false;
        JoystickReading fresh;
        bool sliderSeen = false;
        for (std::size_t i = 0; i < roles_.size(); ++i) {
            const std::int32_t value =
                ScaleAxis(SDL_JoystickGetAxis(joystick_, static_cast<int>(i)));
            switch (roles_[i]) {
            case AxisRole::X:
                fresh.x = value;
                break;
            case AxisRole::Y:
                fresh.y = value;
                break;
            case AxisRole::Z:
                fresh.z = value;
                break;
            case AxisRole::Rz:
                fresh.rz = value;
                break;
            case AxisRole::Slider:
                if (!sliderSeen)
                    fresh.slider = value;
                sliderSeen = true;
                break;
            default:
                break;
            }
        }
        const int buttons = std::min<int>(SDL_JoystickNumButtons(joystick_),
                                          static_cast<int>(fresh.buttons.size()));
        for (int n = 0; n < buttons; ++n)
            fresh.buttons[static_cast<std::size_t>(n)] = SDL_JoystickGetButton(joystick_, n) != 0;
        if (SDL_JoystickNumHats(joystick_) > 0)
            fresh.hat = HatHundredthsOfDegree(SDL_JoystickGetHat(joystick_, 0));
        reading = fresh;
        return true;
    }

private:
    SDL_Joystick* joystick_;
    std::vector<AxisRole> roles_; // one per SDL axis
};

} // namespace

std::vector<AxisRole> AxisRolesFromAbsCodes(const std::vector<int>& codes) {
    std::vector<AxisRole> roles;
    for (int code : codes) {
        if (code >= ABS_HAT0X && code <= ABS_HAT3Y)
            continue;
        roles.push_back(RoleOfAbsCode(code));
    }
    return roles;
}

std::unique_ptr<JoystickDevice> OpenSdlJoystick() {
    std::lock_guard lock(SdlLock());
    // The process's signals belong to Qt, and every device is to be read
    // through its event node, whose axis codes tell a throttle from a stick.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) {
        SDL_TLSCleanup();
        return nullptr;
    }
    // The state is polled; queued joystick events would only pile up.
    SDL_JoystickEventState(SDL_IGNORE);
    SDL_Joystick* joystick = SDL_NumJoysticks() > 0 ? SDL_JoystickOpen(0) : nullptr;
    if (!joystick) {
        ReleaseSdl();
        return nullptr;
    }
    const int axisCount = SDL_JoystickNumAxes(joystick);
    std::vector<AxisRole> roles =
        AxisRolesFromAbsCodes(AbsCodesOfEventDevice(SDL_JoystickPath(joystick)));
    if (static_cast<int>(roles.size()) != axisCount)
        roles = DefaultRoles(axisCount);
    return std::make_unique<SdlJoystick>(joystick, std::move(roles));
}

} // namespace zelk
