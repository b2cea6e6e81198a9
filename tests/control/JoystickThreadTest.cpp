/*
 * Checks how joystick readings become the axis and button states that are posted, first by calling
 * the mapping, shaping and bounding functions on chosen inputs, then by running a JoystickThread
 * on a fake device. In the thread tests the test changes the fake's reading, the thread reads it
 * with a 1 ms period, and the callbacks record states, loss notices and views under one mutex. The
 * test waits for a number of reads or for a recorded result before it compares. View observers,
 * the settings loader and a first choice of device are set before Start.
 */
#include "control/JoystickThread.h"
#include "control/FakeJoystick.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace zelk {
namespace {

// Buttons are given by their number on the joystick, counted from 1, and stored one lower: 13 sets
// buttons[12]. A 0 must not be passed, since the cast would turn -1 into a huge index.
JoystickReading Reading(std::int32_t x, std::int32_t y, std::int32_t z, std::int32_t rz,
                        std::int32_t slider = 0, std::uint32_t hat = kHatCentred,
                        std::vector<int> buttonsDown = {}) {
    JoystickReading reading;
    reading.x = x;
    reading.y = y;
    reading.z = z;
    reading.rz = rz;
    reading.slider = slider;
    reading.hat = hat;
    for (int button : buttonsDown)
        reading.buttons[static_cast<std::size_t>(button - 1)] = true;
    return reading;
}

TEST(JoystickMapping, ReadingsBecomeStates) {
    struct Case {
        const char* what;
        JoystickReading reading;
        bool hasSlider;
        JoystickState expected;
    };
    // Hat angles are in hundredths of a degree and set the top four bits: north 0x1000, east
    // 0x2000, south 0x4000, west 0x8000, with a diagonal setting both neighbours, so north-west is
    // 0x9000. An angle that is none of the eight, such as 4000, sets nothing. Buttons 1 to 12 fill
    // the bits below: 1 gives 0x0001, 12 gives 0x0800, and with the hat south that makes 0x4801.
    // The gamepad case sets the slider to 99 to show that it is left out.
    const Case cases[] = {
        {"gamepad: left stick X, Y, right stick Z, Rz",
         Reading(-127, 60, 127, -5, 99),
         false,
         {{-127, 60, 127, -5}, 0}},
        {"flight stick: twist drives axis 2, throttle axis 3, Z ignored",
         Reading(10, -20, 77, 30, -127),
         true,
         {{10, -20, 30, -127}, 0}},
        {"hat north", Reading(0, 0, 0, 0, 0, 0), false, {{}, 0x1000}},
        {"hat north-east", Reading(0, 0, 0, 0, 0, 4500), false, {{}, 0x3000}},
        {"hat east", Reading(0, 0, 0, 0, 0, 9000), false, {{}, 0x2000}},
        {"hat south-east", Reading(0, 0, 0, 0, 0, 13500), false, {{}, 0x6000}},
        {"hat south", Reading(0, 0, 0, 0, 0, 18000), false, {{}, 0x4000}},
        {"hat south-west", Reading(0, 0, 0, 0, 0, 22500), false, {{}, 0xC000}},
        {"hat west", Reading(0, 0, 0, 0, 0, 27000), false, {{}, 0x8000}},
        {"hat north-west", Reading(0, 0, 0, 0, 0, 31500), false, {{}, 0x9000}},
        {"hat between positions", Reading(0, 0, 0, 0, 0, 4000), false, {{}, 0}},
        {"buttons 1 and 12 with the hat",
         Reading(0, 0, 0, 0, 0, 18000, {1, 12}),
         false,
         {{}, 0x4801}},
        {"button 13 and above change nothing",
         Reading(0, 0, 0, 0, 0, kHatCentred, {13, 14, 32}),
         false,
         {{}, 0}},
    };
    for (const Case& c : cases) {
        // The defaults depend on the slider: without one the axes come from X, Y, Z and Rz, with
        // one from X, Y, Rz and the slider.
        const JoystickState state = MapReading(c.reading, DefaultJoystickSettings(c.hasSlider));
        EXPECT_EQ(state.axes, c.expected.axes) << c.what;
        EXPECT_EQ(state.buttons, c.expected.buttons) << c.what;
    }
}

TEST(AxisShape, DeadZoneExpoAndInvertShapeTheTravel) {
    struct Case {
        AxisShape shape;
        std::int32_t in;
        std::int32_t out;
    };
    // The expected values can be worked out by hand. A 10 % dead zone covers 12.7 of 127, so 12
    // gives 0, and 70 gives (70 - 12.7) / (127 - 12.7) * 127 = 63.7, rounded to 64. With 30 % the
    // edge is 38.1, which is why 38 gives 0 and 39 gives 1. Full expo fits a cube: (64 / 127)^3 *
    // 127 = 16.3, so 16; at 50 % it is the mean of 64 and 16.3, so 40.
    const Case cases[] = {
        // Unset, a value goes out as read, even one out of range.
        {{}, -128, -128},
        {{}, 127, 127},
        {{}, 300, 300},
        // Inside the dead zone nothing; outside it the rest of the travel
        // spreads over the whole range.
        {{10, 0, false}, 12, 0},
        {{10, 0, false}, -12, 0},
        {{10, 0, false}, 70, 64},
        {{10, 0, false}, -70, -64},
        {{10, 0, false}, 127, 127},
        {{30, 0, false}, 39, 1},
        // Expo: gentle round the centre, the ends kept.
        {{0, 100, false}, 64, 16},
        {{0, 100, false}, -64, -16},
        {{0, 50, false}, 64, 40},
        {{0, 100, false}, 127, 127},
        {{0, 0, true}, 100, -100},
        {{30, 100, true}, 127, -127},
        {{30, 100, true}, 38, 0},
        // A shaped axis keeps within the range.
        {{0, 0, true}, 300, -127},
        {{0, 0, true}, -128, 127},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShapeAxis(c.in, c.shape), c.out)
            << c.shape.deadZonePercent << " % dead zone, " << c.shape.expoPercent << " % expo, "
            << (c.shape.invert ? "inverted, " : "") << c.in;
    }
}

