/*
 * Falls back from an empty setting to a folder named kAppName under the platform's movies
 * location, without creating it.
 */
#include "dive/DiveSettings.h"

#include "common/AppIdentity.h"

#include <QDir>
#include <QStandardPaths>

namespace zelk::settings {

QString DivesFolder() {
    QString set = kDivesFolder.Read();
    if (!set.isEmpty())
        return set;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::MoviesLocation))
        .filePath(kAppName);
}

} // namespace zelk::settings
