#include "control/ControlSession.h"
#include "control/AnsweringPeer.h"
#include "control/FakeJoystick.h"
#include "support/QtPrint.h"
#include "support/WaitUntil.h"

#include <QSignalSpy>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace zelk {

using Queueing = CommandThread::Queueing;
using Axes = std::array<std::int8_t, 4>;

// One record as the session handed it to the command thread.
struct Posted {
    ControlRecord record;
    Queueing queueing;

    friend bool operator==(const Posted&, const Posted&) = default;
};

void PrintTo(const Posted& posted, std::ostream* out) {
    const ControlRecord& r = posted.record;
    char text[64];
    std::snprintf(text, sizeof text, "{axes %d %d %d %d, buttons %04X, go %d, %s}", r.axes[0],
                  r.axes[1], r.axes[2], r.axes[3], r.buttons, r.go,
                  posted.queueing == Queueing::InTurn ? "InTurn" : "LatestState");
    *out << text;
}

namespace {

// A record of the operator's input, which must reach the server in turn.
Posted Sent(std::uint16_t buttons, Axes axes = {}, std::uint8_t go = 1) {
    return {{axes, buttons, go}, Queueing::InTurn};
}

// A joystick reading, which a newer one may replace while the server is slow.
Posted State(std::uint16_t buttons, Axes axes = {}, std::uint8_t go = 1) {
    return {{axes, buttons, go}, Queueing::LatestState};
}

// One thing the operator or the joystick does.
struct Step {
    enum Kind { Click, Light, LightPlus, Go, EndTrack, Stick, Lost } kind;
    int index = 0; // the bit of Click, the axis of EndTrack
    int value = 0; // EndTrack's value
    // What the joystick asks, for Stick.
    std::uint16_t buttons = 0;
    std::array<int, 4> axes{};
};

Step Click(int bit) {
    return {Step::Click, bit};
}
Step EndTrack(int axis, int value) {
    return {Step::EndTrack, axis, value};
}
Step Stick(std::uint16_t buttons, std::array<int, 4> axes = {}) {
    return {Step::Stick, 0, 0, buttons, axes};
}

// The reading of a joystick without a slider that asks what stick does; the
// hat is left centred.
JoystickReading ReadingFor(const Step& stick) {
    JoystickReading reading;
    reading.x = stick.axes[0];
    reading.y = stick.axes[1];
    reading.z = stick.axes[2];
    reading.rz = stick.axes[3];
    for (std::size_t button = 0; button < 12; ++button)
        reading.buttons[button] = (stick.buttons >> button) & 1u;
    return reading;
}

// A connected session on a command thread to a peer that answers every
// record, driven by a joystick that rests at first. Every record the session
// posts is kept with its queueing.
class ControlSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        session.ObservePosts([this](const ControlRecord& record, Queueing queueing) {
            posted.push_back({record, queueing});
        });
        session.SetConnection(&commands);
    }

    void Do(const Step& step) {
        switch (step.kind) {
        case Step::Click:
            session.ClickBitButton(step.index);
            break;
        case Step::Light:
            session.ClickLight();
            break;
        case Step::LightPlus:
            session.ClickLightPlus();
            break;
        case Step::Go:
            session.ClickGo();
            break;
        case Step::EndTrack:
            session.EndTrack(static_cast<std::size_t>(step.index), step.value);
            break;
        case Step::Stick: {
            const std::size_t before = posted.size();
            joystick.Set(ReadingFor(step));
            ASSERT_TRUE(test::WaitUntil([&] { return posted.size() > before; }));
            break;
        }
        case Step::Lost:
            joystick.StopAnswering();
            ASSERT_TRUE(test::WaitUntil([&] { return lost.size() == 1; }));
            break;
        }
    }

    // Waits until everything sent so far has been answered and its result
    // handled: commands keep their order, so one posted behind them comes
    // back last.
    void Settle() {
        bool back = false;
        commands.Post(std::make_unique<DeviceCommand>(CommandCode::PowerOff), &session,
                      [&](int) { back = true; });
        ASSERT_TRUE(test::WaitUntil([&] { return back; }));
    }

    test::AnsweringPeer peer;
    CommandThread commands{peer.Connect()};
    test::FakeJoystickControl joystick;
    ControlSession session{joystick.Opener()};
    QSignalSpy lost{&session, &ControlSession::JoystickLost};
    QSignalSpy failed{&session, &ControlSession::ControlFailed};
    std::vector<Posted> posted;
};

struct PolicyCase {
    const char* name;
    std::vector<Step> steps;
    std::vector<Posted> sent; // in order, with its queueing
    std::uint16_t looks;      // of the bit buttons, at the end
};

