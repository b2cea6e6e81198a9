/*
 * Checks how SDL joysticks become control records, from the choice of axis roles up to the panel.
 * The first two tests need no device: one turns Linux axis codes into roles, the other feeds
 * values through roles into a reading. The others attach a virtual SDL joystick, move it through
 * its own handle and look at what the backend, the session or the peer makes of it. They need that
 * joystick to be the only one present and skip otherwise. SetUp, Attach and TearDown must run in
 * that order, and one test repeats the cycle for each layout.
 */
#include "control/SdlJoystick.h"
#include "common/widgets/ObjectNames.h"
#include "control/AnsweringPeer.h"
#include "control/ControlSession.h"
#include "control/widgets/CMotorsControlDialog.h"
#include "support/WaitUntil.h"

#include <QSignalSpy>
#include <QSlider>
#include <SDL.h>
#include <gtest/gtest.h>
#include <linux/input.h>

namespace zelk {
namespace {

using R = AxisRole;

// An axis whose resting position is not its minimum, such as a centred stick.
AbsAxis AtRest(int code) {
    return {code, false};
}
// An axis that rests at its minimum, as a released trigger or a pulled back throttle does. The
// flag matters for Z and Rz, which may be triggers or a stick.
AbsAxis AtMinimum(int code) {
    return {code, true};
}

TEST(AxisRoles, FollowTheDevicesAxes) {
    struct Case {
        const char* what;
        std::vector<AbsAxis> axes;
        std::vector<AxisRole> roles;
    };
    // Hat codes get no entry at all, while an axis without a use gets None, so the roles keep the
    // numbering of the axes without hats: four codes with two hats among them give two roles. Rx
    // and Ry stand in for Z and Rz only in the case where they exist and Z and Rz both rest at
    // their minimum. If either condition is missing, Z and Rz keep their own roles.
    const Case cases[] = {
        {"two-stick gamepad with a hat",
         {AtRest(ABS_X), AtRest(ABS_Y), AtRest(ABS_Z), AtRest(ABS_RZ), AtRest(ABS_HAT0X),
          AtRest(ABS_HAT0Y)},
         {R::X, R::Y, R::Z, R::Rz}},
        {"flight stick with twist and throttle",
         {AtRest(ABS_X), AtRest(ABS_Y), AtRest(ABS_RZ), AtMinimum(ABS_THROTTLE), AtRest(ABS_HAT0X),
          AtRest(ABS_HAT0Y)},
         {R::X, R::Y, R::Rz, R::Slider}},
        {"every lever and wheel is a slider",
         {AtRest(ABS_RUDDER), AtRest(ABS_WHEEL), AtMinimum(ABS_GAS), AtMinimum(ABS_BRAKE)},
         {R::Slider, R::Slider, R::Slider, R::Slider}},
        {"the first and last hat codes are hats; the codes around them axes",
         {AtRest(ABS_BRAKE), AtRest(ABS_HAT0X), AtRest(ABS_HAT3Y), AtRest(ABS_PRESSURE)},
         {R::Slider, R::None}},
        {"pad in the Linux layout: triggers at rest on Z and Rz, right stick on Rx and Ry",
         {AtRest(ABS_X), AtRest(ABS_Y), AtMinimum(ABS_Z), AtRest(ABS_RX), AtRest(ABS_RY),
          AtMinimum(ABS_RZ), AtRest(ABS_HAT0X), AtRest(ABS_HAT0Y)},
         {R::X, R::Y, R::None, R::Z, R::Rz, R::None}},
        {"stick with a throttle on Z pulled back, a twist and no Rx, Ry",
         {AtRest(ABS_X), AtRest(ABS_Y), AtMinimum(ABS_Z), AtMinimum(ABS_RZ)},
         {R::X, R::Y, R::Z, R::Rz}},
        {"pad with Rx and Ry, its Z and Rz centred: sticks on Z and Rz",
         {AtRest(ABS_X), AtRest(ABS_Y), AtRest(ABS_Z), AtRest(ABS_RX), AtRest(ABS_RY),
          AtRest(ABS_RZ), AtRest(ABS_MISC)},
         {R::X, R::Y, R::Z, R::None, R::None, R::Rz, R::None}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AxisRolesFromAbsAxes(c.axes), c.roles) << c.what;
}

TEST(AxisRoles, FeedTheReadingsAxes) {
    struct Case {
        const char* what;
        std::vector<AxisRole> roles;
        std::vector<std::int32_t> values;
        std::array<std::int32_t, 5> xyzRzSlider;
    };
    // Roles and values pair up by index. The flight stick has Rz as its third axis, so the 3 lands
    // in rz and z, which no axis feeds, becomes 0.
    const Case cases[] = {
        {"flight stick", {R::X, R::Y, R::Rz, R::Slider}, {1, 2, 3, 4}, {1, 2, 0, 3, 4}},
        {"of two sliders the first counts",
         {R::Slider, R::X, R::Slider},
         {-100, 5, 100},
         {5, 0, 0, 0, -100}},
        {"an axis of no role feeds nothing",
         {R::None, R::Z, R::None},
         {9, -9, 9},
         {0, 0, -9, 0, 0}},
    };
    for (const Case& c : cases) {
        JoystickReading reading;
        // A value no device axis supplies must be overwritten with 0, and 77 would show up if
        // ReadAxes left it alone.
        reading.x = reading.y = reading.z = reading.rz = reading.slider = 77; // not left over
        ReadAxes(c.roles, c.values, reading);
        EXPECT_EQ((std::array{reading.x, reading.y, reading.z, reading.rz, reading.slider}),
                  c.xyzRzSlider)
            << c.what;
    }
}

// Virtual SDL joysticks stand in for the real ones; the first attached is
// joystick number 0.
class SdlJoystickTest : public ::testing::Test {
protected:
    void SetUp() override {
        // SDL reads this hint when it starts, so it has to be set before the init call. It keeps
        // SDL from taking over the process's interrupt and terminate signals.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_JOYSTICK), 0)
            << SDL_GetError();
    }
    void TearDown() override {
        // Close the handle before detaching its device, and quit the subsystems last because both
        // calls need them. The pointer is null if Attach never got as far as opening.
        if (virtualStick)
            SDL_JoystickClose(virtualStick);
        // The index is negative when attaching failed, and no longer virtual when the test has
        // already detached the device itself.
        if (index >= 0 && SDL_JoystickIsVirtual(index))
            SDL_JoystickDetachVirtual(index);
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_JOYSTICK);
    }
    // Attaches the virtual device. A game controller's axes are the sticks
    // and triggers of padAxes (SDL_GameControllerAxis bits), in that order.
    void Attach(SDL_JoystickType type, int axes, int buttons, int hats, Uint32 padAxes = 0) {
        SDL_VirtualJoystickDesc desc;
        SDL_zero(desc);
        // SDL checks the version to know the layout of the description, so it must be set after
        // the zeroing.
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = static_cast<Uint16>(type);
        desc.naxes = static_cast<Uint16>(axes);
        desc.nbuttons = static_cast<Uint16>(buttons);
        desc.nhats = static_cast<Uint16>(hats);
        desc.axis_mask = padAxes;
        index = SDL_JoystickAttachVirtualEx(&desc);
        // Another joystick on the machine could be the one opened, or add to the device list, so
        // the test is skipped. The skip leaves only this function, which is why callers ask
        // IsSkipped() afterwards.
        if (index < 0 || SDL_NumJoysticks() != 1)
            GTEST_SKIP() << "no virtual joystick alone on this machine: " << SDL_GetError();
        // This handle is the test's own, used to move the device. The backend opens the device
        // separately.
        virtualStick = SDL_JoystickOpen(index);
        ASSERT_NE(virtualStick, nullptr) << SDL_GetError();
    }
    void Move(int axis, Sint16 value) { SDL_JoystickSetVirtualAxis(virtualStick, axis, value); }
    void Press(int button, bool down) {
        SDL_JoystickSetVirtualButton(virtualStick, button, down ? SDL_PRESSED : SDL_RELEASED);
    }

    int index = -1;
    SDL_Joystick* virtualStick = nullptr;
};

TEST_F(SdlJoystickTest, ReadsScaledAxesButtonsAndHat) {
    ASSERT_NO_FATAL_FAILURE(Attach(SDL_JOYSTICK_TYPE_UNKNOWN, 4, 13, 1));
    if (IsSkipped())
        return;
    std::unique_ptr<JoystickBackend> joysticks = OpenSdlJoysticks();
    ASSERT_NE(joysticks, nullptr);
    const std::vector<JoystickInfo> devices = joysticks->Devices();
    ASSERT_EQ(devices.size(), 1u);
    std::unique_ptr<JoystickDevice> device = joysticks->Open(devices[0].id);
    ASSERT_NE(device, nullptr);
    EXPECT_FALSE(device->HasSlider());
    // The full range maps to -127 to 127 and fractions are cut toward zero: 16384 * 127 / 32767 is
    // 63.5 and gives 63, and -1 gives 0. The lowest value, -32768, must give -127 and not -128.
    Move(0, 32767);
    Move(1, -32768);
    Move(2, 16384);
    Move(3, -1);
    Press(0, true);
    Press(12, true); // joystick button 13
    JoystickReading reading;
    ASSERT_TRUE(device->Read(reading));
    EXPECT_EQ(reading.x, 127);
    EXPECT_EQ(reading.y, -127);
    EXPECT_EQ(reading.z, 63);
    EXPECT_EQ(reading.rz, 0);
    EXPECT_TRUE(reading.buttons[0]);
    EXPECT_FALSE(reading.buttons[1]);
    EXPECT_TRUE(reading.buttons[12]);

    // Every value SDL gives a hat.
    const std::pair<Uint8, std::uint32_t> hats[] = {
        {SDL_HAT_UP, 0},
        {SDL_HAT_RIGHTUP, 4500},
        {SDL_HAT_RIGHT, 9000},
        {SDL_HAT_RIGHTDOWN, 13500},
        {SDL_HAT_DOWN, 18000},
        {SDL_HAT_LEFTDOWN, 22500},
        {SDL_HAT_LEFT, 27000},
        {SDL_HAT_LEFTUP, 31500},
        {SDL_HAT_CENTERED, kHatCentred},
    };
    // Angles run clockwise from up in hundredths of a degree, 4500 for each eighth of a turn. Up
    // is 0, so a centred hat needs a value of its own.
    for (const auto& [hat, hundredths] : hats) {
        SDL_JoystickSetVirtualHat(virtualStick, 0, hat);
        ASSERT_TRUE(device->Read(reading));
        EXPECT_EQ(reading.hat, hundredths) << int{hat};
    }

    SDL_JoystickDetachVirtual(index);
    EXPECT_FALSE(device->Read(reading)) << "an unplugged joystick does not answer";
    EXPECT_TRUE(joysticks->Devices().empty());
    // An id from an earlier device list must fail cleanly with null once its device is gone.
    EXPECT_EQ(joysticks->Open(devices[0].id), nullptr);
    device.reset();

    // Plugged in again, it is found and answers.
    ASSERT_NO_FATAL_FAILURE(Attach(SDL_JOYSTICK_TYPE_UNKNOWN, 4, 13, 1));
    // SDL gives a device a new instance ID each time it is attached, so the backend's id has to
    // rest on something else for a saved one to keep working.
    ASSERT_EQ(joysticks->Devices(), devices) << "known by the same id and name";
    device = joysticks->Open(devices[0].id);
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(device->Read(reading));
}

// One bit per controller axis: the left stick is bits 0 and 1, the right stick 2 and 3, the
// triggers 4 and 5. A pad with the left stick and triggers has the mask 0x33 and four axes.
constexpr Uint32 PadAxis(SDL_GameControllerAxis axis) {
    return 1u << axis;
}
constexpr Uint32 kLeftStick =
    PadAxis(SDL_CONTROLLER_AXIS_LEFTX) | PadAxis(SDL_CONTROLLER_AXIS_LEFTY);
constexpr Uint32 kRightStick =
    PadAxis(SDL_CONTROLLER_AXIS_RIGHTX) | PadAxis(SDL_CONTROLLER_AXIS_RIGHTY);
constexpr Uint32 kTriggers =
    PadAxis(SDL_CONTROLLER_AXIS_TRIGGERLEFT) | PadAxis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT);

// Each device layout drives the vehicle's record through the real backend,
// from its first reading on.
TEST_F(SdlJoystickTest, DeviceLayoutsDriveTheRecord) {
    struct Case {
        const char* what;
        SDL_JoystickType type;
        int axes;
        Uint32 padAxes;
        std::vector<std::pair<int, Sint16>> moves; // SDL axis, value
        std::array<std::int8_t, 4> expected;
    };
    // Expected values follow the scaling value * 127 / 32767, cut toward zero: 8000 gives 31, and
    // -2000 is -7.75 and gives -7. Triggers at -32768 must not appear in the record, or a released
    // trigger would drive an axis at full speed.
    const Case cases[] = {
        // Its triggers are SDL axes 2 and 3, where a plain joystick has Z and Rz.
        {"pad with one stick and two triggers at rest, the stick moved",
         SDL_JOYSTICK_TYPE_GAMECONTROLLER,
         4,
         kLeftStick | kTriggers,
         {{0, 8000}, {2, -32768}, {3, -32768}},
         {31, 0, 0, 0}},
        {"pad with two sticks and triggers, the right stick moved",
         SDL_JOYSTICK_TYPE_GAMECONTROLLER,
         6,
         kLeftStick | kRightStick | kTriggers,
         {{2, 32767}, {3, -32768}, {4, -32768}, {5, -32768}},
         {0, 0, 127, -127}},
        {"stick resting off centre: its rest goes out at once",
         SDL_JOYSTICK_TYPE_UNKNOWN,
         4,
         0,
         {{0, -2000}, {1, 1500}, {2, 600}, {3, -900}},
         {-7, 5, 2, -3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(Attach(c.type, c.axes, 12, 1, c.padAxes));
        if (IsSkipped())
            return;
        // The axes are set before the session exists, so that its first reading already finds them
        // there.
        for (const auto& [axis, value] : c.moves)
            Move(axis, value);
        test::AnsweringPeer peer;
        CommandThread commands(peer.Connect());
        ControlSession session; // the real backend
        session.SetConnection(&commands);
        ControlRecord expected;
        expected.axes = c.expected;
        EXPECT_TRUE(test::WaitUntil([&] {
            const auto records = peer.Records();
            return !records.empty() && records.back() == expected;
        }));
        // Stop reading before the stick is detached below, so that its removal is not taken for a
        // lost joystick.
        session.StopJoystick();
        const auto records = peer.Records();
        ASSERT_FALSE(records.empty());
        // A centred record sent ahead of the first reading would fail here, though the wait above
        // would accept it.
        EXPECT_EQ(records.front(), expected) << "the first record is the device's own state";
        // All layouts share one fixture object, so the device is replaced by hand. Clearing the
        // handle keeps a later TearDown from closing it twice if the next Attach fails, and the
        // new SetUp balances the TearDown the framework still runs at the end.
        TearDown();
        virtualStick = nullptr;
        index = -1;
        SetUp();
    }
}

TEST_F(SdlJoystickTest, DrivesTheSessionAndItsPanel) {
    ASSERT_NO_FATAL_FAILURE(Attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 4, 13, 1));
    if (IsSkipped())
        return;
    test::AnsweringPeer peer;
    CommandThread commands(peer.Connect());
    ControlSession session; // the real backend
    CMotorsControlDialog panel(nullptr, session);
    // Watch from before the connection is set, so that no early signal is missed.
    QSignalSpy lost(&session, &ControlSession::JoystickLost);
    session.SetConnection(&commands);

    Move(0, 32767);
    Press(4, true); // joystick button 5: "Camera +"
    SDL_JoystickSetVirtualHat(virtualStick, 0, SDL_HAT_LEFT);
    ControlRecord expected;
    expected.axes = {127, 0, 0, 0};
    // Button 5 is bit 4 (0x0010) and the hat held left adds 0x8000.
    expected.buttons = 0x8010;
    ASSERT_TRUE(test::WaitUntil([&] {
        const auto records = peer.Records();
        return !records.empty() && records.back() == expected;
    }));
    EXPECT_EQ(panel.findChild<QSlider*>(ControlName(1013))->value(), 127);

    SDL_JoystickDetachVirtual(index);
    ASSERT_TRUE(test::WaitUntil([&] { return lost.size() == 1; }));
    // Losing the stick must not leave the vehicle on its last command: a default record, with axes
    // centred and no buttons, follows.
    EXPECT_TRUE(test::WaitUntil([&] { return peer.Records().back() == ControlRecord{}; }));
}

} // namespace
} // namespace zelk
