#pragma once

// The main frame's entries of the settings store: its own place and the place
// and visibility of the five tool windows.

#include "common/SettingKey.h"

namespace zelk::settings {

inline constexpr IntSetting kFrameX{"", "x", 200};
inline constexpr IntSetting kFrameY{"", "y", 200};
inline constexpr IntSetting kFrameWidth{"", "cx", 400};
inline constexpr IntSetting kFrameHeight{"", "cy", 300};

// Tool-window sections: camera, sensors, motors, filters, stream statistics, events.
struct ToolWindowSettings {
    IntSetting x;
    IntSetting y;
    IntSetting visible;
};
inline constexpr ToolWindowSettings ToolWindow(const char* section) {
    return {{section, "x", 0}, {section, "y", 0}, {section, "v", 0}};
}
inline constexpr const char* kCameraSection = "cd";
inline constexpr const char* kSensorsSection = "sd";
inline constexpr const char* kMotorsSection = "md";
inline constexpr const char* kFiltersSection = "fd";
inline constexpr const char* kStatisticsSection = "ssd";
inline constexpr const char* kEventsSection = "ed";

} // namespace zelk::settings
