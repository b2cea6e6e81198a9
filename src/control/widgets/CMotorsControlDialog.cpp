/*
 * Builds a fixed-size panel of trackbars and buttons from two layout tables and keeps it in step
 * with a control session. The constructor creates the widgets first, then connects the session's
 * signals, then copies the session's present state into the widgets. Operator input goes to the
 * session, and the button looks are then drawn afresh from the session rather than from the click.
 * shownAxes_ remembers the axes last taken from the session, so that a later state change moves
 * just the trackbars whose axis changed.
 */
#include "control/widgets/CMotorsControlDialog.h"
#include "common/widgets/ObjectNames.h"

#include "common/AppIdentity.h"
#include "common/widgets/DialogUnits.h"
#include "common/widgets/Warning.h"
#include "control/widgets/Trackbar.h"

#include <QPushButton>

namespace zelk {

namespace {

// The panel's layout, in dialog units.
constexpr int kWidthUnits = 315;
constexpr int kHeightUnits = 114;

struct TrackbarLayout {
    int id;
    Qt::Orientation orientation;
    int x, y, w, h;
    // Index into the session's axes and into trackbars_. It is not the place in the table: the
    // first entry below is axis 1.
    std::size_t axis;
    const char* name; // what a screen reader says
};

// In tab order.
constexpr TrackbarLayout kTrackbars[] = {
    {1014, Qt::Vertical, 34, 7, 16, 49, 1, "Axis 1, left stick up and down"},
    {1013, Qt::Horizontal, 7, 57, 70, 15, 0, "Axis 0, left stick across"},
    {1016, Qt::Vertical, 108, 7, 16, 49, 3, "Axis 3, right stick up and down"},
    {1015, Qt::Horizontal, 80, 57, 70, 15, 2, "Axis 2, right stick across"},
};

struct ButtonLayout {
    int id;
    const char* caption;
    int x, y, w, h;
};

// In tab order.
constexpr ButtonLayout kButtons[] = {
    {1032, "Left", 148, 35, 27, 14},
    {1029, "Up", 182, 15, 27, 14},
    {1030, "Right", 215, 35, 27, 14},
    {1031, "Down", 182, 55, 27, 14},
    {1025, "Camera", 252, 24, 57, 14},
    {1018, "Lock drives", 7, 76, 57, 14},
    {1028, "Slow", 7, 93, 57, 14},
    {1019, "Jump/Tilt", 129, 93, 57, 14},
    {1017, "Screen", 252, 7, 57, 14},
    {1020, "Autodepth", 68, 76, 57, 14},
    {1027, "Slopping", 68, 93, 57, 14},
    {1026, "Autocourse", 129, 76, 57, 14},
    {1033, "GO", 187, 35, 17, 14},
    {1023, "Camera -", 252, 41, 57, 14},
    {1021, "Camera +", 252, 59, 57, 14},
    {1024, "Manipulator -", 190, 76, 57, 14},
    {1022, "Manipulator +", 191, 93, 57, 14},
    {1034, "Light", 252, 76, 57, 14},
    {1035, "Light +", 252, 93, 57, 14},
};

// Buttons 1017 to 1032 show bits 0 to 15 of the session's looks word; GO and the two light buttons
// lie past them and are set by their own IDs.
constexpr int kBitButtons = 16;

} // namespace

CMotorsControlDialog::CMotorsControlDialog(QWidget* owner, ControlSession& session)
    : ToolWindow(QStringLiteral("Motors Control"), 134, owner), session_(session) {
    CreateControls();
    connect(&session_, &ControlSession::StateChanged, this, &CMotorsControlDialog::ShowState);
    connect(&session_, &ControlSession::ConnectionChanged, this,
            &CMotorsControlDialog::ShowEnabled);
    connect(&session_, &ControlSession::ControlFailed, this,
            &CMotorsControlDialog::OnControlFailed);
    // ShowState below finds these axes already shown, so on this first call it sets just the
    // buttons.
    shownAxes_ = session_.Record().axes;
    for (std::size_t axis = 0; axis < trackbars_.size(); ++axis)
        trackbars_[axis]->setValue(shownAxes_[axis]);
    ShowState();
    ShowEnabled(session_.IsConnected());
}

void CMotorsControlDialog::CreateControls() {
    const DialogUnits units(this);
    setFixedSize(units.X(kWidthUnits), units.Y(kHeightUnits));
    // Qt's default tab order follows the order of creation, so Tab walks the tables as they are
    // written, trackbars before buttons.
    for (const TrackbarLayout& layout : kTrackbars) {
        auto* trackbar = new Trackbar(layout.orientation, this);
        trackbar->setObjectName(ControlName(layout.id));
        trackbar->setAccessibleName(QString::fromLatin1(layout.name));
        units.Place(trackbar, layout.x, layout.y, layout.w, layout.h);
        // The range is symmetrical around the centre, so an axis of -128, which std::int8_t can
        // hold, would show as -127.
        trackbar->setRange(-127, 127);
        if (layout.orientation == Qt::Vertical) {
            // Minimum at the top: a negative value shows the thumb above the
            // centre, and Up moves it up.
            trackbar->setInvertedAppearance(true);
            trackbar->setInvertedControls(true);
        }
        // The session gets the value at which a movement ended, not the steps on the way there.
        trackbar->SetEndTrackHandler(
            [this, trackbar, axis = layout.axis] { session_.EndTrack(axis, trackbar->value()); });
        trackbars_[layout.axis] = trackbar;
    }
    for (const ButtonLayout& layout : kButtons) {
        auto* button = new QPushButton(QString::fromLatin1(layout.caption), this);
        button->setObjectName(ControlName(layout.id));
        units.Place(button, layout.x, layout.y, layout.w, layout.h);
        button->setCheckable(true);
        // Enter must not click the focused button: on this panel it does nothing.
        button->setAutoDefault(false);
        // clicked, not toggled: setChecked in ShowState emits toggled as well, and would send the
        // session's own state back to it as a command.
        connect(button, &QPushButton::clicked, this,
                [this, id = layout.id] { OnButtonClicked(id); });
        // The table's IDs run from 1017 to 1035 without a gap, so they fill slots 0 to 18;
        // ShowEnabled dereferences each slot and relies on this. GO, 1033, goes to slot 16.
        buttons_[static_cast<std::size_t>(layout.id - kFirstBitButton)] = button;
    }
}

// id must lie between 1017 and 1035; it is turned into an index without a check.
QAbstractButton* CMotorsControlDialog::Button(int id) const {
    return buttons_[static_cast<std::size_t>(id - kFirstBitButton)];
}

void CMotorsControlDialog::ShowEnabled(bool connected) {
    for (Trackbar* trackbar : trackbars_)
        trackbar->setEnabled(connected);
    for (QAbstractButton* button : buttons_)
        button->setEnabled(connected);
}

void CMotorsControlDialog::ShowState() {
    const ControlRecord& record = session_.Record();
    for (std::size_t axis = 0; axis < trackbars_.size(); ++axis) {
        // The session's axis is compared with the one last shown, not with the trackbar's value. A
        // thumb dragged to 50 while the session still holds 0 therefore stays at 50.
        if (record.axes[axis] != shownAxes_[axis])
            trackbars_[axis]->setValue(record.axes[axis]);
    }
    shownAxes_ = record.axes;
    const std::uint16_t looks = session_.ButtonLooks();
    // Bit n sets button 1017 + n: looks of 0x8001 press 1017 and 1032 and release the other bit
    // buttons.
    for (int bit = 0; bit < kBitButtons; ++bit)
        Button(kFirstBitButton + bit)->setChecked(((looks >> bit) & 1u) != 0);
    // GO looks pressed while the record's go value is zero.
    Button(kGoButton)->setChecked(record.go == 0);
    // The light buttons keep no pressed look, so this undoes the toggle that a click made.
    Button(kLightButton)->setChecked(false);
    Button(kLightPlusButton)->setChecked(false);
}

void CMotorsControlDialog::OnControlFailed() {
    // A server that fails one record usually fails the ones behind it at
    // once: a single box tells of them all.
    if (warningOpen_)
        return;
    // Set before the box opens, so that a failure signalled while ShowWarning is still running
    // returns early.
    warningOpen_ = true;
    ShowWarning(this, kAppName, tr("Control command error."));
    warningOpen_ = false;
}

void CMotorsControlDialog::OnButtonClicked(int id) {
    switch (id) {
    case kGoButton:
        session_.ClickGo();
        break;
    case kLightButton:
        session_.ClickLight();
        break;
    case kLightPlusButton:
        session_.ClickLightPlus();
        break;
    default:
        // The remaining IDs are the bit buttons: 1025, for example, is bit 8.
        session_.ClickBitButton(id - kFirstBitButton);
        break;
    }
    // The click toggled the button; its look is the session's.
    ShowState();
}

} // namespace zelk