TEST(JoystickMapping, SettingsChooseTheAxesAndButtons) {
    JoystickSettings settings = DefaultJoystickSettings(false);
    settings.axisSources[0] = ReadingAxis::Slider;
    settings.axisSources[3] = ReadingAxis::X;
    settings.shapes[1].invert = true;
    settings.buttonSources[0] = 12; // joystick button 13 presses "Screen"
    settings.buttonSources[1] = kNoButton;
    settings.eventButton = 2;
    const JoystickState state =
        MapReading(Reading(20, 30, 40, 50, -60, kHatCentred, {1, 2, 3, 13}), settings);
    // Axis 0 takes the slider's -60, axis 1 the inverted Y, axis 2 keeps Z and axis 3 takes X. Of
    // the buttons held, 13 sets bit 0 and 3 sets bit 2, together 0x0005; bit 1 has no source.
    // Button 3 is also the event button, and that does not take it away from its bit.
    EXPECT_EQ(state, (JoystickState{{-60, -30, 40, 20}, 0x0005}))
        << "button 1 drives nothing, button 3 still drives bit 2";
    // Settings already within their limits must come back unchanged.
    EXPECT_EQ(Bounded(settings), settings);

    // Percentages that are too large are cut to their maximum, while a button or axis that does
    // not exist falls back to no button or to X. Index 32 is just past button 32, which is stored
    // at 31.
    JoystickSettings wild = settings;
    wild.shapes[0] = {99, 200, false};
    wild.buttonSources[2] = 32;
    wild.axisSources[1] = static_cast<ReadingAxis>(9);
    wild.recordButton = -7;
    const JoystickSettings bounded = Bounded(wild);
    EXPECT_EQ(bounded.shapes[0], (AxisShape{kMaxDeadZonePercent, kMaxExpoPercent, false}));
    EXPECT_EQ(bounded.buttonSources[2], kNoButton);
    EXPECT_EQ(bounded.axisSources[1], ReadingAxis::X);
    EXPECT_EQ(bounded.recordButton, kNoButton);
}

// Runs the joystick thread on a fake device with a short period and keeps
// what it posts.
class JoystickThreadTest : public ::testing::Test {
protected:
    explicit JoystickThreadTest(bool hasSlider = false) : device(hasSlider) {}

    void Start() { thread.Start(); }

