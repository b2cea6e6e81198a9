#include "dive/DiveSettings.h"

#include "common/AppIdentity.h"
#include "dive/DiveFormat.h"

#include <QDateTime>
#include <QDir>
#include <QStandardPaths>

namespace zelk::dive {

QString DivesFolder() {
    QString chosen = kDivesFolderSetting.Read();
    if (!chosen.isEmpty())
        return chosen;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::MoviesLocation))
        .filePath(kAppName);
}

QString LastDive(const QString& divesFolder) {
    const QDir folder(divesFolder);
    // The names sort as their times do: the last that reads as one is the newest.
    QStringList names = folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (auto name = names.crbegin(); name != names.crend(); ++name)
        if (QDateTime::fromString(*name, QLatin1String(kFolderFormat)).isValid())
            return folder.filePath(*name);
    return {};
}

} // namespace zelk::dive
