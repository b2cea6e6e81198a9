#include "recording/ProposedFileName.h"

#include <QDir>
#include <QFileInfo>

namespace zelk {
namespace {

constexpr int kMostNumbers = 1000;

bool Taken(const QString& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

QString FreeFileName(const QString& path) {
    if (!Taken(path))
        return path;
    const QFileInfo info(path);
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    const QString stem = info.dir().filePath(info.completeBaseName());
    for (int number = 2; number <= kMostNumbers; ++number) {
        QString candidate =
            stem + QStringLiteral(" (") + QString::number(number) + QLatin1Char(')') + suffix;
        if (!Taken(candidate))
            return candidate;
    }
    return {};
}

QString ProposedSavePath(const QString& folder, const QDateTime& localTime,
                         const QString& extension) {
    const QString proposed = QDir(folder).filePath(ProposedFileName(localTime, extension));
    const QString free = FreeFileName(proposed);
    return free.isEmpty() ? proposed : free;
}

QString RecordingFilePath(const QString& chosen) {
    if (chosen.endsWith(QStringLiteral(".avi"), Qt::CaseInsensitive))
        return chosen;
    return chosen + QStringLiteral(".avi");
}

} // namespace zelk
