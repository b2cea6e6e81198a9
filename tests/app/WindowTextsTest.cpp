// Every window placed by dialog units shows the whole text of each label,
// button and group box in the font it is drawn with.
#include "app/MainFrame.h"
#include "control/widgets/CMotorsControlDialog.h"
#include "link/ConnectSession.h"
#include "link/widgets/CConnectDialog.h"
#include "sensors/widgets/CSensorsDialog.h"
#include "support/TempConfig.h"
#include "video/widgets/CCameraControlDialog.h"
#include "video/widgets/CFiltersControlDialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <gtest/gtest.h>

namespace zelk {
namespace {

// The room a control's style leaves for its text.
QRect TextRoom(QWidget* control) {
    // Each kind of control needs its own question to the style; initFrom hands over the control's
    // rectangle, state and font metrics, which the answer depends on.
    QStyle* style = control->style();
    if (auto* box = qobject_cast<QGroupBox*>(control)) {
        QStyleOptionGroupBox option;
        option.initFrom(box);
        option.text = box->title();
        option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
        option.textAlignment = box->alignment();
        // The label is as wide as its text but never leaves the box.
        return style->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box)
            .intersected(box->rect());
    }
    if (auto* label = qobject_cast<QLabel*>(control))
        return label->contentsRect();
    // Whatever is neither a group box nor a label must be a button: the cast is not checked, and
    // CutTexts passes on only these three kinds.
    auto* button = qobject_cast<QAbstractButton*>(control);
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    // A check box or radio button loses the width of its indicator, a push button that of its
    // frame, so the control's own width would be too generous.
    const QStyle::SubElement contents =
        qobject_cast<QCheckBox*>(button)      ? QStyle::SE_CheckBoxContents
        : qobject_cast<QRadioButton*>(button) ? QStyle::SE_RadioButtonContents
                                              : QStyle::SE_PushButtonContents;
    return style->subElementRect(contents, &option, button);
}

// Takes the same three kinds as TextRoom, under the same precondition.
QString Text(QWidget* control) {
    if (auto* box = qobject_cast<QGroupBox*>(control))
        return box->title();
    if (auto* label = qobject_cast<QLabel*>(control))
        return label->text();
    return qobject_cast<QAbstractButton*>(control)->text();
}

// "window: text" for every control whose text does not fit.
QStringList CutTexts(QWidget* window) {
    QStringList cut;
    // The search is recursive, so controls inside group boxes are measured too.
    for (QWidget* control : window->findChildren<QWidget*>()) {
        if (!qobject_cast<QAbstractButton*>(control) && !qobject_cast<QLabel*>(control) &&
            !qobject_cast<QGroupBox*>(control))
            continue;
        const QString text = Text(control);
        // Without this, a control with no text could be reported for its height alone.
        if (text.isEmpty())
            continue;
        const QFontMetrics metrics(control->font());
        const QRect room = TextRoom(control);
        // Text is measured as a single line. One of 120 pixels in a room of 118 is reported as
        // "(120 of 118 pixels)"; one that is only too tall is reported as well, though the widths
        // printed then look sufficient.
        if (metrics.horizontalAdvance(text) > room.width() || metrics.height() > room.height())
            cut << QStringLiteral("%1: %2 (%3 of %4 pixels)")
                       .arg(window->windowTitle(), text)
                       .arg(metrics.horizontalAdvance(text))
                       .arg(room.width());
    }
    return cut;
}

// The desktop's font at the sizes desktops commonly use.
TEST(WindowTextsTest, EveryWindowShowsItsWholeTexts) {
    test::TempConfig config;
    const QFont desktopFont = QApplication::font();
    for (int pointSize : {8, 9, 10, 11, 12}) {
        QFont font = desktopFont;
        font.setPointSize(pointSize);
        // Set before the windows are built, so that they are laid out for this size; all of them
        // are made anew on each pass.
        QApplication::setFont(font);
        MainFrame frame;
        ConnectSession session;
        CConnectDialog connect(&frame, session);
        QStringList cut;
        for (QWidget* window :
             std::initializer_list<QWidget*>{frame.CameraPanel(), frame.SensorsWindow(),
                                             frame.MotorsPanel(), frame.FiltersPanel(), &connect}) {
            // Shown before measuring, because a widget gets its final style, font and layout no
            // later than when it is shown.
            window->show();
            cut << CutTexts(window);
        }
        // An expectation rather than an assertion: a failure at one size still lets the others run
        // and the font below be restored.
        EXPECT_TRUE(cut.isEmpty()) << pointSize << " pt:\n" << cut.join('\n').toStdString();
    }
    // The font belongs to the whole application and would otherwise stay at 12 points for later
    // tests in this process.
    QApplication::setFont(desktopFont);
}

} // namespace
} // namespace zelk
