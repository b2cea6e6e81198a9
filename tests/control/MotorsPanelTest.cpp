#include "common/widgets/ObjectNames.h"
#include "common/widgets/Warning.h"
#include "control/AnsweringPeer.h"
#include "control/FakeJoystick.h"
#include "control/widgets/CMotorsControlDialog.h"
#include "support/QtPrint.h"
#include "support/WaitUntil.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace zelk {
namespace {

using Words = std::vector<std::uint16_t>;

class Panel : public CMotorsControlDialog {
public:
    explicit Panel(ControlSession& session) : CMotorsControlDialog(nullptr, session) {}

    QAbstractButton* ButtonById(int id) const {
        return findChild<QAbstractButton*>(ControlName(id));
    }
    QSlider* TrackbarById(int id) const { return findChild<QSlider*>(ControlName(id)); }
    void Click(int id) { QTest::mouseClick(ButtonById(id), Qt::LeftButton); }
};

// A shown panel of a connected session whose joystick the test moves; it
// rests at first. The rules of what each input sends are the session's
// (ControlSessionTest); these check that the panel hands the session its
// input and shows the session's state. Records go out on a command thread: a
// test checks what the peer got once Settle() has seen them all answered.
class MotorsPanelTest : public ::testing::Test {
protected:
    // Warnings are collected instead of shown, so that a refused record does
    // not stop the test in a modal box.
    void SetUp() override {
        SetWarningSink([this](QWidget* owner, const QString& caption, const QString& text) {
            EXPECT_EQ(owner, &panel);
            EXPECT_EQ(caption, QStringLiteral("ZELK Client"));
            warnings << text;
        });
        session.SetConnection(&commands);
        panel.show();
    }
    void TearDown() override { SetWarningSink(nullptr); }

    // Waits until everything sent so far has been answered and its result
    // handled: commands keep their order, so one posted behind them comes
    // back last.
    void Settle() {
        bool back = false;
        commands.Post(std::make_unique<DeviceCommand>(CommandCode::PowerOff), &panel,
                      [&](int) { back = true; });
        ASSERT_TRUE(test::WaitUntil([&] { return back; }));
    }

    // Sets the joystick's reading and waits until the panel has forwarded it.
    void Drive(const JoystickReading& reading) {
        const std::size_t before = peer.Requests().size();
        joystick.Set(reading);
        ASSERT_TRUE(test::WaitUntil([&] { return peer.Requests().size() > before; }));
    }

    test::AnsweringPeer peer;
    CommandThread commands{peer.Connect()};
    test::FakeJoystickControl joystick;
    ControlSession session{joystick.Opener()};
    Panel panel{session};
    QStringList warnings;
};

TEST_F(MotorsPanelTest, TrackbarSendsOnceWhenTheDragEnds) {
    enum Edge { Left, Top, Right, Bottom };
    struct Case {
        int trackbar;
        std::size_t axis;
        Edge edge;
        bool back; // dragged back to the middle before the release
        int expected;
    };
    const Case cases[] = {
        {1013, 0, Right, false, 127},
        // Vertical trackbars have their minimum at the top.
        {1014, 1, Top, false, -127},
        {1015, 2, Left, false, -127},
        {1016, 3, Bottom, false, 127},
        // Back at the start: the release still sends, once.
        {1013, 0, Right, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trackbar);
        QSlider* trackbar = panel.TrackbarById(c.trackbar);
        trackbar->setValue(0); // the thumb sits in the middle, where the drag starts
        const std::size_t before = peer.Requests().size();
        const QRect area = trackbar->rect();
        const QPoint edge[] = {{area.left(), area.center().y()},
                               {area.center().x(), area.top()},
                               {area.right(), area.center().y()},
                               {area.center().x(), area.bottom()}};
        const QPoint end = c.back ? area.center() : edge[c.edge];
        QTest::mousePress(trackbar, Qt::LeftButton, {}, area.center());
        QTest::mouseMove(trackbar, edge[c.edge]);
        QTest::mouseMove(trackbar, end);
        Settle();
        EXPECT_EQ(peer.Requests().size(), before) << "nothing goes out while dragging";
        QTest::mouseRelease(trackbar, Qt::LeftButton, {}, end);
        Settle();
        const auto records = peer.Records();
        ASSERT_EQ(records.size(), before + 1);
        EXPECT_EQ(int{records.back().axes[c.axis]}, trackbar->value());
        // Back at the start pixel, the value may be a neighbour of the start:
        // a pixel of the track stands for two values.
        EXPECT_NEAR(trackbar->value(), c.expected, c.back ? 1 : 0);
    }
}

TEST_F(MotorsPanelTest, EachKeyboardStepSendsOneRecord) {
    struct Case {
        int trackbar;
        std::size_t axis;
        Qt::Key key;
        int step;
    };
    for (const Case& c : {Case{1013, 0, Qt::Key_Right, 1}, Case{1014, 1, Qt::Key_Up, -1}}) {
        QSlider* trackbar = panel.TrackbarById(c.trackbar);
        trackbar->setFocus();
        const std::size_t before = peer.Records().size();
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(trackbar, c.key);
            Settle(); // at an operator's pace: no step waits behind another
        }
        const auto records = peer.Records();
        ASSERT_EQ(records.size(), before + 4);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(int{records[before + i].axes[c.axis]}, c.step * (i + 1));
    }
}