    // Returns a copy made under the lock, so a test can compare it while the thread goes on
    // posting.
    std::vector<JoystickState> Posted() {
        std::lock_guard lock(mutex);
        return posted;
    }
    int LostNotices() {
        std::lock_guard lock(mutex);
        return lostNotices;
    }
    // Lets the thread read the current reading and act on it: the second read
    // starts only after the first one's post.
    void Settle() { ASSERT_TRUE(device.WaitForReads(2)); }

    test::FakeJoystickControl device;
    std::mutex mutex;
    std::vector<JoystickState> posted;
    int lostNotices = 0;
    JoystickView lastSeen; // by a test that observes the view
    // Keeps the view the thread tells of in lastSeen; before Start.
    void WatchView() {
        thread.ObserveView([this](std::unique_ptr<JoystickView> view) {
            std::lock_guard lock(mutex);
            lastSeen = *view;
        });
    }
    JoystickView LastView() {
        std::lock_guard lock(mutex);
        return lastSeen;
    }
    // Declared last on purpose: it is built after the device and the records its callbacks use,
    // and destroyed before them.
    JoystickThread thread{device.Opener(),
                          [this](std::unique_ptr<JoystickState> state) {
                              std::lock_guard lock(mutex);
                              posted.push_back(*state);
                          },
                          [this] {
                              std::lock_guard lock(mutex);
                              ++lostNotices;
                          },
                          std::chrono::milliseconds(1)};
};

TEST_F(JoystickThreadTest, PostsOnlyWhatChanged) {
    Start();
    Settle();
    EXPECT_TRUE(Posted().empty()) << "a joystick resting in the centre posts nothing";

    device.Set(Reading(0, 0, 0, 0, 0, kHatCentred, {13}));
    Settle();
    EXPECT_TRUE(Posted().empty()) << "button 13 is not part of the state";

    device.Set(Reading(5, 0, 0, 0, 0, 4500));
    Settle();
    // Further reads of the same reading must not add a second post.
    Settle();
    ASSERT_EQ(Posted().size(), 1u);
    EXPECT_EQ(Posted()[0], (JoystickState{{5, 0, 0, 0}, 0x3000}));
}

// The test framework builds a fixture without arguments, so this class exists to pass the slider
// flag on.
class SliderJoystickThreadTest : public JoystickThreadTest {
protected:
    SliderJoystickThreadTest() : JoystickThreadTest(true) {}
};

TEST_F(SliderJoystickThreadTest, ThrottleAloneIsAChange) {
    Start();
    device.Set(Reading(0, 0, 0, 0, 64));
    Settle();
    // The count holds even if the thread read the resting stick before Set, because a centred
    // state at the start is not posted.
    ASSERT_EQ(Posted().size(), 1u);
    EXPECT_EQ(Posted()[0], (JoystickState{{0, 0, 0, 64}, 0}));
}

TEST_F(JoystickThreadTest, LostJoystickPostsOneCentredStateAndOneNotice) {
    Start();
    device.Set(Reading(40, -40, 0, 0, 0, kHatCentred, {2}));
    Settle();
    device.StopAnswering();
    // Two rounds of failed reads, so that a notice or a centred state repeated on every failure
    // would show in the counts.
    Settle();
    Settle();
    ASSERT_EQ(Posted().size(), 2u);
    EXPECT_EQ(Posted()[1], JoystickState{});
    EXPECT_EQ(LostNotices(), 1);

    // Answering again, it is followed as before; losing it again says so again.
    device.Set(Reading(7, 0, 0, 0));
    Settle();
    device.StopAnswering();
    Settle();
    // Two more than before: the state with axis 0 at 7, then the centred one.
    EXPECT_EQ(Posted().size(), 4u);
    EXPECT_EQ(LostNotices(), 2);
}

TEST_F(JoystickThreadTest, LosingAJoystickAtRestOnlyTellsOfIt) {
    Start();
    // The device has to answer at least once before it stops, or it would count as never having
    // answered and no loss would be told.
    Settle();
    device.StopAnswering();
    Settle();
    EXPECT_TRUE(Posted().empty());
    EXPECT_EQ(LostNotices(), 1);
}

TEST_F(JoystickThreadTest, AJoystickThatNeverAnsweredIsNotReportedLost) {
    // Set before Start, so that no read ever succeeds.
    device.StopAnswering();
    Start();
    Settle();
    EXPECT_TRUE(Posted().empty());
    EXPECT_EQ(LostNotices(), 0);
}

