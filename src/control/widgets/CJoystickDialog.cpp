/*
 * Builds the joystick window and keeps it in step with the session in both directions. Each
 * JoystickViewChanged signal runs ShowView, which refreshes the device list, reloads the settings
 * controls if the device in use is another one, and then updates the live bars, lights and hat. An
 * edit by the operator goes the other way: OnSettingsEdited collects all the controls into one
 * JoystickSettings and hands it to the session. The flag showing_ separates the two directions, so
 * that filling the controls from code is not taken for an edit.
 */
#include "control/widgets/CJoystickDialog.h"

#include "common/widgets/ObjectNames.h"
#include "control/widgets/AxisBar.h"
#include "control/widgets/AxisCurve.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace zelk {

namespace {

constexpr int kTravel = 127;

// In the order of ReadingAxis.
const char* const kReadingAxisNames[kReadingAxes] = {"X", "Y", "Z", "Rz", "Slider"};

// The motors panel's buttons of the state's button bits 0..11.
const char* const kStateButtonNames[kStateButtons] = {
    "Screen",   "Lock drives",   "Jump/Tilt", "Autodepth",  "Camera +", "Manipulator +",
    "Camera -", "Manipulator -", "Camera",    "Autocourse", "Slopping", "Slow"};

// The hat's angle is in hundredths of a degree, clockwise from up: 4500 is 45 degrees, up and
// right. Any value not listed, kHatCentred among them, reads as centred.
QString HatText(std::uint32_t hat) {
    switch (hat) {
    case 0:
        return QStringLiteral("Hat: up");
    case 4500:
        return QStringLiteral("Hat: up and right");
    case 9000:
        return QStringLiteral("Hat: right");
    case 13500:
        return QStringLiteral("Hat: down and right");
    case 18000:
        return QStringLiteral("Hat: down");
    case 22500:
        return QStringLiteral("Hat: down and left");
    case 27000:
        return QStringLiteral("Hat: left");
    case 31500:
        return QStringLiteral("Hat: up and left");
    default:
        return QStringLiteral("Hat: centred");
    }
}

AxisBar* NewAxisBar(int id, QWidget* parent) {
    auto* bar = new AxisBar(parent);
    bar->setObjectName(ControlName(id));
    bar->setMinimumWidth(90);
    return bar;
}

} // namespace

CJoystickDialog::CJoystickDialog(QWidget* owner, ControlSession& session)
    : ToolWindow(QStringLiteral("Joystick"), 140, owner), session_(session) {
    // The controls must exist before ShowView, which uses their pointers unchecked. ShowView is
    // then called once directly, to fill the window without waiting for the session's next signal.
    CreateControls();
    connect(&session_, &ControlSession::JoystickViewChanged, this, &CJoystickDialog::ShowView);
    ShowView();
}

QComboBox* CJoystickDialog::NewButtonChoice(int id) {
    auto* choice = new QComboBox(this);
    choice->setObjectName(ControlName(id));
    // The text counts from 1 but the item's data from 0: "Button 1" carries 0. Settings are stored
    // and looked up by the data, not by the row, which "None" shifts by one.
    choice->addItem(QStringLiteral("None"), kNoButton);
    for (int button = 0; button < kJoystickButtons; ++button)
        choice->addItem(QStringLiteral("Button %1").arg(button + 1), button);
    // Connected only after the items are in: the first addItem moves the current index from -1 to
    // 0, and OnSettingsEdited would then read controls that CreateControls has not made yet.
    connect(choice, &QComboBox::currentIndexChanged, this, &CJoystickDialog::OnSettingsEdited);
    return choice;
}

