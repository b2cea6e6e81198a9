#pragma once

#include "app/ToolWindow.h"
#include "video/ImageFilters.h"

#include <cstdint>
#include <vector>

class QCheckBox;
class QSlider;

namespace zelk {

class CVideoWindow;
class DialogUnits;

// Tool window 137: the operator's four image corrections, each on or off,
// automatic or manual with its values. Every change goes at once to the
// running video source, which applies and saves all fourteen settings; with
// no source running the panel only keeps the change in its own copy.
class CFiltersControlDialog : public ToolWindow {
    Q_OBJECT
public:
    explicit CFiltersControlDialog(QWidget* owner);
    void SetVideoWindow(CVideoWindow* videoWindow) { videoWindow_ = videoWindow; }

    // The panel's copy of the settings, as its controls show them.
    const FilterSettings& Settings() const { return settings_; }

private:
    using Field = std::int32_t FilterSettings::*;
    struct CheckBinding {
        QCheckBox* box;
        Field field;
    };
    struct SliderBinding {
        QSlider* slider;
        Field field;
    };
    void CreateControls(const DialogUnits& units);
    void ControlsToSettings();
    void SettingsToControls();
    void HandOver();
    void OnSliderScrolled();
    void OnCheckBoxClicked();
    void ApplyEnablingRules();
    QCheckBox* CheckBox(int id) const;
    QSlider* Slider(int id) const;

    FilterSettings settings_;
    CVideoWindow* videoWindow_ = nullptr;
    std::vector<CheckBinding> checks_;
    std::vector<SliderBinding> sliders_;
};

} // namespace zelk
