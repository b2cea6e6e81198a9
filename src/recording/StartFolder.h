#pragma once

// Where a file dialog of snapshots, recordings or replays starts: the folder
// it last went to, remembered in the settings store across starts, while
// that folder is there (a disk taken away is not); otherwise the folder it
// falls back on.

#include "common/SettingKey.h"

#include <QString>

namespace zelk {

// The user's pictures and videos folders (the XDG user folders); the home
// folder while such a folder is not there.
QString PicturesFolder();
QString VideosFolder();

// The remembered folder while it is a folder, else fallback.
QString StartFolder(const StringSetting& remembered, const QString& fallback);

// Remembers the folder of path, a file just chosen.
void RememberFolderOf(const StringSetting& remembered, const QString& path);

} // namespace zelk