void CJoystickDialog::CreateControls() {
    auto* column = new QVBoxLayout(this);

    auto* deviceRow = new QHBoxLayout;
    deviceRow->addWidget(new QLabel(QStringLiteral("Device:"), this));
    device_ = new QComboBox(this);
    device_->setObjectName(ControlName(kDevice));
    device_->setMinimumWidth(280);
    deviceRow->addWidget(device_, 1);
    column->addLayout(deviceRow);
    // QComboBox emits activated only when the user picks an item, so selecting a row from code
    // never chooses a joystick. The item's data is the device's id.
    connect(device_, &QComboBox::activated, this, [this](int index) {
        session_.ChooseJoystick(device_->itemData(index).toString().toStdString());
    });

    auto* axesBox = new QGroupBox(QStringLiteral("Axes"), this);
    auto* axesGrid = new QGridLayout(axesBox);
    // One heading per grid column, the first standing over the axis labels. The last two are
    // blank: the check box carries its own text and the curve needs none.
    const char* const headings[] = {"", "Driven by", "Read", "Sent", "Dead zone", "Expo", "", ""};
    for (int col = 0; col < static_cast<int>(std::size(headings)); ++col)
        axesGrid->addWidget(new QLabel(QString::fromLatin1(headings[col]), axesBox), 0, col);
    for (std::size_t n = 0; n < axes_.size(); ++n) {
        const int id = static_cast<int>(n);
        const int row = id + 1;
        AxisRow& axis = axes_[n];
        axesGrid->addWidget(new QLabel(QStringLiteral("Axis %1").arg(n), axesBox), row, 0);
        axis.source = new QComboBox(axesBox);
        axis.source->setObjectName(ControlName(kAxisSource + id));
        // The row of a name doubles as the ReadingAxis value, which ShowSettings and SettingsShown
        // cast to and from, so the names must stay in the enum's order and nothing may be put in
        // between.
        for (const char* name : kReadingAxisNames)
            axis.source->addItem(QString::fromLatin1(name));
        axis.read = NewAxisBar(kAxisRead + id, axesBox);
        axis.sent = NewAxisBar(kAxisSent + id, axesBox);
        axis.deadZone = new QSpinBox(axesBox);
        axis.deadZone->setObjectName(ControlName(kDeadZone + id));
        axis.deadZone->setRange(0, kMaxDeadZonePercent);
        axis.deadZone->setSuffix(QStringLiteral(" %"));
        axis.expo = new QSpinBox(axesBox);
        axis.expo->setObjectName(ControlName(kExpo + id));
        axis.expo->setRange(0, kMaxExpoPercent);
        axis.expo->setSuffix(QStringLiteral(" %"));
        axis.invert = new QCheckBox(QStringLiteral("Invert"), axesBox);
        axis.invert->setObjectName(ControlName(kInvert + id));
        axis.curve = new AxisCurve(axesBox);
        // Column 0 holds the label, so the widgets take columns 1 to 7 and must be listed in the
        // order of the headings.
        int col = 1;
        for (QWidget* widget :
             std::initializer_list<QWidget*>{axis.source, axis.read, axis.sent, axis.deadZone,
                                             axis.expo, axis.invert, axis.curve})
            axesGrid->addWidget(widget, row, col++);
        connect(axis.source, &QComboBox::currentIndexChanged, this,
                &CJoystickDialog::OnSettingsEdited);
        connect(axis.deadZone, &QSpinBox::valueChanged, this, &CJoystickDialog::OnSettingsEdited);
        connect(axis.expo, &QSpinBox::valueChanged, this, &CJoystickDialog::OnSettingsEdited);
        connect(axis.invert, &QCheckBox::toggled, this, &CJoystickDialog::OnSettingsEdited);
    }
    column->addWidget(axesBox);

    auto* heldBox = new QGroupBox(QStringLiteral("Buttons held"), this);
    auto* heldGrid = new QGridLayout(heldBox);
    heldGrid->setSpacing(2);
    for (std::size_t n = 0; n < held_.size(); ++n) {
        auto* light = new QLabel(QString::number(n + 1), heldBox);
        light->setObjectName(ControlName(kButtonHeld + static_cast<int>(n)));
        light->setAlignment(Qt::AlignCenter);
        light->setMinimumWidth(24);
        light->setFrameShape(QFrame::Panel);
        light->setFrameShadow(QFrame::Sunken);
        // A label paints its background role only when it fills its own background; ShowView
        // lights a button by switching that role.
        light->setAutoFillBackground(true);
        light->setBackgroundRole(QPalette::Base);
        // Sixteen lights to a row: n = 17, labelled 18, goes to row 1, column 1. The hat's text
        // takes row 2 across all sixteen columns.
        heldGrid->addWidget(light, static_cast<int>(n / 16), static_cast<int>(n % 16));
        held_[n] = light;
    }
    hat_ = new QLabel(HatText(kHatCentred), heldBox);
    hat_->setObjectName(ControlName(kHat));
    heldGrid->addWidget(hat_, 2, 0, 1, 16);
    column->addWidget(heldBox);

    auto* buttonsBox = new QGroupBox(QStringLiteral("Buttons"), this);
    auto* buttonsGrid = new QGridLayout(buttonsBox);
    for (std::size_t n = 0; n < buttonSources_.size(); ++n) {
        // Six buttons down, then the next pair of columns: n = 7 goes to row 1, with its label in
        // column 2 and its choice in column 3. Rows 6 and 7 are left for the three actions below.
        const int row = static_cast<int>(n % 6);
        const int col = 2 * static_cast<int>(n / 6);
        buttonsGrid->addWidget(new QLabel(QString::fromLatin1(kStateButtonNames[n]), buttonsBox),
                               row, col);
        buttonSources_[n] = NewButtonChoice(kButtonSource + static_cast<int>(n));
        buttonsGrid->addWidget(buttonSources_[n], row, col + 1);
    }
    buttonsGrid->addWidget(new QLabel(QStringLiteral("Mark an event"), buttonsBox), 6, 0);
    eventButton_ = NewButtonChoice(kEventButton);
    buttonsGrid->addWidget(eventButton_, 6, 1);
    buttonsGrid->addWidget(new QLabel(QStringLiteral("Start/stop recording"), buttonsBox), 6, 2);
    recordButton_ = NewButtonChoice(kRecordButton);
    buttonsGrid->addWidget(recordButton_, 6, 3);
    buttonsGrid->addWidget(new QLabel(QStringLiteral("Take a snapshot"), buttonsBox), 7, 0);
    shotButton_ = NewButtonChoice(kShotButton);
    buttonsGrid->addWidget(shotButton_, 7, 1);
    column->addWidget(buttonsBox);

    reset_ = new QPushButton(QStringLiteral("Reset to defaults"), this);
    reset_->setObjectName(ControlName(kReset));
    // In a Qt dialog, Enter typed in another field can press an auto-default button, which here
    // would replace the operator's settings.
    reset_->setAutoDefault(false);
    connect(reset_, &QPushButton::clicked, this, &CJoystickDialog::OnResetToDefaults);
    column->addWidget(reset_, 0, Qt::AlignRight);
}

