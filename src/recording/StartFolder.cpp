/*
 * Chooses the folder a file dialog opens in and stores the folder of the file picked there.
 * Folders are checked on disk at each call, so a stored one that is missing gives the fallback for
 * that call but stays stored.
 */
#include "recording/StartFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace zelk {
namespace {

QString UserFolder(QStandardPaths::StandardLocation location) {
    const QString folder = QStandardPaths::writableLocation(location);
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QDir::homePath();
}

} // namespace

QString PicturesFolder() {
    return UserFolder(QStandardPaths::PicturesLocation);
}

QString VideosFolder() {
    return UserFolder(QStandardPaths::MoviesLocation);
}

QString StartFolder(const StringSetting& remembered, const QString& fallback) {
    const QString folder = remembered.Read();
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : fallback;
}

void RememberFolderOf(const StringSetting& remembered, const QString& path) {
    // Only the folder is kept: "/video/dive.avi" stores "/video".
    remembered.Write(QFileInfo(path).absolutePath());
}

} // namespace zelk
