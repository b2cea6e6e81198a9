/*
 * Runs one report at a time on its own thread and brings its news back to the owner as signals.
 * Start shares a stop flag with the thread and hands the thread to reaper_; progress and result
 * return through mailbox_, and OnFinished clears stop_. That pointer is also the busy mark, so a
 * cancelled report still blocks Start until its end arrives.
 */
#include "dive/DiveReportSession.h"

#include <QFileInfo>

#include <cmath>
#include <system_error>
#include <thread>

namespace zelk::dive {
namespace {

constexpr int kProgressSteps = 200;

// A report's thread, joined when the last reference goes.
struct ReportThread {
    std::thread thread;
    ReportThread() = default;
    ReportThread(const ReportThread&) = delete;
    ReportThread& operator=(const ReportThread&) = delete;
    ~ReportThread() {
        if (thread.joinable())
            thread.join();
    }
};

} // namespace

DiveReportSession::DiveReportSession(QObject* parent) : QObject(parent) {}

DiveReportSession::~DiveReportSession() {
    // The report posts to this object: it ends while it can take the posts.
    Cancel();
    reaper_.Finish();
}

void DiveReportSession::Start(const QString& folder) {
    if (IsWriting())
        return;
    auto job = std::make_shared<ReportThread>();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    try {
        job->thread = std::thread([this, folder, stop] {
            int told = -1;
            const DiveReportResult result = WriteDiveReport(
                folder,
                [this, &told](double done) {
                    // Only each step of the bar is worth a post.
                    const int step = int(std::floor(done * kProgressSteps));
                    // told begins at -1 so that step 0 is posted too; 0.012 and 0.014 both give
                    // step 2, so the second is dropped.
                    if (step == told)
                        return;
                    told = step;
                    mailbox_.Post([this, done] { emit Progressed(done); });
                },
                stop.get());
            mailbox_.Post([this, result] { OnFinished(result); });
        });
    } catch (const std::system_error&) {
        DiveReportResult failed;
        failed.message =
            QStringLiteral(
                "The report of %1 could not be written: the program has no thread left for it.")
                .arg(QFileInfo(folder).fileName());
        emit Finished(failed);
        return;
    }
    // Set only once the thread exists: after a failed launch stop_ stays null and Start can be
    // called again.
    stop_ = std::move(stop);
    reaper_.Hand(std::move(job));
}

void DiveReportSession::Cancel() {
    if (stop_ != nullptr)
        *stop_ = true;
}

void DiveReportSession::OnFinished(const DiveReportResult& result) {
    // Cleared before the signal, so a slot on Finished can call Start at once.
    stop_.reset();
    emit Finished(result);
}

} // namespace zelk::dive
