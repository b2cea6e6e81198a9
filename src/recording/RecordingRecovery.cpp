#include "recording/RecordingRecovery.h"

#include "recording/AviRepair.h"
#include "recording/LockedFile.h"
#include "recording/RecordingJournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <optional>

#include <fcntl.h>

namespace zelk {
namespace {

// The line for the operator about entry, or nothing when another copy of
// the program holds the file: it is that copy's to finish.
std::optional<QString> Recover(RecordingJournal& journal, const JournalEntry& entry,
                               const RecoveryProgress& progress, const std::atomic<bool>* stop) {
    const std::string path = QFile::encodeName(entry.path).toStdString();
    const bool samePlace = IdentityOf(path) == entry.identity;
    // The link check comes before any open: opening some files does
    // something by itself.
    const LockedFile file =
        samePlace ? LockedFile(path, O_RDWR | O_NOFOLLOW | O_NONBLOCK, LockedFile::Wait::No)
                  : LockedFile();
    if (file.IsBusy())
        return std::nullopt;
    if (!file.IsOpen() && !QFileInfo::exists(entry.path) && !QFileInfo(entry.path).isSymLink()) {
        // A folder that is missing may be on a disk that is not attached:
        // the recording waits in the journal for the next start.
        if (QFileInfo(entry.path).dir().exists())
            journal.Remove(entry);
        return QStringLiteral("The unfinished recording %1 was not found").arg(entry.path);
    }
    // Whatever happens below, the operator hears of this entry once.
    if (!samePlace || (file.IsOpen() && IdentityOf(file.Descriptor()) != entry.identity)) {
        journal.Remove(entry);
        return QStringLiteral("Left the unfinished recording %1 alone: another file has "
                              "taken its place")
            .arg(entry.path);
    }
    if (!file.IsOpen()) {
        journal.Remove(entry);
        return QStringLiteral("Could not recover the unfinished recording %1: ").arg(entry.path) +
               QString::fromLocal8Bit(std::strerror(file.Error()));
    }
    if (entry.repairing) {
        journal.Remove(entry);
        return QStringLiteral("The repair of the unfinished recording %1 broke off; the file "
                              "is left as it is")
            .arg(entry.path);
    }
    if (!journal.SetRepairing(entry, true))
        return std::nullopt; // taken off meanwhile: another copy dealt with it

    const AviRepairResult result = RepairAvi(file.Descriptor(), [&](double done) {
        if (progress)
            progress(entry.path, done);
        return stop == nullptr || !stop->load();
    });
    if (result.cancelled) {
        // Nothing was changed: the next start repairs it.
        journal.SetRepairing(entry, false);
        return std::nullopt;
    }
    journal.Remove(entry);
    return result.repaired
               ? QStringLiteral("Recovered the unfinished recording %1").arg(entry.path)
               : QStringLiteral("Could not recover the unfinished recording %1: ").arg(entry.path) +
                     result.reason;
}

} // namespace

QStringList RecoverUnfinishedRecordings(RecordingJournal& journal, const RecoveryProgress& progress,
                                        const std::atomic<bool>* stop) {
    QStringList report;
    for (const JournalEntry& entry : journal.Entries()) {
        if (stop != nullptr && stop->load())
            break;
        if (const std::optional<QString> line = Recover(journal, entry, progress, stop))
            report.append(*line);
    }
    return report;
}

RecordingRecovery::~RecordingRecovery() {
    Stop();
}

void RecordingRecovery::Start(RecordingJournal& journal, RecoveryProgress progress,
                              std::function<void(const QStringList& report)> done) {
    Stop();
    stop_ = false;
    thread_ = std::thread([this, &journal, progress = std::move(progress), done = std::move(done)] {
        done(RecoverUnfinishedRecordings(journal, progress, &stop_));
    });
}

void RecordingRecovery::Stop() {
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

} // namespace zelk
