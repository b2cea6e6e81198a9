#pragma once

// The dive log's entry of the settings store: the folder that holds the
// dives, read through DivesFolder by everything that writes or looks for a
// dive.

#include "common/SettingKey.h"

#include <QString>

namespace zelk::dive {

inline constexpr StringSetting kDivesFolderSetting{"dive", "folder"};

// The dives folder the setting names, or when it names none, "ZELK Client"
// in the user's videos folder (from the XDG user dirs).
QString DivesFolder();
// The newest dive in divesFolder (by its folder's name, kFolderFormat);
// empty when it holds none.
QString LastDive(const QString& divesFolder);

} // namespace zelk::dive
