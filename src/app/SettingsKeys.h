#pragma once

// Every entry of the settings store with its section and default, in one
// place, so that readers and writers never disagree on a name or a default.

#include "app/SettingsStore.h"

#include <array>

namespace zelk {

struct IntSetting {
    const char* section;
    const char* entry;
    int defaultValue;

    int Read() const {
        return GetProfileInt(QString::fromLatin1(section), QString::fromLatin1(entry),
                             defaultValue);
    }
    bool Write(int value) const {
        return WriteProfileInt(QString::fromLatin1(section), QString::fromLatin1(entry), value);
    }
    bool ReadBool() const { return Read() != 0; }
    bool WriteBool(bool value) const { return Write(value ? 1 : 0); }
};

struct StringSetting {
    const char* section;
    const char* entry;

    QString Read() const {
        return GetProfileString(QString::fromLatin1(section), QString::fromLatin1(entry));
    }
    bool Write(const QString& text) const {
        return WriteProfileString(QString::fromLatin1(section), QString::fromLatin1(entry), text);
    }
};

namespace settings {

// Root section: the main window and the connection.
inline constexpr IntSetting kFrameX{"", "x", 200};
inline constexpr IntSetting kFrameY{"", "y", 200};
inline constexpr IntSetting kFrameWidth{"", "cx", 400};
inline constexpr IntSetting kFrameHeight{"", "cy", 300};
inline constexpr IntSetting kConnection{"", "Connection", 0}; // 1 "Digital ZELK", 0 "Digital Helm"
inline constexpr IntSetting kRemote{"", "Remote", 0};         // 1 "Remote", 0 "Local"
inline constexpr StringSetting kMachineId{"", "ID"};
inline constexpr StringSetting kMachineIp{"", "IP"};
inline constexpr StringSetting kPassword{"", "pwd"};         // protected, never plain text
inline constexpr IntSetting kVideoMode{"", "video mode", 0}; // 1 "Large and slow"
inline constexpr IntSetting kAddText{"", "add text", 0};     // caption in recordings

// Tool-window sections: camera, sensors, motors, filters.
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

// Section "filter": the fourteen image-filter settings, in their order.
inline constexpr std::array<IntSetting, 14> kFilter{{
    {"filter", "light", 0},
    {"filter", "light auto", 1},
    {"filter", "light value", 0},
    {"filter", "light value2", 0},
    {"filter", "color", 0},
    {"filter", "color auto", 1},
    {"filter", "color value", 0},
    {"filter", "color value2", 0},
    {"filter", "saturation", 0},
    {"filter", "saturation auto", 1},
    {"filter", "saturation value", 20},
    {"filter", "sharpness", 0},
    {"filter", "sharpness auto", 1},
    {"filter", "sharpness value", 0},
}};

} // namespace settings
} // namespace zelk
