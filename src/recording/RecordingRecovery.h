#pragma once

// Finishes the recordings that the journal still lists (a killed process or
// a power cut left them unfinished) and takes them off the journal. The
// journal lives in the user's settings folder and is not trusted: only the
// very file a recording created is repaired (same device, inode and birth,
// opened without following a link), a file that another copy of the program
// holds locked (it is writing or repairing it) is left alone with its entry,
// and an entry is marked before its repair starts, so that a repair that
// crashed the program is told once at the next start and never tried again.

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <thread>

namespace zelk {

class RecordingJournal;

// Told on the recovering thread which recording is being repaired and the
// share done, 0 to 1.
using RecoveryProgress = std::function<void(const QString& path, double done)>;

// Recovers every listed recording; stop, once set, ends the work before the
// next file is changed. Returns one line for the operator per recording:
// recovered, or why not.
QStringList RecoverUnfinishedRecordings(RecordingJournal& journal,
                                        const RecoveryProgress& progress = {},
                                        const std::atomic<bool>* stop = nullptr);

// Runs the recovery on a thread of its own, so that the window is up while
// a long repair runs.
class RecordingRecovery {
public:
    RecordingRecovery() = default;
    // Stops.
    ~RecordingRecovery();
    RecordingRecovery(const RecordingRecovery&) = delete;
    RecordingRecovery& operator=(const RecordingRecovery&) = delete;

    // Starts recovering; progress and done are called on the recovering
    // thread, done once at the end with the lines for the operator.
    void Start(RecordingJournal& journal, RecoveryProgress progress,
               std::function<void(const QStringList& report)> done);
    // Asks the recovery to end without changing another file, and waits for
    // it: a repair stops within a few thousand chunks, or, when it is
    // already writing, once its index is written.
    void Stop();

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace zelk
