/*
 * Builds the filter panel from constant tables that tie each control to one field of the settings.
 * A user's change takes one path: the handler reads the controls into settings_, HandOver passes
 * that copy to the session and notes it in unsaved_ when a source exists, and SaveHandedOver
 * stores it later. The constructor's order matters: the controls are created, then loaded, and
 * only then connected.
 */
#include "video/widgets/CFiltersControlDialog.h"
#include "common/widgets/ObjectNames.h"

#include "common/widgets/DialogUnits.h"
#include "video/VideoSession.h"
#include "video/VideoSourcePin.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QSlider>
#include <QTimer>

namespace zelk {
namespace {

struct GroupBoxPlace {
    const char* text;
    int x, y, w, h;
};

// The store's keys are historical: "light…" is the contrast correction,
// shown as "Sharpness", and "sharpness…" the brightness, shown as "Lighting".
constexpr GroupBoxPlace kGroupBoxes[] = {
    {"Corrections", 7, 7, 197, 28},  {"Lighting", 7, 38, 197, 35}, {"Sharpness", 7, 76, 197, 53},
    {"Saturation", 7, 133, 197, 35}, {"Color", 7, 172, 197, 53},
};

struct CheckControl {
    int id;
    const char* text;
    int x, y, w, h;
    std::int32_t FilterSettings::*field;
};

constexpr CheckControl kChecks[] = {
    {1047, "Lighting", 15, 18, 41, 10, &FilterSettings::brightnessOn},
    {1046, "Sharpness", 58, 18, 50, 10, &FilterSettings::contrastOn},
    {1050, "Saturation", 112, 18, 48, 10, &FilterSettings::saturationOn},
    {1048, "Color", 163, 18, 33, 10, &FilterSettings::colourOn},
    {1059, "Auto", 15, 57, 31, 10, &FilterSettings::brightnessAuto},
    {1051, "Auto", 14, 103, 31, 10, &FilterSettings::contrastAuto},
    {1056, "Auto", 15, 152, 31, 10, &FilterSettings::saturationAuto},
    {1052, "Auto", 15, 198, 31, 10, &FilterSettings::colourAuto},
};

struct SliderControl {
    int id;
    int x, y;
    int minimum, maximum, tickInterval;
    std::int32_t FilterSettings::*field;
    const char* name; // what a screen reader says
};

// The ranges also limit what is read back: QSlider clamps setValue, so a contrastAbove of 120
// would show as 100, and the next change in the panel would put 100 into settings_.
constexpr SliderControl kSliders[] = {
    {1057, 46, 51, -150, 150, 30, &FilterSettings::brightnessValue, "Lighting"},
    {1045, 46, 89, 0, 100, 10, &FilterSettings::contrastAbove, "Sharpness of the bright tones"},
    {1054, 46, 109, 0, 100, 10, &FilterSettings::contrastBelow, "Sharpness of the dark tones"},
    {1053, 46, 147, 0, 100, 10, &FilterSettings::saturationValue, "Saturation"},
    {1058, 46, 183, -255, 255, 50, &FilterSettings::colourCb, "Color, yellow to blue"},
    {1049, 46, 204, -255, 255, 50, &FilterSettings::colourCr, "Color, green to red"},
};
constexpr int kSliderWidth = 146;
constexpr int kSliderHeight = 15;

// One correction as the enabling rules see it. Each id must occur in kChecks or kSliders, because
// the lookups' results are used without a null test.
struct FilterGroup {
    int onId;
    int autoId;
    int sliderIds[2]; // 0: none
    std::int32_t FilterSettings::*on;
    std::int32_t FilterSettings::*automatic;
};

// In the order the rules are applied.
constexpr FilterGroup kGroups[] = {
    {1046, 1051, {1045, 1054}, &FilterSettings::contrastOn, &FilterSettings::contrastAuto},
    {1048, 1052, {1058, 1049}, &FilterSettings::colourOn, &FilterSettings::colourAuto},
    {1050, 1056, {1053, 0}, &FilterSettings::saturationOn, &FilterSettings::saturationAuto},
    {1047, 1059, {1057, 0}, &FilterSettings::brightnessOn, &FilterSettings::brightnessAuto},
};

} // namespace

CFiltersControlDialog::CFiltersControlDialog(QWidget* owner, VideoSession& session)
    : ToolWindow(QStringLiteral("Filters Control"), 137, owner), session_(session) {
    const DialogUnits units(this);
    setFixedSize(units.X(211), units.Y(233));
    CreateControls(units);
    settings_ = LoadFilterSettings();
    SettingsToControls();
    // Unlike HandOver, this does not ask for a running source, and it leaves unsaved_ empty:
    // settings just loaded need no write.
    session_.ApplyFilterSettings(settings_);

    saveTimer_ = new QTimer(this);
    saveTimer_->setSingleShot(true);
    saveTimer_->setInterval(kSaveInterval);
    connect(saveTimer_, &QTimer::timeout, this, &CFiltersControlDialog::SaveHandedOver);
    // Changes are watched only from here on: loading the copy is no change.
    for (const SliderBinding& binding : sliders_) {
        connect(binding.slider, &QSlider::valueChanged, this,
                &CFiltersControlDialog::OnSliderScrolled);
        // A move by key or wheel ends without this signal and is stored by the timer instead.
        connect(binding.slider, &QSlider::sliderReleased, this,
                &CFiltersControlDialog::SaveHandedOver);
    }
    // Unlike toggled, clicked is not emitted by setChecked, so ApplyEnablingRules can set the
    // boxes without calling the handler again.
    for (const CheckBinding& binding : checks_)
        connect(binding.box, &QCheckBox::clicked, this, &CFiltersControlDialog::OnCheckBoxClicked);
}

CFiltersControlDialog::~CFiltersControlDialog() {
    // The timer is a child of the panel, deleted later by the QObject base, so it can still be
    // stopped here.
    SaveHandedOver();
}

void CFiltersControlDialog::hideEvent(QHideEvent* event) {
    SaveHandedOver();
    ToolWindow::hideEvent(event);
}

void CFiltersControlDialog::CreateControls(const DialogUnits& units) {
    // Group boxes first, so that the controls lie on top of them.
    for (const GroupBoxPlace& box : kGroupBoxes)
        units.Place(new QGroupBox(QString::fromLatin1(box.text), this), box.x, box.y, box.w, box.h);
    for (const CheckControl& check : kChecks) {
        auto* box = new QCheckBox(QString::fromLatin1(check.text), this);
        box->setObjectName(ControlName(check.id));
        units.Place(box, check.x, check.y, check.w, check.h);
        checks_.push_back({box, check.field});
    }
    for (const SliderControl& control : kSliders) {
        auto* slider = new QSlider(Qt::Horizontal, this);
        slider->setObjectName(ControlName(control.id));
        slider->setAccessibleName(QString::fromLatin1(control.name));
        slider->setRange(control.minimum, control.maximum);
        slider->setTickInterval(control.tickInterval);
        slider->setTickPosition(QSlider::TicksAbove);
        // A fifth of the range: 60 for -150 to 150, 20 for 0 to 100, 102 for -255 to 255.
        slider->setPageStep((control.maximum - control.minimum) / 5);
        units.Place(slider, control.x, control.y, kSliderWidth, kSliderHeight);
        sliders_.push_back({slider, control.field});
    }
}

// Rereads all the controls, not just the changed one. A stored flag of another nonzero value
// becomes 1 here.
void CFiltersControlDialog::ControlsToSettings() {
    for (const CheckBinding& binding : checks_)
        settings_.*binding.field = binding.box->isChecked() ? 1 : 0;
    for (const SliderBinding& binding : sliders_)
        settings_.*binding.field = binding.slider->value();
}

// Must run before the sliders are connected: setValue emits valueChanged, and OnSliderScrolled
// would then overwrite settings not yet shown with the values of controls not yet loaded.
void CFiltersControlDialog::SettingsToControls() {
    for (const CheckBinding& binding : checks_)
        binding.box->setChecked(settings_.*binding.field != 0);
    for (const SliderBinding& binding : sliders_)
        binding.slider->setValue(settings_.*binding.field);
}

void CFiltersControlDialog::HandOver() {
    // Without video nothing is handed over (nor stored): the next video
    // starts with the settings last handed over.
    if (session_.SourcePin() == nullptr)
        return;
    session_.ApplyFilterSettings(settings_);
    // A copy of its own, so that later changes made without a source stay out of the pending
    // write.
    unsaved_ = settings_;
    // Started by the first change, not restarted by the next ones: a long
    // drag is stored every interval, the last change at most one interval later.
    if (!saveTimer_->isActive())
        saveTimer_->start();
}

// An empty unsaved_ makes extra calls free: hiding and then destroying the panel writes once. For
// changes at 0, 100 and 250 ms of a drag, the timer writes once, at about 300 ms, with the values
// of the last.
void CFiltersControlDialog::SaveHandedOver() {
    saveTimer_->stop();
    if (!unsaved_)
        return;
    SaveFilterSettings(*unsaved_);
    unsaved_.reset();
}

void CFiltersControlDialog::OnSliderScrolled() {
    ControlsToSettings();
    HandOver();
}

void CFiltersControlDialog::OnCheckBoxClicked() {
    ControlsToSettings();
    HandOver();
    ApplyEnablingRules();
}

// Reads settings_, so ControlsToSettings must come first. With on and automatic both 1, the "Auto"
// box is enabled and the sliders are not; with on 0, all of them are disabled but keep their check
// mark and values.
void CFiltersControlDialog::ApplyEnablingRules() {
    for (const FilterGroup& group : kGroups) {
        const bool on = settings_.*group.on != 0;
        const bool automatic = settings_.*group.automatic != 0;
        CheckBox(group.onId)->setChecked(on);
        CheckBox(group.autoId)->setEnabled(on);
        CheckBox(group.autoId)->setChecked(automatic);
        for (int id : group.sliderIds) {
            if (id != 0)
                Slider(id)->setEnabled(on && !automatic);
        }
    }
}

// Finds the box by the object name CreateControls gave it; null when no check box has that id.
QCheckBox* CFiltersControlDialog::CheckBox(int id) const {
    return findChild<QCheckBox*>(ControlName(id));
}

QSlider* CFiltersControlDialog::Slider(int id) const {
    return findChild<QSlider*>(ControlName(id));
}

} // namespace zelk
