// Ctrl+Tab and Ctrl+Shift+Tab hand the keyboard to a control of the next
// window, where the keys that follow really arrive.
#include "app/MainFrame.h"
#include "common/widgets/ObjectNames.h"
#include "support/TempConfig.h"
#include "support/WaitUntil.h"
#include "video/widgets/CFiltersControlDialog.h"
#include "video/widgets/CVideoWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

namespace zelk {
namespace {

using test::WaitUntil;

// Types a key where the window system would deliver it: to the focus widget
// of the active window.
void Type(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr) << "no widget has the keyboard focus";
    QTest::keyClick(target, key, modifiers);
}

// Ctrl+Tab as typed, then waits until the window it chose is active.
void Cycle(Qt::Key tab, Qt::KeyboardModifiers modifiers, QWidget* expectedWindow) {
    Type(tab, modifiers);
    ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == expectedWindow; }));
}

TEST(FocusCyclerTest, TheKeysThatFollowReachAControlOfTheNextWindow) {
    test::TempConfig config;
    MainFrame frame;
    frame.show();
    frame.activateWindow();
    ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == frame.VideoWindow(); }));
    CFiltersControlDialog* panel = frame.FiltersPanel();
    panel->show();
    auto* lighting = panel->findChild<QCheckBox*>(ControlName(1047));
    auto* slider = panel->findChild<QSlider*>(ControlName(1057));

    // Never focused before: the panel's first control takes the keys.
    Cycle(Qt::Key_Tab, Qt::ControlModifier, panel);
    EXPECT_EQ(QApplication::focusWidget(), lighting);

    // Ctrl+Shift+Tab arrives as Backtab and walks on like Ctrl+Tab.
    slider->setFocus();
    Cycle(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, &frame);
    EXPECT_EQ(QApplication::focusWidget(), frame.VideoWindow());

    // Back in the panel, the control last used there has the keys again.
    Cycle(Qt::Key_Tab, Qt::ControlModifier, panel);
    ASSERT_EQ(QApplication::focusWidget(), slider);
    const int before = slider->value();
    Type(Qt::Key_Right);
    EXPECT_EQ(slider->value(), before + slider->singleStep());
}

} // namespace
} // namespace zelk