void PrintTo(const PolicyCase& c, std::ostream* out) {
    *out << c.name;
}

class ControlPolicy : public ControlSessionTest,
                      public ::testing::WithParamInterface<PolicyCase> {};

// What each input sends, and the looks it leaves.
TEST_P(ControlPolicy, SendsItsWordsAndLeavesItsLooks) {
    const PolicyCase& c = GetParam();
    for (const Step& step : c.steps)
        ASSERT_NO_FATAL_FAILURE(Do(step));
    EXPECT_EQ(posted, c.sent);
    EXPECT_EQ(session.ButtonLooks(), c.looks);
    EXPECT_EQ(session.Record(), c.sent.back().record);
    // However a slow server thinned them out, it ends with the session's state.
    Settle();
    const auto records = peer.Records();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back(), session.Record());
    EXPECT_EQ(failed.size(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Control, ControlPolicy,
    ::testing::Values(
        PolicyCase{"PlainButton", {Click(0)}, {Sent(0x0001), Sent(0)}, 0},
        PolicyCase{"LatchedButton", {Click(1)}, {Sent(0x0002), Sent(0)}, 0x0002},
        PolicyCase{"SlowClickedTwice",
                   {Click(11), Click(11)},
                   {Sent(0x0800), Sent(0), Sent(0x0800), Sent(0)},
                   0},
        PolicyCase{"Light", {{Step::Light}}, {Sent(0x0002), Sent(0x00A2), Sent(0)}, 0},
        PolicyCase{"LightPlus", {{Step::LightPlus}}, {Sent(0x0002), Sent(0x0022), Sent(0)}, 0},
        PolicyCase{"GoTwice", {{Step::Go}, {Step::Go}}, {Sent(0, {}, 0), Sent(0)}, 0},
        PolicyCase{"Trackbar", {EndTrack(3, -127)}, {Sent(0, {0, 0, 0, -127})}, 0},
        PolicyCase{
            "JoystickAxes", {Stick(0, {-50, 20, 127, -127})}, {State(0, {-50, 20, 127, -127})}, 0},
        // A plain button looks as the joystick holds it; a latched one keeps
        // its look until the joystick lets go, and then toggles it.
        PolicyCase{"JoystickHoldsSlowAndCameraPlus", {Stick(0x0810)}, {State(0x0810)}, 0x0010},
        PolicyCase{"JoystickLetsGoOfSlowAndCameraPlus",
                   {Stick(0x0810), Stick(0)},
                   {State(0x0810), State(0)},
                   0x0800},
        PolicyCase{"JoystickPressesSlowTwice",
                   {Stick(0x0800), Stick(0), Stick(0x0800), Stick(0)},
                   {State(0x0800), State(0), State(0x0800), State(0)},
                   0},
        PolicyCase{"SlowClickedThenPressedByTheJoystick",
                   {Click(11), Stick(0x0800), Stick(0)},
                   {Sent(0x0800), Sent(0), State(0x0800), State(0)},
                   0},
        // A click presses in the state the joystick holds, and springs back.
        PolicyCase{"ScreenClickedWhileTheJoystickHoldsIt",
                   {Stick(0x0001), Click(0)},
                   {State(0x0001), Sent(0x0001), Sent(0x0001)},
                   0},
        PolicyCase{"LockDrivesClickedWhileTheJoystickHoldsCameraPlus",
                   {Stick(0x0010), Click(1)},
                   {State(0x0010), Sent(0x0012), Sent(0x0010)},
                   0x0012},
        PolicyCase{"JoystickDrivesAStoppedVehicle",
                   {{Step::Go}, Stick(0, {10, 0, 0, 0})},
                   {Sent(0, {}, 0), State(0, {10, 0, 0, 0}, 0)},
                   0},
        // A lost joystick lets go of everything it held.
        PolicyCase{"LostJoystick",
                   {Stick(0x0002, {0, -90, 0, 0}), {Step::Lost}},
                   {State(0x0002, {0, -90, 0, 0}), State(0)},
                   0x0002}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ControlSessionTest, NothingIsFollowedOrSentWhileDisconnected) {
    QSignalSpy connection(&session, &ControlSession::ConnectionChanged);
    QSignalSpy changed(&session, &ControlSession::StateChanged);
    QSignalSpy answering(&session, &ControlSession::JoystickAnswering);
    session.SetConnection(nullptr);
    ASSERT_EQ(connection.size(), 1);
    EXPECT_FALSE(connection.at(0).at(0).toBool());
    EXPECT_FALSE(session.IsConnected());

    for (const Step& step : {Click(1), Step{Step::Light}, Step{Step::Go}, EndTrack(0, 50)})
        Do(step);
    session.SendControlRecord();
    // A reading still counts as the joystick answering.
    joystick.Set(ReadingFor(Stick(0x0010, {100, 0, 0, 0})));
    ASSERT_TRUE(test::WaitUntil([&] { return answering.size() == 1; }));
    EXPECT_TRUE(posted.empty());
    EXPECT_EQ(session.Record(), ControlRecord{});
    EXPECT_EQ(session.ButtonLooks(), 0);
    EXPECT_EQ(changed.size(), 0);
    Settle();
    EXPECT_TRUE(peer.Requests().empty());

    // Back on line, the stream holds just the next record, with nothing of
    // the dropped state in it.
    session.SetConnection(&commands);
    EXPECT_TRUE(connection.at(1).at(0).toBool());
    session.SendControlRecord();
    Settle();
    EXPECT_EQ(peer.Records(), std::vector<ControlRecord>{ControlRecord{}});
}

// Every failed record is told of, whatever failed: a refusal, an error
// result, the link.
TEST_F(ControlSessionTest, RefusedOrFailedRecordsAreToldOf) {
    peer.AnswerWith(1);
    session.SendControlRecord();
    Settle();
    EXPECT_EQ(failed.size(), 1);
    peer.AnswerWith(-1);
    session.ClickLight();
    Settle();
    EXPECT_EQ(failed.size(), 4);
    EXPECT_EQ(peer.ButtonWords(), (std::vector<std::uint16_t>{0x0000, 0x0002, 0x00A2, 0x0000}));

    peer.Hangup();
    session.ClickBitButton(0);
    Settle();
    EXPECT_EQ(failed.size(), 6);
    EXPECT_TRUE(session.IsConnected()) << "the connection stays its owner's business";
}

// A record that fails once the session has let go of the connection belongs
// to a link being closed: the disconnection speaks for it.
TEST_F(ControlSessionTest, AFailureAfterTheDisconnectionSaysNothing) {
    peer.HoldAnswers();
    session.SendControlRecord();
    ASSERT_TRUE(test::WaitUntil([&] { return peer.Requests().size() == 1; }));
    session.SetConnection(nullptr);
    peer.AnswerWith(1);
    peer.ReleaseAnswers();
    Settle();
    EXPECT_EQ(failed.size(), 0);
}

// A server that keeps a record waiting holds up nothing but the records
// behind it: the window thread's own events go on.
TEST_F(ControlSessionTest, TheWindowGoesOnWhileARecordWaitsForItsAnswer) {
    peer.HoldAnswers();
    session.ClickGo();
    bool ran = false;
    QTimer::singleShot(0, &session, [&] { ran = true; });
    ASSERT_TRUE(test::WaitUntil([&] { return ran && peer.Requests().size() == 1; }));
    peer.ReleaseAnswers();
    Settle();
    EXPECT_EQ(failed.size(), 0);
}

// While a record waits, every step the operator takes still goes out, in
// order: a click's press and release, each GO, each trackbar step. Only the
// joystick's readings are thinned to the latest.
TEST_F(ControlSessionTest, ASlowServerGetsEveryStepButOnlyTheLatestReading) {
    peer.HoldAnswers();
    session.EndTrack(0, 1); // on the wire
    ASSERT_TRUE(test::WaitUntil([&] { return peer.Requests().size() == 1; }));
    session.ClickBitButton(12); // "Up"
    session.ClickGo();
    session.ClickGo();
    for (int step = 2; step <= 5; ++step)
        session.EndTrack(0, step);
    for (int reading = 1; reading <= 3; ++reading)
        ASSERT_NO_FATAL_FAILURE(Do(Stick(0, {5, reading, 0, 0})));
    peer.ReleaseAnswers();
    Settle();

    auto record = [](std::int8_t axis0, std::int8_t axis1, std::uint16_t buttons, std::uint8_t go) {
        return ControlRecord{{axis0, axis1, 0, 0}, buttons, go};
    };
    EXPECT_EQ(peer.Records(),
              (std::vector<ControlRecord>{record(1, 0, 0x0000, 1), record(1, 0, 0x1000, 1),
                                          record(1, 0, 0x0000, 1), record(1, 0, 0x0000, 0),
                                          record(1, 0, 0x0000, 1), record(2, 0, 0x0000, 1),
                                          record(3, 0, 0x0000, 1), record(4, 0, 0x0000, 1),
                                          record(5, 0, 0x0000, 1), record(5, 3, 0x0000, 1)}));
    EXPECT_EQ(failed.size(), 0);
}

TEST_F(ControlSessionTest, ALostJoystickSaysSoUntilItAnswersAgain) {
    QSignalSpy answering(&session, &ControlSession::JoystickAnswering);
    ASSERT_NO_FATAL_FAILURE(Do(Stick(0, {0, 40, 0, 0})));
    ASSERT_NO_FATAL_FAILURE(Do({Step::Lost}));
    EXPECT_EQ(lost.at(0).at(0).toString(),
              QStringLiteral("Joystick lost: its axes were centred and its buttons released."));
    const qsizetype before = answering.size();
    ASSERT_NO_FATAL_FAILURE(Do(Stick(0x0001)));
    EXPECT_GT(answering.size(), before);
    EXPECT_EQ(lost.size(), 1);
}

// A function button asks once when it goes down, however long it is held,
// and again only after it was let go; a second one asks while the first is
// still held.
TEST_F(ControlSessionTest, AFunctionButtonAsksOncePerPress) {
    ASSERT_TRUE(test::WaitUntil([&] { return !session.Joystick().device.id.empty(); }));
    JoystickSettings settings = DefaultJoystickSettings(false);
    settings.eventButton = 12;
    settings.recordButton = 13;
    settings.shotButton = 14;
    session.SetJoystickSettings(settings);
    ASSERT_TRUE(joystick.WaitForReads(2)) << "the settings are in use";
    std::vector<JoystickFunction> asked;
    QObject::connect(&session, &ControlSession::JoystickFunctionPressed,
                     [&](JoystickFunction function) { asked.push_back(function); });
    const auto hold = [&](const std::vector<std::size_t>& buttons, std::size_t askedThen) {
        JoystickReading reading;
        for (const std::size_t button : buttons)
            reading.buttons[button] = true;
        joystick.Set(reading);
        ASSERT_TRUE(joystick.WaitForReads(3));
        ASSERT_TRUE(test::WaitUntil([&] { return asked.size() >= askedThen; }));
    };

    ASSERT_NO_FATAL_FAILURE(hold({13}, 1));
    ASSERT_NO_FATAL_FAILURE(hold({13, 14}, 2));
    EXPECT_EQ(asked, (std::vector{JoystickFunction::Record, JoystickFunction::Shot}));
    ASSERT_NO_FATAL_FAILURE(hold({}, 2));
    ASSERT_NO_FATAL_FAILURE(hold({12, 13}, 4));
    EXPECT_EQ(asked, (std::vector{JoystickFunction::Record, JoystickFunction::Shot,
                                  JoystickFunction::MarkEvent, JoystickFunction::Record}));
    EXPECT_EQ(posted, std::vector<Posted>{}) << "function buttons drive nothing on the vehicle";
    session.SetJoystickSettings(DefaultJoystickSettings(false));
}

// A device's settings are kept under its id and come back with it, in this
// session and the next; the chosen device is kept too.
TEST_F(ControlSessionTest, JoystickSettingsAreKeptPerDevice) {
    ASSERT_TRUE(test::WaitUntil([&] { return !session.Joystick().device.id.empty(); }));
    const std::string id = session.Joystick().device.id;
    EXPECT_EQ(session.JoystickSettingsInUse(), DefaultJoystickSettings(false));
    JoystickSettings settings = DefaultJoystickSettings(false);
    settings.shapes[1] = {20, 40, true};
    settings.recordButton = 13;
    session.SetJoystickSettings(settings);
    EXPECT_EQ(session.JoystickSettingsInUse(), settings);
    EXPECT_EQ(LoadJoystickSettings({"another", "Another"}, false), DefaultJoystickSettings(false));
    session.ChooseJoystick(id);
    EXPECT_EQ(ChosenJoystick(), id);

    ASSERT_NO_FATAL_FAILURE(Do(Stick(0, {0, 127, 0, 0})));
    EXPECT_EQ(posted.back(), State(0, {0, -127, 0, 0}));

    test::FakeJoystickControl sameStick;
    sameStick.Set(ReadingFor(Stick(0, {0, 127, 0, 0})));
    std::vector<ControlRecord> nextPosted;
    ControlSession next{sameStick.Opener()};
    next.ObservePosts([&](const ControlRecord& record, Queueing) { nextPosted.push_back(record); });
    next.SetConnection(&commands);
    ASSERT_TRUE(test::WaitUntil([&] { return !nextPosted.empty(); }));
    EXPECT_EQ(nextPosted[0].axes[1], -127) << "the next session reads the settings kept";

    session.SetJoystickSettings(DefaultJoystickSettings(false)); // reset to the defaults
    EXPECT_EQ(LoadJoystickSettings(session.Joystick().device, false),
              DefaultJoystickSettings(false));
    next.SetConnection(nullptr);
}

} // namespace
} // namespace zelk
