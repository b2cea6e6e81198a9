// The main frame's part of the dive report: the command, the folder asked
// for, the progress shown while the report's session writes it, and the
// report opened once written.
#include "app/MainFrame.h"

#include "app/CommandIds.h"
#include "common/AppIdentity.h"
#include "common/widgets/Warning.h"
#include "dive/DiveFormat.h"
#include "dive/DiveReportSession.h"
#include "dive/DiveSettings.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QProgressDialog>
#include <QStatusBar>
#include <QUrl>

#include <cmath>

namespace zelk {
namespace {

// The session reports progress as a fraction and the dialog counts whole steps: 0.25 becomes 50,
// and 0.333 gives 66.6, which rounds to 67.
constexpr int kProgressSteps = 200;

} // namespace

void MainFrame::CreateDiveReport() {
    diveReports_ = new dive::DiveReportSession(this);
    connect(AddAction(cmd::kDiveReport, tr("Dive report...")), &QAction::triggered, this,
            &MainFrame::OnDiveReport);
    connect(diveReports_, &dive::DiveReportSession::Progressed, this, [this](double done) {
        // The dialog exists only from WriteDiveReport to OnDiveReportWritten; progress heard
        // outside that span is dropped.
        if (reportProgress_ != nullptr)
            reportProgress_->setValue(int(std::lround(done * kProgressSteps)));
    });
    connect(diveReports_, &dive::DiveReportSession::Finished, this,
            &MainFrame::OnDiveReportWritten);
}

void MainFrame::OnDiveReport() {
    if (diveReports_->IsWriting()) {
        reportProgress_->raise();
        return;
    }
    const QString dives = dive::DivesFolder();
    const QString last = dive::LastDive(dives);
    // The dialog opens at the dives folder when there is no last dive; cancelling it returns an
    // empty string, and nothing is started.
    const QString folder =
        QFileDialog::getExistingDirectory(this, tr("Dive report"), last.isEmpty() ? dives : last);
    if (!folder.isEmpty())
        WriteDiveReport(folder);
}

void MainFrame::WriteDiveReport(const QString& folder) {
    // Checked here too, as callers can come straight to this public method: a second run would
    // overwrite reportProgress_ while the first still needs it.
    if (diveReports_->IsWriting())
        return;
    // The window goes on meanwhile: the progress is shown beside it, not over it.
    reportProgress_ =
        new QProgressDialog(tr("Writing the report of %1...").arg(QFileInfo(folder).fileName()),
                            tr("Cancel"), 0, kProgressSteps, this);
    reportProgress_->setObjectName(QStringLiteral("reportProgress"));
    reportProgress_->setWindowTitle(tr("Dive report"));
    reportProgress_->setWindowModality(Qt::NonModal);
    // By default the dialog resets and hides itself on reaching its maximum. Here a fraction of
    // 1.0 sets step 200 and the dialog stays up until Finished arrives.
    reportProgress_->setAutoClose(false);
    reportProgress_->setAutoReset(false);
    reportProgress_->setMinimumDuration(0);
    connect(reportProgress_, &QProgressDialog::canceled, diveReports_,
            &dive::DiveReportSession::Cancel);
    reportProgress_->setValue(0);
    reportProgress_->show();
    // Started last, so that the dialog and its Cancel connection are in place before the first
    // progress or result.
    diveReports_->Start(folder);
}

void MainFrame::OnDiveReportWritten(const dive::DiveReportResult& result) {
    if (reportProgress_ != nullptr) {
        // Deletion waits for the event loop, so the link is cut first: a late cancel from this
        // dialog must not stop a report started after it.
        reportProgress_->disconnect(diveReports_);
        reportProgress_->deleteLater();
        reportProgress_ = nullptr;
    }
    // Three outcomes: written, failed with a message, or neither, which is taken as a cancelled
    // run.
    if (result.written) {
        statusBar()->showMessage(
            tr("The report is written: %1 and %2 in %3")
                .arg(QLatin1String(dive::kReportHtmlFile), QLatin1String(dive::kReportPdfFile),
                     QDir::toNativeSeparators(QFileInfo(result.htmlPath).absolutePath())));
        QDesktopServices::openUrl(QUrl::fromLocalFile(result.htmlPath));
    } else if (!result.message.isEmpty()) {
        ShowWarning(this, kAppName, result.message);
    } else {
        statusBar()->showMessage(tr("The report was stopped: nothing was written."));
    }
}

} // namespace zelk
