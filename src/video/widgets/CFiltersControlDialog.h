#pragma once

#include "common/widgets/ToolWindow.h"
#include "picture/ImageFilters.h"

#include <cstdint>
#include <optional>
#include <vector>

class QCheckBox;
class QSlider;
class QTimer;

namespace zelk {

class DialogUnits;
class VideoSession;

// Tool window 137: the operator's four image corrections, each on or off,
// automatic or manual with its values. Every change goes at once to the
// running video source; with no source running the panel only keeps the
// change in its own copy. What the source got is stored, all fourteen
// settings in one write, at most every kSaveInterval while a slider moves,
// and at once when the slider is let go or the panel is hidden or closed: a
// write costs the window thread far more than a step of a drag.
class CFiltersControlDialog : public ToolWindow {
    Q_OBJECT
public:
    static constexpr int kSaveInterval = 300; // milliseconds

    // The session whose pictures the panel corrects gets the stored settings
    // for the video it starts.
    CFiltersControlDialog(QWidget* owner, VideoSession& session);
    ~CFiltersControlDialog() override;

    // The panel's copy of the settings, as its controls show them.
    const FilterSettings& Settings() const { return settings_; }

protected:
    void hideEvent(QHideEvent* event) override;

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
    void SaveHandedOver();
    void OnSliderScrolled();
    void OnCheckBoxClicked();
    void ApplyEnablingRules();
    QCheckBox* CheckBox(int id) const;
    QSlider* Slider(int id) const;

    VideoSession& session_;
    FilterSettings settings_;
    // Handed to the source and not yet stored.
    std::optional<FilterSettings> unsaved_;
    QTimer* saveTimer_ = nullptr;
    std::vector<CheckBinding> checks_;
    std::vector<SliderBinding> sliders_;
};

} // namespace zelk
