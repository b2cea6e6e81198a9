#pragma once

// The recordings in progress, kept in a small file so that the next start
// finds the ones a killed process or a power cut left unfinished. Every
// change replaces the whole file at once (a temporary file, synced, renamed
// over it), so the list on disk is always a whole list, old or new.
// Add and Remove may be called from any thread.

#include <QString>
#include <QStringList>

#include <mutex>

namespace zelk {

class RecordingJournal {
public:
    // Keeps the journal in folder (created when needed).
    explicit RecordingJournal(const QString& folder);

    // A recording to path started; false when the journal could not be written.
    bool Add(const QString& path);
    // The recording to path ended cleanly (or was finished since).
    bool Remove(const QString& path);
    // The full paths of the recordings that have not ended.
    QStringList Pending() const;

    QString FilePath() const { return filePath_; }

private:
    QStringList Load() const;
    bool Store(const QStringList& paths) const;

    QString folder_;
    QString filePath_;
    mutable std::mutex mutex_; // one change of the file at a time
};

} // namespace zelk
