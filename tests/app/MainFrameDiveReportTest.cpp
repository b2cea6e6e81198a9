// File > Dive report... in the main window: the command, the report of a
// dive written while the window goes on and opened once written, and a
// folder that is no dive told in a box.
#include "account/UrlRecorder.h"
#include "app/CommandIds.h"
#include "app/MainFrame.h"
#include "common/widgets/Warning.h"
#include "dive/DiveEvents.h"
#include "dive/DiveFormat.h"
#include "dive/DiveReportSession.h"
#include "support/QtPrint.h"
#include "support/TempConfig.h"
#include "support/WaitUntil.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace zelk {
namespace {

using test::WaitUntil;

class MainFrameDiveReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Warnings land in the list instead of a box, so a test can read their text. The sink
        // captures this fixture, which is why TearDown takes it out again.
        SetWarningSink([this](QWidget*, const QString&, const QString& text) { warnings << text; });
        frame.show();
    }
    void TearDown() override { SetWarningSink({}); }

    test::TempConfig config;
    test::UrlRecorder urls{{QStringLiteral("file")}};
    QStringList warnings;
    // Declared last, so the window is built after the configuration and the URL recorder and
    // destroyed before them.
    MainFrame frame;
};

TEST_F(MainFrameDiveReportTest, FileWritesTheReportOfADiveAndOpensIt) {
    QAction* report = frame.Action(cmd::kDiveReport);
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->text(), QStringLiteral("Dive report..."));
    EXPECT_EQ(report->statusTip(), QStringLiteral("Write the report of a dive"));
    EXPECT_TRUE(report->isEnabled());
    // File is the first menu of the bar, so front() finds it without comparing its translated or
    // accelerated title.
    QMenu* file = frame.menuBar()->actions().front()->menu();
    EXPECT_TRUE(file->actions().contains(report));

    QTemporaryDir dive;
    QFile events(QDir(dive.path()).filePath(QLatin1String(dive::kEventsFile)));
    ASSERT_TRUE(events.open(QIODevice::WriteOnly));
    // A header line and one event are all this dive has: no pictures, telemetry or media. The
    // report must come out of that alone.
    events.write(dive::EventsTable::HeaderLine() +
                 dive::EventsTable::Line({1, "2027-01-04 12:02:00", 4.0, 90.0, 80, "", std::nullopt,
                                          "", "A lost tool"}));
    // Closing flushes the buffered text to disk, where the report will read it.
    events.close();

    // The call returns while the report is still being written, so the progress dialog can be
    // looked up straight after it.
    frame.WriteDiveReport(dive.path());
    // The progress is shown beside the window, which goes on.
    auto* progress = frame.findChild<QProgressDialog*>(QStringLiteral("reportProgress"));
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE(progress->isVisible());
    EXPECT_FALSE(progress->isModal());
    const QString page = QDir(dive.path()).filePath(QLatin1String(dive::kReportHtmlFile));
    // The page is opened only once the report is written. Both files and IsWriting() are therefore
    // checked below without another wait.
    ASSERT_TRUE(WaitUntil([&] { return !urls.opened.isEmpty(); }));
    EXPECT_EQ(urls.opened, QList<QUrl>{QUrl::fromLocalFile(page)});
    EXPECT_TRUE(
        QFileInfo(QDir(dive.path()).filePath(QLatin1String(dive::kReportPdfFile))).isFile());
    EXPECT_FALSE(frame.DiveReports().IsWriting());
    // The dialog may go a little later than the page opens, so its absence is waited for.
    EXPECT_TRUE(WaitUntil([&] {
        return frame.findChild<QProgressDialog*>(QStringLiteral("reportProgress")) == nullptr;
    }));
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join("; ").toStdString();
}

TEST_F(MainFrameDiveReportTest, AFolderThatIsNoDiveIsToldAndGetsNothing) {
    QTemporaryDir elsewhere;
    frame.WriteDiveReport(elsewhere.path());
    // The warning marks the end of the attempt. Only after it do the two checks below show that no
    // page was opened and no half-written file was left in the folder.
    ASSERT_TRUE(WaitUntil([&] { return !warnings.isEmpty(); }));
    EXPECT_TRUE(warnings.front().contains(QLatin1String("is no dive")))
        << warnings.front().toStdString();
    EXPECT_TRUE(urls.opened.isEmpty());
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
}

} // namespace
} // namespace zelk