void CJoystickDialog::ShowView() {
    const JoystickView& view = session_.Joystick();
    // Must come before shownDevice_ is updated below: ShowDevices compares the same field to
    // notice a change of device, and would otherwise leave the old one selected in the list.
    ShowDevices();
    const bool reading = !view.device.id.empty();
    // The settings are loaded only when the device changes, not on each reading. shownDevice_
    // starts without a value, which differs even from an empty id, so the first call always loads
    // them.
    if (shownDevice_ != view.device.id) {
        shownDevice_ = view.device.id;
        ShowSettings(reading ? session_.JoystickSettingsInUse() : DefaultJoystickSettings(false));
    }
    // The device list lies outside the group boxes and stays usable while no joystick is being
    // read; the reset button is outside them too, so it is switched separately.
    for (QWidget* box : findChildren<QGroupBox*>())
        box->setEnabled(reading);
    reset_->setEnabled(reading);
    // The sources come from the controls, so each row's bar and dot follow the axis selected in
    // that row.
    const JoystickSettings settings = SettingsShown();
    for (std::size_t n = 0; n < axes_.size(); ++n) {
        const std::int32_t read = AxisValue(view.reading, settings.axisSources[n]);
        axes_[n].read->SetValue(std::clamp(read, -kTravel, kTravel));
        axes_[n].sent->SetValue(view.state.axes[n]);
        axes_[n].curve->SetReading(read);
    }
    for (std::size_t n = 0; n < held_.size(); ++n)
        held_[n]->setBackgroundRole(view.reading.buttons[n] ? QPalette::Highlight : QPalette::Base);
    hat_->setText(HatText(view.reading.hat));
}

