#include "recording/RecordingRecovery.h"

#include "recording/AviRepair.h"
#include "recording/RecordingJournal.h"

#include <QFileInfo>

namespace zelk {

QStringList RecoverUnfinishedRecordings(RecordingJournal& journal) {
    QStringList report;
    for (const QString& path : journal.Pending()) {
        // A file that cannot be finished now will not be finished later
        // either, so every recording leaves the journal: the operator hears
        // about it once.
        if (!QFileInfo::exists(path)) {
            report.append(QStringLiteral("The unfinished recording %1 was not found").arg(path));
        } else if (const AviRepairResult result = RepairAvi(path); result.repaired) {
            report.append(QStringLiteral("Recovered the unfinished recording %1").arg(path));
        } else {
            report.append(QStringLiteral("Could not recover the unfinished recording %1: %2")
                              .arg(path, result.reason));
        }
        journal.Remove(path);
    }
    return report;
}

} // namespace zelk
