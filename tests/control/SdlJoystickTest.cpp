/*
 * Follows joystick input from the device to the server. Axis codes are turned into roles, a
 * virtual SDL stick is read as a scaled JoystickReading, and a session passes such readings on as
 * control records to a test peer and shows them on its panel. The fixture opens the virtual stick
 * only to set its state; the code under test opens the device by itself and must see the same
 * values. A test may detach the stick early to play an unplugged joystick.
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

TEST(AxisRoles, FollowTheDevicesAxisCodes) {
    using R = AxisRole;
    struct Case {
        const char* what;
        std::vector<int> codes;
        std::vector<AxisRole> roles;
    };
    // Hat codes yield no role, so the six codes of the first case give four roles. ABS_MISC keeps
    // its place as Other.
    const Case cases[] = {
        {"two-stick gamepad with a hat",
         {ABS_X, ABS_Y, ABS_Z, ABS_RZ, ABS_HAT0X, ABS_HAT0Y},
         {R::X, R::Y, R::Z, R::Rz}},
        {"flight stick with twist and throttle",
         {ABS_X, ABS_Y, ABS_RZ, ABS_THROTTLE, ABS_HAT0X, ABS_HAT0Y},
         {R::X, R::Y, R::Rz, R::Slider}},
        {"pad with triggers",
         {ABS_X, ABS_Y, ABS_Z, ABS_RX, ABS_RY, ABS_RZ, ABS_MISC},
         {R::X, R::Y, R::Z, R::Rx, R::Ry, R::Rz, R::Other}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AxisRolesFromAbsCodes(c.codes), c.roles) << c.what;
}

// A virtual SDL joystick stands in for joystick number 0.
class SdlJoystickTest : public ::testing::Test {
protected:
    void SetUp() override {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
        index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 4, 13, 1);
        // A real joystick would also be counted, and then number 0 might not be the virtual one,
        // so the test is skipped. TearDown still runs, with virtualStick null.
        if (index < 0 || SDL_NumJoysticks() != 1)
            GTEST_SKIP() << "no virtual joystick alone on this machine: " << SDL_GetError();
        virtualStick = SDL_JoystickOpen(index);
        ASSERT_NE(virtualStick, nullptr) << SDL_GetError();
    }
    void TearDown() override {
        if (virtualStick)
            SDL_JoystickClose(virtualStick);
        // The tests that unplug the stick have detached it already, so it is detached here only if
        // the index still names a virtual device.
        if (index >= 0 && SDL_JoystickIsVirtual(index))
            SDL_JoystickDetachVirtual(index);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }
    void Move(int axis, Sint16 value) { SDL_JoystickSetVirtualAxis(virtualStick, axis, value); }
    void Press(int button, bool down) {
        SDL_JoystickSetVirtualButton(virtualStick, button, down ? SDL_PRESSED : SDL_RELEASED);
    }

    int index = -1;
    SDL_Joystick* virtualStick = nullptr;
};

TEST_F(SdlJoystickTest, ReadsScaledAxesButtonsAndHat) {
    std::unique_ptr<JoystickDevice> device = OpenSdlJoystick();
    ASSERT_NE(device, nullptr);
    EXPECT_FALSE(device->HasSlider());
    Move(0, 32767);
    Move(1, -32768);
    Move(2, 16384);
    Move(3, -1);
    Press(0, true);
    Press(12, true); // joystick button 13
    SDL_JoystickSetVirtualHat(virtualStick, 0, SDL_HAT_RIGHTUP);
    JoystickReading reading;
    ASSERT_TRUE(device->Read(reading));
    // The results agree with value * 127 / 32767, cut toward zero: 16384 gives 63.5 and so 63, -1
    // gives 0, and -32768 gives -127, not -128.
    EXPECT_EQ(reading.x, 127);
    EXPECT_EQ(reading.y, -127);
    EXPECT_EQ(reading.z, 63);
    EXPECT_EQ(reading.rz, 0);
    EXPECT_TRUE(reading.buttons[0]);
    EXPECT_FALSE(reading.buttons[1]);
    EXPECT_TRUE(reading.buttons[12]);
    // The hat is an angle in hundredths of a degree, clockwise from up: up and right together are
    // 45 degrees.
    EXPECT_EQ(reading.hat, 4500u);

    SDL_JoystickSetVirtualHat(virtualStick, 0, SDL_HAT_CENTERED);
    ASSERT_TRUE(device->Read(reading));
    EXPECT_EQ(reading.hat, kHatCentred);

    SDL_JoystickDetachVirtual(index);
    EXPECT_FALSE(device->Read(reading)) << "an unplugged joystick does not answer";
}

TEST_F(SdlJoystickTest, DrivesTheSessionAndItsPanel) {
    test::AnsweringPeer peer;
    CommandThread commands(peer.Connect());
    ControlSession session; // the real backend
    CMotorsControlDialog panel(nullptr, session);
    QSignalSpy lost(&session, &ControlSession::JoystickLost);
    session.SetConnection(&commands);

    Move(0, 32767);
    Press(4, true); // joystick button 5: "Camera +"
    SDL_JoystickSetVirtualHat(virtualStick, 0, SDL_HAT_LEFT);
    ControlRecord expected;
    expected.axes = {127, 0, 0, 0};
    // Button index 4 sets bit 4, which is 0x0010; the remaining 0x8000 comes from the hat held to
    // the left.
    expected.buttons = 0x8010;
    ASSERT_TRUE(test::WaitUntil([&] {
        const auto records = peer.Records();
        return !records.empty() && records.back() == expected;
    }));
    EXPECT_EQ(panel.findChild<QSlider*>(ControlName(1013))->value(), 127);

    SDL_JoystickDetachVirtual(index);
    ASSERT_TRUE(test::WaitUntil([&] { return lost.size() == 1; }));
    // After the loss the newest record must be the default one, so that the held axis, button and
    // hat do not stay in force. back() has a record to return, because the first wait saw a list
    // that was not empty.
    EXPECT_TRUE(test::WaitUntil([&] { return peer.Records().back() == ControlRecord{}; }));
}

} // namespace
} // namespace zelk
