#include "control/widgets/CMotorsControlDialog.h"
#include "common/widgets/ObjectNames.h"

#include "common/AppIdentity.h"
#include "common/widgets/DialogUnits.h"
#include "common/widgets/Warning.h"
#include "control/JoystickThread.h"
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
    std::size_t axis;
};

// In tab order.
constexpr TrackbarLayout kTrackbars[] = {
    {1014, Qt::Vertical, 34, 7, 16, 49, 1},
    {1013, Qt::Horizontal, 7, 57, 70, 15, 0},
    {1016, Qt::Vertical, 108, 7, 16, 49, 3},
    {1015, Qt::Horizontal, 80, 57, 70, 15, 2},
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

// Buttons whose look stays as a click left it. The server sees only a press
// and release of their bit; the look is all the client keeps of the toggle.
bool IsLatched(int id) {
    switch (id) {
    case 1018: // Lock drives
    case 1019: // Jump/Tilt
    case 1020: // Autodepth
    case 1026: // Autocourse
    case 1028: // Slow
        return true;
    default:
        return false;
    }
}

constexpr int kBitButtons = 16;

} // namespace

CMotorsControlDialog::CMotorsControlDialog(QWidget* owner, JoystickOpener openJoystick)
    : ToolWindow(QStringLiteral("Motors Control"), 134, owner) {
    CreateControls();
    SetConnection(nullptr);

    // Each state travels inside the queued call that owns it: a call dropped
    // because the panel is gone frees it with the call.
    auto post = [this](std::unique_ptr<JoystickState> state) {
        QMetaObject::invokeMethod(
            this, [this, state = std::move(state)]() mutable { OnJoystickState(std::move(state)); },
            Qt::QueuedConnection);
    };
    auto lost = [this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                emit JoystickLost(
                    tr("Joystick lost: its axes were centred and its buttons released."));
            },
            Qt::QueuedConnection);
    };
    joystick_ = std::make_unique<JoystickThread>(std::move(openJoystick), post, lost);
    joystick_->Start();
}

CMotorsControlDialog::~CMotorsControlDialog() {
    StopJoystick();
}

void CMotorsControlDialog::CreateControls() {
    const DialogUnits units(this);
    setFixedSize(units.X(kWidthUnits), units.Y(kHeightUnits));
    for (const TrackbarLayout& layout : kTrackbars) {
        auto* trackbar = new Trackbar(layout.orientation, this);
        trackbar->setObjectName(ControlName(layout.id));
        units.Place(trackbar, layout.x, layout.y, layout.w, layout.h);
        trackbar->setRange(-127, 127);
        trackbar->setValue(0);
        if (layout.orientation == Qt::Vertical) {
            // Minimum at the top: a negative value shows the thumb above the
            // centre, and Up moves it up.
            trackbar->setInvertedAppearance(true);
            trackbar->setInvertedControls(true);
        }
        trackbar->SetEndTrackHandler([this, axis = layout.axis] { OnTrackbarEndTrack(axis); });
        trackbars_[layout.axis] = trackbar;
    }
    for (const ButtonLayout& layout : kButtons) {
        auto* button = new QPushButton(QString::fromLatin1(layout.caption), this);
        button->setObjectName(ControlName(layout.id));
        units.Place(button, layout.x, layout.y, layout.w, layout.h);
        button->setCheckable(true);
        // Enter must not click the focused button: on this panel it does nothing.
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this,
                [this, id = layout.id] { OnButtonClicked(id); });
        buttons_[static_cast<std::size_t>(layout.id - kFirstBitButton)] = button;
    }
}

QAbstractButton* CMotorsControlDialog::Button(int id) const {
    return buttons_[static_cast<std::size_t>(id - kFirstBitButton)];
}

