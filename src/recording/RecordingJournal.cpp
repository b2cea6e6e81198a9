/*
 * Keeps the list of running recordings in a JSON file that several processes may change. Each
 * change is a small function handed to Update, which takes the lock, loads the list, applies the
 * function and stores the result; readers take the same lock around Load. Paths are resolved the
 * same way when an entry is added and when it is removed by path, so both name the same file.
 * Store writes a second file, syncs it, renames it over the journal and then syncs the folder.
 */
#include "recording/RecordingJournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

namespace zelk {
namespace {

// A journal larger than this is not one of ours.
constexpr qint64 kMaxJournalBytes = 1 << 20;

// With O_DIRECTORY in flags this syncs a folder, which is what makes a rename inside it last
// through a power cut; with plain O_RDONLY it syncs a file's contents.
bool SyncPath(const QString& path, int flags) {
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// The file a recording's path names, links resolved, so that the repair can
// open it without following any.
QString ResolvedPath(const QString& path) {
    // canonicalFilePath is empty when the file does not exist, so a file deleted meanwhile is
    // looked up by its absolute path, with links left in.
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? QFileInfo(path).absoluteFilePath() : resolved;
}

// Numbers are kept as text: a JSON number is a double, too small for an inode.
QJsonObject ToJson(const JournalEntry& entry) {
    return {{QStringLiteral("path"), entry.path},
            {QStringLiteral("device"), QString::number(entry.identity.device)},
            {QStringLiteral("inode"), QString::number(entry.identity.inode)},
            {QStringLiteral("born"), QString::number(entry.identity.bornNs)},
            {QStringLiteral("repairing"), entry.repairing}};
}

// An entry lacking its path or one of the three numbers is dropped whole, since missing text fails
// the number conversion. A missing "repairing" only reads as false.
std::optional<JournalEntry> FromJson(const QJsonValue& value) {
    const QJsonObject object = value.toObject();
    bool device = false, inode = false, born = false;
    JournalEntry entry;
    entry.path = object.value(QStringLiteral("path")).toString();
    entry.identity.device = object.value(QStringLiteral("device")).toString().toULongLong(&device);
    entry.identity.inode = object.value(QStringLiteral("inode")).toString().toULongLong(&inode);
    entry.identity.bornNs = object.value(QStringLiteral("born")).toString().toLongLong(&born);
    entry.repairing = object.value(QStringLiteral("repairing")).toBool();
    if (entry.path.isEmpty() || !device || !inode || !born)
        return std::nullopt;
    return entry;
}

// The repairing mark is left out on purpose: a copy read before SetRepairing must still match its
// entry afterwards.
bool SameFile(const JournalEntry& a, const JournalEntry& b) {
    return a.path == b.path && a.identity == b.identity;
}

} // namespace

RecordingJournal::RecordingJournal(const QString& folder)
    : folder_(folder), filePath_(QDir(folder).filePath(QStringLiteral("recordings.journal"))) {}

LockedFile RecordingJournal::Lock() const {
    QDir().mkpath(folder_);
    return LockedFile(QFile::encodeName(filePath_ + QStringLiteral(".lock")).toStdString(),
                      O_RDWR | O_CREAT, LockedFile::Wait::Yes);
}

// The lock object lives until the return, so it spans both Load and Store; released between them,
// another copy's change could be overwritten. A change that returns false skips Store and leaves
// the file untouched.
template <typename Change> bool RecordingJournal::Update(Change change) {
    const LockedFile lock = Lock();
    if (!lock.IsOpen())
        return false;
    std::vector<JournalEntry> entries = Load();
    return change(entries) && Store(entries);
}

bool RecordingJournal::Add(const QString& path) {
    const QString resolved = ResolvedPath(path);
    const std::optional<FileIdentity> identity =
        IdentityOf(QFile::encodeName(resolved).toStdString());
    return identity && Update([&](std::vector<JournalEntry>& entries) {
               // An older entry for the same path goes, whatever file it meant, so a path is
               // listed once.
               std::erase_if(entries, [&](const JournalEntry& e) { return e.path == resolved; });
               entries.push_back({resolved, *identity, false});
               return true;
           });
}

bool RecordingJournal::Remove(const QString& path) {
    const QString resolved = ResolvedPath(path);
    return Update([&](std::vector<JournalEntry>& entries) {
        std::erase_if(entries, [&](const JournalEntry& e) { return e.path == resolved; });
        // True even when nothing matched: an entry already gone counts as success, and the list is
        // written again.
        return true;
    });
}

bool RecordingJournal::Remove(const JournalEntry& entry) {
    return Update([&](std::vector<JournalEntry>& entries) {
        // Here no match gives false, and nothing is written.
        return std::erase_if(entries, [&](const JournalEntry& e) { return SameFile(e, entry); }) >
               0;
    });
}

bool RecordingJournal::SetRepairing(const JournalEntry& entry, bool repairing) {
    return Update([&](std::vector<JournalEntry>& entries) {
        const auto listed = std::find_if(entries.begin(), entries.end(),
                                         [&](const JournalEntry& e) { return SameFile(e, entry); });
        if (listed == entries.end())
            return false;
        listed->repairing = repairing;
        return true;
    });
}

std::vector<JournalEntry> RecordingJournal::Entries() const {
    // Held until the returned list has been built.
    const LockedFile lock = Lock();
    return Load();
}

QStringList RecordingJournal::Pending() const {
    QStringList paths;
    for (const JournalEntry& entry : Entries())
        paths.append(entry.path);
    return paths;
}

// The file holds a JSON array of entries; a string keeps any character a path may hold.
std::vector<JournalEntry> RecordingJournal::Load() const {
    QFile file(filePath_);
    // A missing journal reads as an empty list, which is how the first Add starts one.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxJournalBytes)
        return {};
    std::vector<JournalEntry> entries;
    for (const auto& value : QJsonDocument::fromJson(file.read(kMaxJournalBytes)).array()) {
        if (std::optional<JournalEntry> entry = FromJson(value))
            entries.push_back(std::move(*entry));
    }
    return entries;
}

bool RecordingJournal::Store(const std::vector<JournalEntry>& entries) const {
    if (!QDir().mkpath(folder_))
        return false;
    QJsonArray list;
    for (const JournalEntry& entry : entries)
        list.append(ToJson(entry));
    // In the same folder, because rename replaces a file in one step only within one file system.
    const QString temporary = filePath_ + QStringLiteral(".new");
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray text = QJsonDocument(list).toJson();
    // QFile buffers, so a full disk may show only at the flush. The data must also have left the
    // buffer before SyncPath syncs the file through a descriptor of its own.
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
    // The new list is already in place here; false means only that the rename may not have reached
    // the disk.
    return SyncPath(folder_, O_RDONLY | O_DIRECTORY);
}

} // namespace zelk