void CJoystickDialog::ShowDevices() {
    const JoystickView& view = session_.Joystick();
    // Refilled only when something changed: an open list stays open while
    // the stick moves.
    if (view.devices == shownDevices_ && view.device.id == shownDevice_)
        return;
    shownDevices_ = view.devices;
    // Clearing and refilling moves the current index, so the list's signals are held back until
    // the function returns.
    const QSignalBlocker quiet(device_);
    device_->clear();
    for (const JoystickInfo& info : view.devices)
        device_->addItem(QString::fromStdString(info.name), QString::fromStdString(info.id));
    if (view.devices.empty())
        device_->addItem(QStringLiteral("No joystick"), QString());
    device_->setEnabled(!view.devices.empty());
    // findData gives -1 for an id that is not in the list; raising it to 0 shows the first row
    // instead of a blank box.
    device_->setCurrentIndex(
        std::max(device_->findData(QString::fromStdString(view.device.id)), 0));
}

void CJoystickDialog::ShowSettings(const JoystickSettings& settings) {
    // Each setter below can emit a change signal that runs OnSettingsEdited. Without the flag, the
    // first would send the session a mix of the new settings and the previous ones.
    showing_ = true;
    for (std::size_t n = 0; n < axes_.size(); ++n) {
        axes_[n].source->setCurrentIndex(static_cast<int>(settings.axisSources[n]));
        axes_[n].deadZone->setValue(settings.shapes[n].deadZonePercent);
        axes_[n].expo->setValue(settings.shapes[n].expoPercent);
        axes_[n].invert->setChecked(settings.shapes[n].invert);
        // The curve is set here directly because OnSettingsEdited, which does it for the
        // operator's edits, returns early while showing_ is set.
        axes_[n].curve->SetShape(settings.shapes[n]);
    }
    for (std::size_t n = 0; n < buttonSources_.size(); ++n)
        buttonSources_[n]->setCurrentIndex(buttonSources_[n]->findData(settings.buttonSources[n]));
    eventButton_->setCurrentIndex(eventButton_->findData(settings.eventButton));
    recordButton_->setCurrentIndex(recordButton_->findData(settings.recordButton));
    shotButton_->setCurrentIndex(shotButton_->findData(settings.shotButton));
    showing_ = false;
}

// Builds the settings from the controls alone, the reverse of ShowSettings. A new setting has to
// be added to both, or an edit to any control would send it with its default value.
JoystickSettings CJoystickDialog::SettingsShown() const {
    JoystickSettings settings;
    for (std::size_t n = 0; n < axes_.size(); ++n) {
        settings.axisSources[n] = static_cast<ReadingAxis>(axes_[n].source->currentIndex());
        settings.shapes[n] = {axes_[n].deadZone->value(), axes_[n].expo->value(),
                              axes_[n].invert->isChecked()};
    }
    for (std::size_t n = 0; n < buttonSources_.size(); ++n)
        settings.buttonSources[n] = buttonSources_[n]->currentData().toInt();
    settings.eventButton = eventButton_->currentData().toInt();
    settings.recordButton = recordButton_->currentData().toInt();
    settings.shotButton = shotButton_->currentData().toInt();
    return settings;
}

void CJoystickDialog::OnSettingsEdited() {
    if (showing_)
        return;
    // One handler serves all the setting controls, so it rereads the whole set and redraws all the
    // curves instead of finding out which control changed.
    const JoystickSettings settings = SettingsShown();
    for (std::size_t n = 0; n < axes_.size(); ++n)
        axes_[n].curve->SetShape(settings.shapes[n]);
    session_.SetJoystickSettings(settings);
}

void CJoystickDialog::OnResetToDefaults() {
    // The defaults depend on whether the device in use has a slider, which the session's view
    // tells.
    const JoystickSettings defaults = DefaultJoystickSettings(session_.Joystick().hasSlider);
    ShowSettings(defaults);
    // ShowSettings fills the controls silently, so the defaults must be handed to the session
    // explicitly.
    session_.SetJoystickSettings(defaults);
}

} // namespace zelk
