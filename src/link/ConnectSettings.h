#pragma once

// The connect dialog's entries of the settings store.

#include "common/SettingKey.h"

namespace zelk::settings {

inline constexpr IntSetting kConnection{"", "Connection", 0}; // 1 "Digital ZELK", 0 "Digital Helm"
inline constexpr IntSetting kRemote{"", "Remote", 0};         // 1 "Remote", 0 "Local"
inline constexpr StringSetting kMachineId{"", "ID"};
inline constexpr StringSetting kMachineIp{"", "IP"};
inline constexpr StringSetting kPassword{"", "pwd"}; // protected, never plain text

} // namespace zelk::settings
