#pragma once

#include "common/widgets/ToolWindow.h"
#include "control/ControlSession.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace zelk {

class AxisBar;
class AxisCurve;

// Tool window 140: choosing the joystick and setting it up. It shows what
// the session's joystick thread sees (the connected devices, each axis as
// read and as sent, the buttons and the hat held) and hands the session the
// operator's choice of device and the device's settings, which the session
// keeps. It owns no thread and sends nothing to the vehicle itself.
class CJoystickDialog : public ToolWindow {
    Q_OBJECT
public:
    // Control IDs; each widget's object name is "control<ID>". Axis n's
    // controls are the first ID + n, state button n's source kButtonSource + n,
    // joystick button n's light kButtonHeld + n.
    static constexpr int kDevice = 1100;
    static constexpr int kAxisSource = 1110;
    static constexpr int kAxisRead = 1120;
    static constexpr int kAxisSent = 1130;
    static constexpr int kDeadZone = 1140;
    static constexpr int kExpo = 1150;
    static constexpr int kInvert = 1160;
    static constexpr int kButtonSource = 1170;
    static constexpr int kEventButton = 1190;
    static constexpr int kRecordButton = 1191;
    static constexpr int kShotButton = 1192;
    static constexpr int kButtonHeld = 1200;
    static constexpr int kHat = 1240;
    static constexpr int kReset = 1241;

    // The window calls session only from the operator's input and the
    // session's own signals, never from its destructor.
    CJoystickDialog(QWidget* owner, ControlSession& session);

private:
    struct AxisRow {
        QComboBox* source;
        AxisBar* read;
        AxisBar* sent;
        QSpinBox* deadZone;
        QSpinBox* expo;
        QCheckBox* invert;
        AxisCurve* curve;
    };

    void CreateControls();
    QComboBox* NewButtonChoice(int id);
    void ShowView();
    void ShowDevices();
    // Puts settings into the controls, without taking them back as a change.
    void ShowSettings(const JoystickSettings& settings);
    JoystickSettings SettingsShown() const;
    void OnSettingsEdited();
    void OnResetToDefaults();

    ControlSession& session_;
    bool showing_ = false;                   // the controls are being set from the session
    std::optional<std::string> shownDevice_; // the id whose settings the controls hold
    std::vector<JoystickInfo> shownDevices_; // the devices the list holds
    QComboBox* device_ = nullptr;
    std::array<AxisRow, 4> axes_{};
    std::array<QComboBox*, kStateButtons> buttonSources_{};
    QComboBox* eventButton_ = nullptr;
    QComboBox* recordButton_ = nullptr;
    QComboBox* shotButton_ = nullptr;
    std::array<QLabel*, kJoystickButtons> held_{};
    QLabel* hat_ = nullptr;
    QPushButton* reset_ = nullptr;
};

} // namespace zelk