// A key held down steps the trackbar with each repeat, and sends once, at
// the release.
TEST_F(MotorsPanelTest, AHeldKeySendsOneRecordWhenReleased) {
    QSlider* trackbar = panel.TrackbarById(1013);
    trackbar->setFocus();
    QTest::keyPress(trackbar, Qt::Key_Right);
    for (int repeat = 0; repeat < 3; ++repeat) {
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Right, Qt::NoModifier, {}, true);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, {}, true);
        QCoreApplication::sendEvent(trackbar, &release);
        QCoreApplication::sendEvent(trackbar, &press);
    }
    Settle();
    EXPECT_TRUE(peer.Records().empty()) << "nothing goes out while the key is held";
    QTest::keyRelease(trackbar, Qt::Key_Right);
    Settle();
    const auto records = peer.Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].axes[0], 4);
}

TEST_F(MotorsPanelTest, GoTogglesTheGoByte) {
    panel.Click(CMotorsControlDialog::kGoButton);
    EXPECT_TRUE(panel.ButtonById(CMotorsControlDialog::kGoButton)->isChecked());
    Settle();
    panel.Click(CMotorsControlDialog::kGoButton);
    Settle();
    EXPECT_FALSE(panel.ButtonById(CMotorsControlDialog::kGoButton)->isChecked());
    const auto records = peer.Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].go, 0);
    EXPECT_EQ(records[1].go, 1);
    EXPECT_EQ(records[1].buttons, 0);
}

// Every bit button sends a press and a release of its own bit, low byte
// first on the wire; latched buttons keep the look the click gave them.
TEST_F(MotorsPanelTest, BitButtonsSendPressAndRelease) {
    const bool latched[16] = {false, true, true,  true, false, false, false, false,
                              false, true, false, true, false, false, false, false};
    for (int bit = 0; bit < 16; ++bit) {
        SCOPED_TRACE(bit);
        const int id = CMotorsControlDialog::kFirstBitButton + bit;
        const std::size_t before = peer.Requests().size();
        panel.Click(id);
        Settle();
        const auto requests = peer.Requests();
        ASSERT_EQ(requests.size(), before + 2);
        const std::uint16_t mask = static_cast<std::uint16_t>(1u << bit);
        const test::AnsweringPeer::Request press{5,
                                                 0,
                                                 0,
                                                 0,
                                                 0,
                                                 static_cast<std::uint8_t>(mask & 0xFF),
                                                 static_cast<std::uint8_t>(mask >> 8),
                                                 1};
        const test::AnsweringPeer::Request release{5, 0, 0, 0, 0, 0, 0, 1};
        EXPECT_EQ(requests[before], press);
        EXPECT_EQ(requests[before + 1], release);
        EXPECT_EQ(panel.ButtonById(id)->isChecked(), latched[bit]);
    }
    const test::AnsweringPeer::Request up{5, 0, 0, 0, 0, 0x00, 0x10, 1};
    EXPECT_EQ(peer.Requests()[2 * 12], up);
}

TEST_F(MotorsPanelTest, LightButtonsSendTheirThreeRecordChords) {
    panel.Click(CMotorsControlDialog::kLightButton);
    panel.Click(CMotorsControlDialog::kLightPlusButton);
    Settle();
    EXPECT_EQ(peer.ButtonWords(), (Words{0x0002, 0x00A2, 0x0000, 0x0002, 0x0022, 0x0000}));
    EXPECT_FALSE(panel.ButtonById(CMotorsControlDialog::kLightButton)->isChecked());
    EXPECT_TRUE(warnings.isEmpty());
}

TEST_F(MotorsPanelTest, EnterClicksNothing) {
    QAbstractButton* screen = panel.ButtonById(1017);
    screen->setFocus();
    QTest::keyClick(screen, Qt::Key_Return);
    QTest::keyClick(screen, Qt::Key_Enter);
    Settle();
    EXPECT_TRUE(peer.Requests().empty());
    EXPECT_TRUE(panel.isVisible());
}

