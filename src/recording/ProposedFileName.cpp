/*
 * Finds names for snapshots and recordings that do not collide with what is on the disk. Names are
 * only looked up, not reserved, so another program can still take one before the file is created.
 */
#include "recording/ProposedFileName.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace zelk {
namespace {

constexpr int kMostNumbers = 1000;

bool Taken(const QString& path) {
    const QFileInfo info(path);
    // exists() follows a link and is false for a dangling one, so links are asked for separately.
    return info.exists() || info.isSymLink();
}

} // namespace

QString FreeFileName(const QString& path) {
    return Taken(path) ? FreeNumberedName(path, 2) : path;
}

QString FreeNumberedName(const QString& path, int from, const QStringList& alsoFree) {
    const QFileInfo info(path);
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    // Only the last suffix is split off: "2024.05.17 14.03.59.jpg" becomes "2024.05.17 14.03.59
    // (2).jpg".
    const QString stem = info.dir().filePath(info.completeBaseName());
    for (int number = from; number < from + kMostNumbers; ++number) {
        const QString numbered =
            stem + QStringLiteral(" (") + QString::number(number) + QLatin1Char(')');
        const bool free =
            !Taken(numbered + suffix) &&
            std::none_of(alsoFree.begin(), alsoFree.end(), [&](const QString& extension) {
                return Taken(numbered + QLatin1Char('.') + extension);
            });
        if (free)
            return numbered + suffix;
    }
    return {};
}

QString ProposedSavePath(const QString& folder, const QDateTime& localTime,
                         const QString& extension) {
    const QString proposed = QDir(folder).filePath(ProposedFileName(localTime, extension));
    const QString free = FreeFileName(proposed);
    // With the numbers used up, the taken name is proposed rather than an empty one.
    return free.isEmpty() ? proposed : free;
}

// "dive.mp4" becomes "dive.mp4.avi", while "dive.AVI" stays as it is.
QString RecordingFilePath(const QString& chosen) {
    if (chosen.endsWith(QStringLiteral(".avi"), Qt::CaseInsensitive))
        return chosen;
    return chosen + QStringLiteral(".avi");
}

} // namespace zelk
