#pragma once

// The dive log's entry of the settings store: the folder the dives are kept
// in, the user's videos folder (from the XDG user folders) and "ZELK Client"
// in it unless set.

#include "common/SettingKey.h"

#include <QString>

namespace zelk::settings {

inline constexpr StringSetting kDivesFolder{"dive", "folder"};

// The folder set, or the default.
QString DivesFolder();

} // namespace zelk::settings