// An unplugged device centres the state and says so at once; plugged in
// again, it is found and followed as before. The view follows it.
TEST_F(JoystickThreadTest, AJoystickPluggedBackInIsFollowedAgain) {
    WatchView();
    Start();
    device.Set(Reading(30, 0, 0, 0));
    ASSERT_TRUE(test::WaitUntil([&] { return Posted().size() == 1; }));
    const JoystickInfo fake{test::FakeJoystickControl::kId, test::FakeJoystickControl::kName};
    // The view arrives by a callback of its own, so seeing the post does not mean the view is
    // there yet.
    ASSERT_TRUE(test::WaitUntil([&] { return LastView().state.axes[0] == 30; }));
    EXPECT_EQ(LastView().device, fake);
    EXPECT_EQ(LastView().devices, std::vector<JoystickInfo>{fake});
    EXPECT_EQ(LastView().reading.x, 30);

    device.Plug(false);
    ASSERT_TRUE(test::WaitUntil([&] { return LostNotices() == 1; }));
    // Checked without waiting, which relies on the centred state being posted before the loss
    // notice.
    ASSERT_EQ(Posted().size(), 2u);
    EXPECT_EQ(Posted()[1], JoystickState{});
    ASSERT_TRUE(test::WaitUntil([&] { return LastView().devices.empty(); }));
    EXPECT_TRUE(LastView().device.id.empty());

    device.Plug(true);
    ASSERT_TRUE(test::WaitUntil([&] { return Posted().size() == 3; }));
    // The fake kept its reading of 30 while unplugged. It is posted again because the last state
    // posted was the centred one.
    EXPECT_EQ(Posted()[2], (JoystickState{{30, 0, 0, 0}, 0}));
    EXPECT_EQ(LostNotices(), 1);
}

// No other device stands in for the chosen one while it is not connected:
// the one connected is listed but not read until it is chosen.
TEST_F(JoystickThreadTest, AChosenDeviceThatIsNotConnectedIsNotStoodInFor) {
    WatchView();
    thread.Choose("another device");
    device.Set(Reading(30, 0, 0, 0));
    Start();
    // Waits on the view rather than with Settle, which counts reads: a device that is not chosen
    // is not read, so that wait would run out.
    ASSERT_TRUE(test::WaitUntil([&] { return LastView().devices.size() == 1; }));
    EXPECT_TRUE(LastView().device.id.empty());
    EXPECT_TRUE(Posted().empty());

    thread.Choose(test::FakeJoystickControl::kId);
    ASSERT_TRUE(test::WaitUntil([&] { return Posted().size() == 1; }));
    EXPECT_EQ(Posted()[0], (JoystickState{{30, 0, 0, 0}, 0}));
}

// A device's settings come with it when it is opened, and change from the
// next reading on; another device's settings change nothing.
TEST_F(JoystickThreadTest, SettingsApplyToTheirDevice) {
    JoystickSettings inverted = DefaultJoystickSettings(false);
    inverted.shapes[0].invert = true;
    thread.LoadSettingsWith([&](const JoystickInfo& info, bool hasSlider) {
        EXPECT_EQ(info.id, test::FakeJoystickControl::kId);
        EXPECT_FALSE(hasSlider);
        return inverted;
    });
    device.Set(Reading(50, 0, 0, 0));
    Start();
    ASSERT_TRUE(test::WaitUntil([&] { return Posted().size() == 1; }));
    EXPECT_EQ(Posted()[0], (JoystickState{{-50, 0, 0, 0}, 0}));

    thread.SetSettings("another device", DefaultJoystickSettings(false));
    // Had these settings been applied, the reading of 50 would have changed from -50 to 50 and
    // brought a second post.
    Settle();
    EXPECT_EQ(Posted().size(), 1u);
    thread.SetSettings(test::FakeJoystickControl::kId, DefaultJoystickSettings(false));
    // The stick has not moved: the new settings alone turn the same reading into a different
    // state, and that counts as a change.
    ASSERT_TRUE(test::WaitUntil([&] { return Posted().size() == 2; }));
    EXPECT_EQ(Posted()[1], (JoystickState{{50, 0, 0, 0}, 0}));
}

} // namespace
} // namespace zelk
