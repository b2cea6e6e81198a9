#include "control/SdlJoystick.h"

#include <SDL.h>
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <linux/input.h>
#include <mutex>
#include <string>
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
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_JOYSTICK);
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
        return AxisRole::None;
    }
}

bool IsHat(int code) {
    return code >= ABS_HAT0X && code <= ABS_HAT3Y;
}

bool TestBit(const unsigned long* bits, int n) {
    constexpr int kBitsPerLong = 8 * sizeof(unsigned long);
    return (bits[n / kBitsPerLong] >> (n % kBitsPerLong)) & 1u;
}

// The absolute axes of an event device, or nothing when the path is not one
// or it cannot be asked.
std::vector<AbsAxis> AbsAxesOfEventDevice(const char* path) {
    if (!path || !std::string_view(path).starts_with("/dev/input/event"))
        return {};
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    constexpr int kBitsPerLong = 8 * sizeof(unsigned long);
    unsigned long bits[(ABS_CNT + kBitsPerLong - 1) / kBitsPerLong] = {};
    std::vector<AbsAxis> axes;
    if (::ioctl(fd, EVIOCGBIT(EV_ABS, sizeof(bits)), bits) >= 0) {
        for (int code = 0; code < ABS_MAX; ++code) {
            input_absinfo info{};
            // SDL skips an axis whose range it cannot read; so must we.
            if (TestBit(bits, code) && ::ioctl(fd, EVIOCGABS(code), &info) >= 0)
                axes.push_back({code, info.value <= info.minimum});
        }
    }
    ::close(fd);
    return axes;
}

