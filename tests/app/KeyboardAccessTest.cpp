// What an operator without a mouse, or with a screen reader, finds in every
// window: each control can be named, the choices and the replay's controls
// can be reached by keys.
#include "account/widgets/CAboutDialog.h"
#include "account/widgets/CChangePasswordDialog.h"
#include "app/MainFrame.h"
#include "common/widgets/ObjectNames.h"
#include "control/widgets/CJoystickDialog.h"
#include "control/widgets/CMotorsControlDialog.h"
#include "link/ConnectSession.h"
#include "link/widgets/CConnectDialog.h"
#include "recording/DiveRecording.h"
#include "recording/widgets/RecordingOptionsDialog.h"
#include "replay/ReplaySession.h"
#include "replay/widgets/ReplayBar.h"
#include "sensors/widgets/CSensorsDialog.h"
#include "support/TempConfig.h"
#include "support/WaitUntil.h"
#include "video/widgets/CCameraControlDialog.h"
#include "video/widgets/CFiltersControlDialog.h"
#include "video/widgets/CVideoWindow.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <gtest/gtest.h>

namespace zelk {
namespace {

using test::WaitUntil;

// A control the operator works or reads by keys: one Tab reaches, or one
// of the kinds that take input.
bool IsInteractive(const QWidget* widget) {
    return (widget->focusPolicy() & Qt::TabFocus) != 0 ||
           qobject_cast<const QAbstractButton*>(widget) ||
           qobject_cast<const QAbstractSlider*>(widget) ||
           qobject_cast<const QAbstractSpinBox*>(widget) ||
           qobject_cast<const QComboBox*>(widget) || qobject_cast<const QLineEdit*>(widget) ||
           qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QTextEdit*>(widget);
}

// What a screen reader says for the widget: its accessible name, which is
// its own text, its accessible name or the label it is the buddy of.
QString SpokenName(QWidget* widget) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible == nullptr ? QString() : accessible->text(QAccessible::Name);
}

// The interactive controls of window without a name to speak.
QStringList Unnamed(QWidget* window) {
    QStringList unnamed;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        // Qt's own parts (a scroll area's bars, the hidden extension buttons
        // of the menu and tool bars) are spoken with what holds them.
        const QWidget* parent = widget->parentWidget();
        if (widget->objectName().startsWith(QLatin1String("qt_")) ||
            (parent != nullptr && parent->objectName().startsWith(QLatin1String("qt_"))))
            continue;
        if (IsInteractive(widget) && SpokenName(widget).trimmed().isEmpty())
            unnamed << QStringLiteral("%1 %2").arg(
                QString::fromLatin1(widget->metaObject()->className()), widget->objectName());
    }
    return unnamed;
}

TEST(KeyboardAccess, EveryControlOfEveryWindowHasAName) {
    MainFrame frame;
    ConnectSession connecting;
    CConnectDialog connectDialog(&frame, connecting);
    CChangePasswordDialog changePassword(&frame, nullptr);
    CAboutDialog about(&frame);
    RecordingOptionsDialog recordingOptions(frame.Recording(), &frame);
    const std::vector<std::pair<const char*, QWidget*>> windows{
        {"main window", &frame},
        {"camera panel", frame.CameraPanel()},
        {"sensors", frame.SensorsWindow()},
        {"motors panel", frame.MotorsPanel()},
        {"joystick", frame.JoystickWindow()},
        {"filters panel", frame.FiltersPanel()},
        {"connect", &connectDialog},
        {"change password", &changePassword},
        {"about", &about},
        {"recording options", &recordingOptions},
    };
    for (const auto& [name, window] : windows) {
        ASSERT_NE(window, nullptr) << name;
        const QStringList unnamed = Unnamed(window);
        EXPECT_TRUE(unnamed.isEmpty())
            << name << ": " << unnamed.join(QStringLiteral(", ")).toStdString();
    }
}

