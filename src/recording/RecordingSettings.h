#pragma once

// The recording's entries of the settings store. The caption's own entry,
// "add text", sits with the camera panel's (video/VideoSettings.h).

#include "common/SettingKey.h"

namespace zelk::settings {

inline constexpr IntSetting kRecordAsReceived{"", "record as received", 0}; // 1: camera's JPEGs

} // namespace zelk::settings
