#pragma once

// The camera panel's entries of the settings store. The image filters keep
// theirs beside FilterSettings.

#include "common/SettingKey.h"

namespace zelk::settings {

inline constexpr IntSetting kVideoMode{"", "video mode", 0}; // 1 "Large and slow"
inline constexpr IntSetting kAddText{"", "add text", 0};     // caption in recordings

} // namespace zelk::settings
