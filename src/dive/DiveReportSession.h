#pragma once

// Writes the report of a dive off the window thread, which only hears how
// far it is and how it ended: reading the tables and the pictures and
// writing both files takes as long as the disk and the dive make it.
//
// Threads: everything here belongs to the thread that owns it (the window
// thread). Each report runs on a thread of its own; its progress and its end
// come back through the mailbox. Cancel, or the session's end (File > Exit),
// tells it to stop at its next event; the threads are joined off the window
// thread, and by the destructor.

#include "common/Mailbox.h"
#include "common/ThreadReaper.h"
#include "dive/DiveReport.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>

namespace zelk::dive {

class DiveReportSession : public QObject {
    Q_OBJECT
public:
    explicit DiveReportSession(QObject* parent = nullptr);
    ~DiveReportSession() override;

    // Begins the report of the dive at folder: Progressed, then Finished
    // follow. Nothing while a report is being written.
    void Start(const QString& folder);
    // The report under way stops and writes nothing; Finished follows, with
    // no message.
    void Cancel();
    bool IsWriting() const { return stop_ != nullptr; }

signals:
    // From 0 to 1, a few hundred times in all.
    void Progressed(double done);
    void Finished(const zelk::dive::DiveReportResult& result);

private:
    void OnFinished(const DiveReportResult& result);

    std::shared_ptr<std::atomic<bool>> stop_; // the running report's; null when none runs
    Mailbox mailbox_;                         // the reports' news; outlives them
    ThreadReaper reaper_;                     // last: joins the reports before the rest goes
};

} // namespace zelk::dive
