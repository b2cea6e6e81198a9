#include "recording/RecordingRecovery.h"

#include "recording/AviRepair.h"
#include "recording/RecordingJournal.h"

#include <QDir>
#include <QFileInfo>

namespace zelk {

QStringList RecoverUnfinishedRecordings(RecordingJournal& journal) {
    QStringList report;
    for (const QString& path : journal.Pending()) {
        const QFileInfo file(path);
        if (!file.exists()) {
            report.append(QStringLiteral("The unfinished recording %1 was not found").arg(path));
            // A folder that is missing may be on a disk that is not attached:
            // the recording waits in the journal for the next start.
            if (file.dir().exists())
                journal.Remove(path);
            continue;
        }
        const AviRepairResult result = RepairAvi(path);
        report.append(result.repaired
                          ? QStringLiteral("Recovered the unfinished recording %1").arg(path)
                          : QStringLiteral("Could not recover the unfinished recording %1: %2")
                                .arg(path, result.reason));
        // A file that cannot be finished now will not be finished later
        // either: the operator hears about it once.
        journal.Remove(path);
    }
    return report;
}

} // namespace zelk
