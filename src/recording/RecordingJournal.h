#pragma once

// The recordings in progress, kept in a small file so that the next start
// finds the ones a killed process or a power cut left unfinished. Every
// change replaces the whole file at once (a temporary file, synced, renamed
// over it), so the list on disk is always a whole list, old or new.
//
// Several copies of the program share the journal (one per vehicle): each
// reading and rewriting of it happens under an advisory lock on a lock file
// beside it, so no copy loses an entry that another added meanwhile. The
// methods may be called from any thread; each takes the lock for itself.

#include "recording/LockedFile.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace zelk {

struct JournalEntry {
    QString path;           // the file itself, links resolved when it was added
    FileIdentity identity;  // of the file we created there
    bool repairing = false; // a repair began and has not reported yet
};

class RecordingJournal {
public:
    // Keeps the journal in folder (created when needed).
    explicit RecordingJournal(const QString& folder);

    // A recording to path started (the file exists); false when the journal
    // could not be written.
    bool Add(const QString& path);
    // The recording to path ended cleanly (or was finished since).
    bool Remove(const QString& path);
    // Takes entry off, if it is still listed for the same file.
    bool Remove(const JournalEntry& entry);
    // A repair of entry begins (or was stopped before it changed the file);
    // false when entry is no longer listed for the same file.
    bool SetRepairing(const JournalEntry& entry, bool repairing);
    // The recordings that have not ended.
    std::vector<JournalEntry> Entries() const;
    // Their paths.
    QStringList Pending() const;

    QString FilePath() const { return filePath_; }

private:
    LockedFile Lock() const;
    // Changes the entries under the lock; false when change returns false
    // or the journal could not be written.
    template <typename Change> bool Update(Change change);
    std::vector<JournalEntry> Load() const;
    bool Store(const std::vector<JournalEntry>& entries) const;

    QString folder_;
    QString filePath_;
};

} // namespace zelk
