#pragma once

// The recording's entries of the settings store. The caption's own entry,
// "add text", sits with the camera panel's (video/VideoSettings.h).

#include "common/SettingKey.h"

namespace zelk::settings {

inline constexpr IntSetting kRecordAsReceived{"", "record as received", 0}; // 1: camera's JPEGs

// The folders the save dialogs and File > Open recording last went to; at
// first the user's pictures and videos folders (see StartFolder).
inline constexpr StringSetting kSnapshotFolder{"", "snapshot folder"};
inline constexpr StringSetting kRecordingFolder{"", "recording folder"};
inline constexpr StringSetting kReplayFolder{"", "replay folder"};

} // namespace zelk::settings