// Without the device's own axis codes, the first four axes are taken as the
// usual X, Y, Z, Rz of a two-stick gamepad.
std::vector<AxisRole> DefaultRoles(int axisCount) {
    std::vector<AxisRole> roles(static_cast<std::size_t>(std::max(axisCount, 0)), AxisRole::None);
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

// A pad's sticks as SDL's game controller layout names them, in the order of
// the reading's X, Y, Z and Rz.
constexpr SDL_GameControllerAxis kPadAxes[] = {SDL_CONTROLLER_AXIS_LEFTX, SDL_CONTROLLER_AXIS_LEFTY,
                                               SDL_CONTROLLER_AXIS_RIGHTX,
                                               SDL_CONTROLLER_AXIS_RIGHTY};
constexpr AxisRole kPadRoles[] = {AxisRole::X, AxisRole::Y, AxisRole::Z, AxisRole::Rz};

// An opened device: its axes read through SDL's game controller layout when
// pad is set, else by roles, one per SDL axis. Buttons and the hat are the
// joystick's own either way.
class SdlJoystick : public JoystickDevice {
public:
    SdlJoystick(SDL_Joystick* joystick, SDL_GameController* pad, std::vector<AxisRole> roles)
        : joystick_(joystick), pad_(pad),
          roles_(pad ? std::vector<AxisRole>(std::begin(kPadRoles), std::end(kPadRoles))
                     : std::move(roles)) {}

    ~SdlJoystick() override {
        if (pad_)
            SDL_GameControllerClose(pad_); // closes its joystick too
        else
            SDL_JoystickClose(joystick_);
    }

    bool HasSlider() const override {
        return std::find(roles_.begin(), roles_.end(), AxisRole::Slider) != roles_.end();
    }

    bool Read(JoystickReading& reading) override {
        SDL_JoystickUpdate();
        if (!SDL_JoystickGetAttached(joystick_))
            return false;
        JoystickReading fresh;
        std::vector<std::int32_t> values;
        for (std::size_t i = 0; i < roles_.size(); ++i) {
            values.push_back(ScaleAxis(pad_ ? SDL_GameControllerGetAxis(pad_, kPadAxes[i])
                                            : SDL_JoystickGetAxis(joystick_, static_cast<int>(i))));
        }
        ReadAxes(roles_, values, fresh);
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
    SDL_GameController* pad_; // null unless SDL knows the device as a game controller
    std::vector<AxisRole> roles_;
};

bool HasAxis(const std::vector<AbsAxis>& axes, int code, bool atMinimum) {
    return std::any_of(axes.begin(), axes.end(), [&](const AbsAxis& axis) {
        return axis.code == code && axis.atMinimum == atMinimum;
    });
}

bool HasAxis(const std::vector<AbsAxis>& axes, int code) {
    return HasAxis(axes, code, false) || HasAxis(axes, code, true);
}

std::string GuidText(SDL_JoystickGUID guid) {
    char text[33] = {};
    SDL_JoystickGetGUIDString(guid, text, sizeof text);
    return text;
}

std::unique_ptr<JoystickDevice> OpenIndex(int index) {
    SDL_GameController* pad = SDL_IsGameController(index) ? SDL_GameControllerOpen(index) : nullptr;
    SDL_Joystick* joystick = pad ? SDL_GameControllerGetJoystick(pad) : SDL_JoystickOpen(index);
    if (!joystick)
        return nullptr;
    std::vector<AxisRole> roles;
    if (!pad) {
        const int axisCount = SDL_JoystickNumAxes(joystick);
        roles = AxisRolesFromAbsAxes(AbsAxesOfEventDevice(SDL_JoystickPath(joystick)));
        if (static_cast<int>(roles.size()) != axisCount)
            roles = DefaultRoles(axisCount);
    }
    return std::make_unique<SdlJoystick>(joystick, pad, std::move(roles));
}

// SDL's joystick subsystem, held from start to end on the joystick thread.
class SdlJoysticks : public JoystickBackend {
public:
    ~SdlJoysticks() override {
        std::lock_guard lock(SdlLock());
        ReleaseSdl();
    }

    std::vector<JoystickInfo> Devices() override {
        // Finds the devices plugged in and out since the last time.
        SDL_JoystickUpdate();
        std::vector<JoystickInfo> devices;
        for (int index = 0; index < SDL_NumJoysticks(); ++index) {
            const char* name = SDL_JoystickNameForIndex(index);
            devices.push_back(
                {GuidText(SDL_JoystickGetDeviceGUID(index)), name ? name : "Joystick"});
        }
        return devices;
    }

    std::unique_ptr<JoystickDevice> Open(const std::string& id) override {
        for (int index = 0; index < SDL_NumJoysticks(); ++index) {
            if (GuidText(SDL_JoystickGetDeviceGUID(index)) == id)
                return OpenIndex(index);
        }
        return nullptr;
    }
};

} // namespace

std::vector<AxisRole> AxisRolesFromAbsAxes(const std::vector<AbsAxis>& axes) {
    const bool linuxPad = HasAxis(axes, ABS_Z, true) && HasAxis(axes, ABS_RZ, true) &&
                          HasAxis(axes, ABS_RX) && HasAxis(axes, ABS_RY);
    std::vector<AxisRole> roles;
    for (const AbsAxis& axis : axes) {
        if (IsHat(axis.code))
            continue;
        AxisRole role = RoleOfAbsCode(axis.code);
        if (linuxPad) {
            switch (axis.code) {
            case ABS_Z:
            case ABS_RZ:
                role = AxisRole::None;
                break;
            case ABS_RX:
                role = AxisRole::Z;
                break;
            case ABS_RY:
                role = AxisRole::Rz;
                break;
            default:
                break;
            }
        }
        roles.push_back(role);
    }
    return roles;
}

void ReadAxes(const std::vector<AxisRole>& roles, const std::vector<std::int32_t>& values,
              JoystickReading& reading) {
    // In the order of AxisRole, which None ends.
    std::int32_t* const fields[] = {&reading.x, &reading.y, &reading.z, &reading.rz,
                                    &reading.slider};
    bool fed[std::size(fields)] = {};
    for (std::size_t i = 0; i < roles.size() && i < values.size(); ++i) {
        const auto field = static_cast<std::size_t>(roles[i]);
        if (field >= std::size(fields) || fed[field])
            continue;
        *fields[field] = values[i];
        fed[field] = true;
    }
    for (std::size_t field = 0; field < std::size(fields); ++field) {
        if (!fed[field])
            *fields[field] = 0;
    }
}

std::unique_ptr<JoystickBackend> OpenSdlJoysticks() {
    std::lock_guard lock(SdlLock());
    // The process's signals belong to Qt, and every device is to be read
    // through its event node, whose axis codes tell a throttle from a stick.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_JOYSTICK) != 0) {
        SDL_TLSCleanup();
        return nullptr;
    }
    // The state is polled; queued joystick events would only pile up.
    SDL_JoystickEventState(SDL_IGNORE);
    SDL_GameControllerEventState(SDL_IGNORE);
    return std::make_unique<SdlJoysticks>();
}

} // namespace zelk