void CMotorsControlDialog::SetConnection(CommandThread* commands) {
    commands_ = commands;
    const bool enable = commands_ != nullptr;
    for (Trackbar* trackbar : trackbars_)
        trackbar->setEnabled(enable);
    for (QAbstractButton* button : buttons_)
        button->setEnabled(enable);
}

void CMotorsControlDialog::StopJoystick() {
    joystick_->Stop();
}

void CMotorsControlDialog::SendControlRecord() {
    Send(CommandThread::Queueing::LatestState);
}

void CMotorsControlDialog::Send(CommandThread::Queueing queueing) {
    if (!commands_)
        return;
    commands_->Post(
        std::make_unique<ControlCommand>(state_), this,
        [this](int result) { OnControlResult(result); }, queueing);
}

void CMotorsControlDialog::OnControlResult(int result) {
    // A result that comes back after the panel let go of the connection
    // belongs to a link being closed: the disconnection has its own message.
    if (result == 0 || !commands_)
        return;
    // A server that fails one record usually fails the ones behind it at
    // once: a single box tells of them all.
    if (warningOpen_)
        return;
    warningOpen_ = true;
    ShowWarning(this, kAppName, tr("Control command error."));
    warningOpen_ = false;
}

void CMotorsControlDialog::OnTrackbarEndTrack(std::size_t axis) {
    state_.axes[axis] = static_cast<std::int8_t>(trackbars_[axis]->value());
    SendControlRecord();
}

void CMotorsControlDialog::OnButtonClicked(int id) {
    if (id == kGoButton) {
        state_.go = state_.go ? 0 : 1;
        Button(id)->setChecked(state_.go == 0);
        SendControlRecord();
        return;
    }
    if (!IsLatched(id))
        Button(id)->setChecked(false); // springs back like a plain push button

    const std::uint16_t old = state_.buttons;
    switch (id) {
    case kLightButton:
        SendButtonWords({static_cast<std::uint16_t>(old | ControlButtons::kLockDrives),
                         static_cast<std::uint16_t>(old | ControlButtons::kLightChord), old});
        break;
    case kLightPlusButton:
        SendButtonWords({static_cast<std::uint16_t>(old | ControlButtons::kLockDrives),
                         static_cast<std::uint16_t>(old | ControlButtons::kBrighterChord), old});
        break;
    default:
        SendButtonWords({static_cast<std::uint16_t>(old | (1u << (id - kFirstBitButton))), old});
        break;
    }
}

void CMotorsControlDialog::SendButtonWords(std::initializer_list<std::uint16_t> words) {
    // A press, or a chord, must reach the server even when it is slow; only
    // the word the buttons end with is a state that a newer one may replace.
    std::size_t left = words.size();
    for (std::uint16_t word : words) {
        state_.buttons = word;
        Send(--left == 0 ? CommandThread::Queueing::LatestState : CommandThread::Queueing::InTurn);
    }
}

void CMotorsControlDialog::OnJoystickState(std::unique_ptr<JoystickState> state) {
    emit JoystickAnswering();
    // While disconnected the panel neither follows nor forwards the joystick.
    if (!commands_)
        return;
    for (std::size_t axis = 0; axis < trackbars_.size(); ++axis) {
        if (state->axes[axis] != state_.axes[axis])
            trackbars_[axis]->setValue(state->axes[axis]);
    }
    if (state->buttons != state_.buttons) {
        for (int bit = 0; bit < kBitButtons; ++bit) {
            const std::uint16_t mask = static_cast<std::uint16_t>(1u << bit);
            QAbstractButton* button = Button(kFirstBitButton + bit);
            if (IsLatched(kFirstBitButton + bit)) {
                // A latched button toggles its look when the joystick lets go.
                if ((state_.buttons & mask) && !(state->buttons & mask))
                    button->setChecked(!button->isChecked());
            } else {
                button->setChecked((state->buttons & mask) != 0);
            }
        }
    }
    state_.axes = state->axes;
    state_.buttons = state->buttons;
    SendControlRecord();
}

} // namespace zelk
