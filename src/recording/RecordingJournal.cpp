#include "recording/RecordingJournal.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <fcntl.h>
#include <unistd.h>

namespace zelk {
namespace {

// A journal larger than this is not one of ours.
constexpr qint64 kMaxJournalBytes = 1 << 20;

bool SyncPath(const QString& path, int flags) {
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

} // namespace

RecordingJournal::RecordingJournal(const QString& folder)
    : folder_(folder), filePath_(QDir(folder).filePath(QStringLiteral("recordings.journal"))) {}

bool RecordingJournal::Add(const QString& path) {
    const std::lock_guard lock(mutex_);
    QStringList paths = Load();
    if (!paths.contains(path))
        paths.append(path);
    return Store(paths);
}

bool RecordingJournal::Remove(const QString& path) {
    const std::lock_guard lock(mutex_);
    QStringList paths = Load();
    paths.removeAll(path);
    return Store(paths);
}

QStringList RecordingJournal::Pending() const {
    const std::lock_guard lock(mutex_);
    return Load();
}

// The file holds a JSON array of paths, which keeps any character a path may hold.
QStringList RecordingJournal::Load() const {
    QFile file(filePath_);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxJournalBytes)
        return {};
    QStringList paths;
    for (const auto& value : QJsonDocument::fromJson(file.readAll()).array()) {
        if (value.isString() && !value.toString().isEmpty())
            paths.append(value.toString());
    }
    return paths;
}

bool RecordingJournal::Store(const QStringList& paths) const {
    if (!QDir().mkpath(folder_))
        return false;
    const QString temporary = filePath_ + QStringLiteral(".new");
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray text = QJsonDocument(QJsonArray::fromStringList(paths)).toJson();
    const bool written = file.write(text) == text.size() && file.flush();
    file.close();
    // The new list reaches the disk before it replaces the old one, and the
    // rename reaches it before the caller goes on.
    if (!written || !SyncPath(temporary, O_RDONLY) ||
        ::rename(QFile::encodeName(temporary).constData(),
                 QFile::encodeName(filePath_).constData()) != 0) {
        QFile::remove(temporary);
        return false;
    }
    return SyncPath(folder_, O_RDONLY | O_DIRECTORY);
}

} // namespace zelk
