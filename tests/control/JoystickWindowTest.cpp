/*
 * Moves a fake stick and the controls of a joystick settings window, then compares the records
 * that leave the session with what the window shows. A reading passes from the stick through the
 * session's settings into a record, and the observer installed in SetUp keeps that record in a
 * list the test waits on. The settings build on each other, so the expected values at each step
 * include the earlier changes until Reset undoes them. Unplugging comes last.
 */
#include "common/widgets/ObjectNames.h"
#include "control/AnsweringPeer.h"
#include "control/FakeJoystick.h"
#include "control/widgets/AxisBar.h"
#include "control/widgets/CJoystickDialog.h"
#include "support/WaitUntil.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <gtest/gtest.h>

namespace zelk {
namespace {

using W = CJoystickDialog;

// The window on a connected session driven by a fake stick, with every
// record the session hands the command thread kept.
class JoystickWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Observe before connecting, so that records posted as soon as the connection is set are
        // kept too.
        session.ObservePosts([this](const ControlRecord& record, CommandThread::Queueing) {
            posted.push_back(record);
        });
        session.SetConnection(&commands);
    }
    template <typename Widget> Widget* Control(int id) {
        // The lookup needs both the name and the widget type to match, so an id used with the
        // wrong type also gives null.
        auto* widget = window.findChild<Widget*>(ControlName(id));
        EXPECT_NE(widget, nullptr) << id;
        return widget;
    }
    bool LastSent(std::array<std::int8_t, 4> axes, std::uint16_t buttons) {
        return test::WaitUntil([&] {
            return !posted.empty() && posted.back().axes == axes &&
                   posted.back().buttons == buttons;
        });
    }

    test::AnsweringPeer peer;
    CommandThread commands{peer.Connect()};
    test::FakeJoystickControl stick;
    // Declared ahead of the session so that it outlives the session, whose observer appends to it.
    std::vector<ControlRecord> posted;
    ControlSession session{stick.Opener()};
    CJoystickDialog window{nullptr, session};
};

TEST_F(JoystickWindowTest, ShowsTheStickAndSetsItUp) {
    JoystickReading reading;
    reading.x = 60;
    reading.y = -20;
    reading.buttons[2] = true; // button 3
    reading.hat = 9000;
    stick.Set(reading);
    // Button 3 is bit 2 (0x0004) and the hat held right adds 0x2000, which makes 0x2004.
    ASSERT_TRUE(LastSent({60, -20, 0, 0}, 0x2004));
    auto* device = Control<QComboBox>(W::kDevice);
    // A sent record does not prove the window has caught up, so the display gets its own wait
    // before it is checked.
    ASSERT_TRUE(test::WaitUntil([&] { return Control<AxisBar>(W::kAxisSent)->Value() == 60; }));
    EXPECT_EQ(device->currentText(), QString::fromLatin1(test::FakeJoystickControl::kName));
    EXPECT_TRUE(device->isEnabled());
    EXPECT_EQ(Control<AxisBar>(W::kAxisRead)->Value(), 60);
    EXPECT_EQ(Control<AxisBar>(W::kAxisRead + 1)->Value(), -20);
    EXPECT_EQ(Control<QLabel>(W::kButtonHeld + 2)->backgroundRole(), QPalette::Highlight);
    EXPECT_EQ(Control<QLabel>(W::kButtonHeld + 3)->backgroundRole(), QPalette::Base);
    EXPECT_EQ(Control<QLabel>(W::kHat)->text(), QStringLiteral("Hat: right"));
    // Today's mapping is the default.
    EXPECT_EQ(Control<QComboBox>(W::kAxisSource + 2)->currentText(), QStringLiteral("Z"));
    EXPECT_EQ(Control<QComboBox>(W::kButtonSource)->currentText(), QStringLiteral("Button 1"));

    // Each setting reaches the vehicle from the next reading on.
    Control<QSpinBox>(W::kDeadZone)->setValue(30);
    // Only X changes. 30 percent of 127 is about 38, and 31 matches (60 - 38) * 127 / (127 - 38).
    ASSERT_TRUE(LastSent({31, -20, 0, 0}, 0x2004));
    Control<QCheckBox>(W::kInvert + 1)->setChecked(true);
    ASSERT_TRUE(LastSent({31, 20, 0, 0}, 0x2004));
    Control<QComboBox>(W::kAxisSource + 3)->setCurrentIndex(0); // X
    // The fourth axis gets 60, not 31: the dead zone set for the first axis does not follow its
    // source to another one.
    ASSERT_TRUE(LastSent({31, 20, 0, 60}, 0x2004));
    Control<QComboBox>(W::kButtonSource)->setCurrentIndex(3); // "Screen" from button 3
    // Button 3 now feeds bit 0 as well as bit 2, so 0x2004 becomes 0x2005.
    ASSERT_TRUE(LastSent({31, 20, 0, 60}, 0x2005));
    Control<QComboBox>(W::kEventButton)->setCurrentIndex(5);
    // The setting counts buttons from 0 and is one less than the list index: entry 5 is stored as
    // 4.
    EXPECT_EQ(session.JoystickSettingsInUse().eventButton, 4);
    Control<QComboBox>(W::kShotButton)->setCurrentIndex(6);
    EXPECT_EQ(session.JoystickSettingsInUse().shotButton, 5);
    EXPECT_EQ(session.JoystickSettingsInUse().shapes[0].deadZonePercent, 30);

    Control<QPushButton>(W::kReset)->click();
    // The stick has not moved since the start, so the defaults must bring back the very first
    // record.
    ASSERT_TRUE(LastSent({60, -20, 0, 0}, 0x2004));
    EXPECT_EQ(session.JoystickSettingsInUse(), DefaultJoystickSettings(false));
    EXPECT_EQ(Control<QSpinBox>(W::kDeadZone)->value(), 0);
    EXPECT_FALSE(Control<QCheckBox>(W::kInvert + 1)->isChecked());

    // Unplugged: the vehicle is let go, and the window says there is none.
    stick.Plug(false);
    ASSERT_TRUE(LastSent({0, 0, 0, 0}, 0));
    ASSERT_TRUE(test::WaitUntil([&] { return !device->isEnabled(); }));
    EXPECT_EQ(device->currentText(), QStringLiteral("No joystick"));
    EXPECT_FALSE(Control<QSpinBox>(W::kDeadZone)->isEnabled());
    EXPECT_FALSE(Control<QPushButton>(W::kReset)->isEnabled());
}

} // namespace
} // namespace zelk