// The two radio groups are no tab stops: the arrow keys reach them from the
// entries and choose within them, as a click would.
TEST(KeyboardAccess, TheConnectDialogsChoicesByArrowKeys) {
    test::TempConfig config;
    ConnectSession connecting;
    CConnectDialog dialog(nullptr, connecting);
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    const auto control = [&](int id) { return dialog.findChild<QWidget*>(ControlName(id)); };
    const auto radio = [&](int id) { return dialog.findChild<QRadioButton*>(ControlName(id)); };
    const auto press = [&](Qt::Key key) { QTest::keyClick(QApplication::focusWidget(), key); };
    const auto focused = [&] { return QApplication::focusWidget(); };

    // Tab never lands on a radio button.
    control(1001)->setFocus();
    for (int i = 0; i < 10; ++i) {
        press(Qt::Key_Tab);
        EXPECT_EQ(qobject_cast<QRadioButton*>(focused()), nullptr) << i;
    }

    radio(1040)->click(); // "Remote": the IP entry is the one in use
    radio(1038)->click(); // "Digital Helm"
    control(1004)->setFocus();
    press(Qt::Key_Up);
    EXPECT_EQ(focused(), radio(1040));
    press(Qt::Key_Left); // "Local", chosen: the machine ID is asked for now
    EXPECT_EQ(focused(), radio(1039));
    EXPECT_TRUE(radio(1039)->isChecked());
    EXPECT_TRUE(control(1000)->isEnabled());
    EXPECT_FALSE(control(1004)->isEnabled());
    press(Qt::Key_Up);
    EXPECT_EQ(focused(), radio(1038));
    press(Qt::Key_Right); // "Digital ZELK"
    EXPECT_EQ(focused(), radio(1037));
    EXPECT_TRUE(radio(1037)->isChecked());
    EXPECT_TRUE(dialog.DeviceKindZelk());
    press(Qt::Key_Down);
    EXPECT_EQ(focused(), radio(1039));
    press(Qt::Key_Down); // back to the entry in use
    EXPECT_EQ(focused(), control(1000));
}

class ReplayKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dive.Record(40));
        frame.show();
        frame.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
        frame.OpenRecording(dive.Path());
        ASSERT_TRUE(WaitUntil([&] { return frame.Replaying().Now().has_value(); }));
        ASSERT_TRUE(WaitUntil([&] { return frame.VideoWindow()->hasFocus(); }));
    }
    const ReplayPosition& Position() { return frame.Replaying().Now()->position; }
    static void Press(int key) {
        QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key));
    }

    test::TempConfig config;
    test::DiveRecording dive;
    MainFrame frame;
};

// Tab reaches the play button, the position and the speed from the picture;
// Space plays and pauses wherever the focus is in the main window; + and -
// (and the arrow keys on the speed) change the speed.
TEST_F(ReplayKeysTest, TabReachesTheBarAndKeysPlayPauseAndChangeTheSpeed) {
    ReplayBar* bar = frame.ReplayPositionBar();
    const std::vector<QWidget*> chain{bar->PlayPause(), bar->Position(), bar->Speed()};
    for (QWidget* next : chain) {
        Press(Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next);
    }
    for (QWidget* at : {static_cast<QWidget*>(frame.VideoWindow()), chain[0], chain[1], chain[2]}) {
        at->setFocus();
        const bool paused = Position().paused;
        Press(Qt::Key_Space);
        EXPECT_TRUE(WaitUntil([&] { return Position().paused != paused; }))
            << at->metaObject()->className();
    }
    frame.VideoWindow()->setFocus();
    ASSERT_EQ(Position().speed, (ReplaySpeed{1, 1}));
    Press(Qt::Key_Plus);
    EXPECT_TRUE(WaitUntil([&] { return Position().speed == ReplaySpeed{2, 1}; }));
    for (int i = 0; i < 4; ++i)
        Press(Qt::Key_Minus);
    EXPECT_TRUE(WaitUntil([&] { return Position().speed == ReplaySpeed{1, 4}; }));
    bar->Speed()->setFocus();
    Press(Qt::Key_Down);
    EXPECT_TRUE(WaitUntil([&] { return Position().speed == ReplaySpeed{1, 2}; }));
}

} // namespace
} // namespace zelk