// Records that fail while a warning is open (its own event loop runs them)
// open no second one; once it is closed, the next failure warns again.
TEST_F(MotorsPanelTest, OneWarningAtATime) {
    int open = 0;
    int deepest = 0;
    SetWarningSink([&](QWidget*, const QString&, const QString& text) {
        warnings << text;
        deepest = std::max(deepest, ++open);
        if (warnings.size() == 1) {
            panel.Click(CMotorsControlDialog::kLightButton); // three more records fail
            Settle();
        }
        --open;
    });
    peer.AnswerWith(1);
    session.SendControlRecord();
    Settle();
    EXPECT_EQ(peer.Requests().size(), 4u);
    EXPECT_EQ(warnings, QStringList{QStringLiteral("Control command error.")});
    EXPECT_EQ(deepest, 1);

    session.SendControlRecord();
    Settle();
    EXPECT_EQ(warnings.size(), 2);
}

TEST_F(MotorsPanelTest, StatesMoveTheTrackbarsAndAreForwarded) {
    JoystickReading reading;
    reading.x = -50;
    reading.y = 20;
    reading.z = 127;
    reading.rz = -127;
    Drive(reading);
    const auto records = peer.Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].axes, (std::array<std::int8_t, 4>{-50, 20, 127, -127}));
    EXPECT_EQ(records[0].go, 1);
    const int trackbarOfAxis[] = {1013, 1014, 1015, 1016};
    for (std::size_t axis = 0; axis < 4; ++axis)
        EXPECT_EQ(panel.TrackbarById(trackbarOfAxis[axis])->value(), records[0].axes[axis]);
}

// The looks are the session's: a latched button toggles when the joystick
// lets go of it, any other shows what the joystick holds.
TEST_F(MotorsPanelTest, ButtonsShowTheSessionsLooks) {
    JoystickReading reading;
    QAbstractButton* slow = panel.ButtonById(1028);
    QAbstractButton* cameraPlus = panel.ButtonById(1021);

    reading.buttons[11] = true; // button 12: "Slow"
    reading.buttons[4] = true;  // button 5: "Camera +"
    Drive(reading);
    EXPECT_FALSE(slow->isChecked());
    EXPECT_TRUE(cameraPlus->isChecked());

    reading.buttons[4] = false;
    reading.buttons[11] = false;
    Drive(reading);
    EXPECT_TRUE(slow->isChecked());
    EXPECT_FALSE(cameraPlus->isChecked());
}

// A trackbar the operator is dragging stays under the mouse while the
// joystick moves another axis; the end of the drag sends both.
TEST_F(MotorsPanelTest, ADraggedTrackbarStaysWhileTheJoystickMovesAnotherAxis) {
    QSlider* trackbar = panel.TrackbarById(1013);
    const QRect area = trackbar->rect();
    const QPoint edge(area.right(), area.center().y());
    QTest::mousePress(trackbar, Qt::LeftButton, {}, area.center());
    QTest::mouseMove(trackbar, edge);
    const int dragged = trackbar->value();
    ASSERT_GT(dragged, 0);

    JoystickReading reading;
    reading.y = 30;
    Drive(reading);
    EXPECT_EQ(trackbar->value(), dragged);
    EXPECT_EQ(panel.TrackbarById(1014)->value(), 30);

    QTest::mouseRelease(trackbar, Qt::LeftButton, {}, edge);
    Settle();
    EXPECT_EQ(peer.Records().back().axes,
              (std::array<std::int8_t, 4>{static_cast<std::int8_t>(dragged), 30, 0, 0}));
}

// The controls are enabled exactly while the session holds a connection,
// in a panel made before it let go or after; a disabled panel sends nothing.
TEST_F(MotorsPanelTest, EnabledExactlyWhileConnected) {
    const auto expectEnabled = [](const Panel& shown, bool enabled) {
        const auto buttons = shown.findChildren<QAbstractButton*>();
        const auto trackbars = shown.findChildren<QSlider*>();
        EXPECT_EQ(buttons.size(), 19);
        EXPECT_EQ(trackbars.size(), 4);
        for (const QAbstractButton* button : buttons)
            EXPECT_EQ(button->isEnabled(), enabled) << button->objectName().toStdString();
        for (const QSlider* trackbar : trackbars)
            EXPECT_EQ(trackbar->isEnabled(), enabled) << trackbar->objectName().toStdString();
    };
    expectEnabled(panel, true);
    session.SetConnection(nullptr);
    expectEnabled(panel, false);
    Panel later(session);
    expectEnabled(later, false);
    panel.Click(1017);
    later.Click(1017);
    Settle();
    EXPECT_TRUE(peer.Requests().empty());

    session.SetConnection(&commands);
    expectEnabled(panel, true);
    expectEnabled(later, true);
    Panel connected(session);
    expectEnabled(connected, true);
}

} // namespace
} // namespace zelk
