// The whole client through drops of zelk-sim's video link and sensors port:
// the picture and the readings come back by themselves in the same
// connection, the operator is told over the picture, in the status bar and
// on the instruments, and no box is shown. The switch in the Tools menu is
// kept in the settings. A recording goes on through the drops in one file.
#include "app/CommandIds.h"
#include "app/MainFrame.h"
#include "common/widgets/ObjectNames.h"
#include "common/widgets/Warning.h"
#include "link/LinkRedial.h"
#include "link/widgets/CConnectDialog.h"
#include "picture/StreamLimits.h"
#include "recording/AviProbe.h"
#include "recording/Caption.h"
#include "recording/TelemetryFormat.h"
#include "recording/TelemetryTrack.h"
#include "recording/widgets/RecordHandler.h"
#include "sensors/widgets/CSensorsDialog.h"
#include "support/ConnectDialogDriver.h"
#include "support/SimProcess.h"
#include "support/TempConfig.h"
#include "support/WaitUntil.h"
#include "video/widgets/CCameraControlDialog.h"
#include "video/widgets/CVideoWindow.h"
#include "video/widgets/VideoHealthPane.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTime>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <optional>

namespace zelk {
namespace {

using namespace std::chrono_literals;
using test::WaitUntil;

class ReconnectTest : public ::testing::Test {
protected:
    void SetUp() override {
        config.Reset();
        SetWarningSink([this](QWidget*, const QString&, const QString& text) { warnings << text; });
    }
    void TearDown() override { SetWarningSink({}); }

    // Runs "&Connect..." and drives the modal dialog: Remote Helm at loopback.
    static void Connect(MainFrame& frame) {
        test::ConnectThroughDialog(*frame.Action(cmd::kConnect), "127.0.0.1", "pw");
    }

    test::TempConfig config;
    QStringList warnings;
};

TEST_F(ReconnectTest, PictureAndReadingsComeBackByThemselvesAndTheOperatorIsTold) {
    test::SimProcess sim;
    ASSERT_TRUE(sim.Start({"--device", "helm", "--password", "pw", "--command-port", "0",
                           "--discovery-port", "0", "--video-small", "160x120@25"}));
    MainFrame frame;
    DiscoveryOptions ports;
    ports.endpoints = sim.Ports();
    frame.SetDiscoveryOptions(ports);
    frame.show();
    QStringList messages;
    QObject::connect(frame.statusBar(), &QStatusBar::messageChanged,
                     [&](const QString& message) { messages << message; });
    QAction* toggle = frame.Action(cmd::kReconnectLinks);
    ASSERT_NE(toggle, nullptr);
    EXPECT_TRUE(toggle->isChecked()); // on by default
    Connect(frame);
    ASSERT_TRUE(frame.IsConnected());
    ASSERT_TRUE(WaitUntil([&] { return !frame.VideoWindow()->ShownPicture().image.isNull(); }));
    ASSERT_TRUE(WaitUntil(
        [&] { return frame.Sensors().Arrivals(std::chrono::steady_clock::now()).itemCame; }));
    const auto* pane = frame.findChild<VideoHealthPane*>(QStringLiteral("videoHealth"));
    const auto* on = frame.CameraPanel()->findChild<QPushButton*>(ControlName(1009));
    ASSERT_TRUE(pane && on);
    EXPECT_TRUE(on->isChecked());

    ASSERT_TRUE(sim.SendLine(QStringLiteral("fault video drop 2")));
    ASSERT_TRUE(sim.SendLine(QStringLiteral("fault sensors drop 3")));
    const QRegularExpression reconnecting(
        QStringLiteral("^No video \u2014 reconnecting \\(\\d+ s\\)$"));
    ASSERT_TRUE(WaitUntil([&] { return reconnecting.match(pane->text()).hasMatch(); }))
        << pane->text().toStdString();
    EXPECT_TRUE(pane->IsAlarm());
    // Over the last picture, which stays.
    EXPECT_TRUE(reconnecting.match(frame.VideoWindow()->OverlayText()).hasMatch());
    EXPECT_FALSE(frame.VideoWindow()->ShownPicture().image.isNull());
    EXPECT_TRUE(on->isChecked());
    const QLabel* noData = frame.SensorsWindow()->NoDataLabel();
    ASSERT_TRUE(WaitUntil([&] { return !noData->isHidden(); }));
    EXPECT_TRUE(noData->text().startsWith(QStringLiteral("No data")));

    const QRegularExpression videoBack(QStringLiteral("^Video back after \\d+ s$"));
    const QRegularExpression readingsBack(QStringLiteral("^Readings back after \\d+ s$"));
    ASSERT_TRUE(WaitUntil([&] {
        return messages.indexOf(videoBack) >= 0 && messages.indexOf(readingsBack) >= 0;
    })) << messages.join(u'|').toStdString();
    EXPECT_TRUE(frame.IsConnected());
    EXPECT_TRUE(frame.Video().IsReceiving());
    EXPECT_TRUE(frame.VideoWindow()->OverlayText().isEmpty());
    EXPECT_TRUE(WaitUntil([&] { return !pane->IsAlarm(); }));
    EXPECT_TRUE(WaitUntil([&] { return noData->isHidden(); }));
    EXPECT_TRUE(on->isChecked());
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'|').toStdString();

    // Off, kept in the settings for the next start.
    toggle->trigger();
    EXPECT_FALSE(settings::kReconnectLinks.ReadBool());
    frame.Action(cmd::kDisconnect)->trigger();
    ASSERT_TRUE(WaitUntil([&] { return !frame.IsConnected(); }));
    MainFrame next;
    EXPECT_FALSE(next.Action(cmd::kReconnectLinks)->isChecked());
}

// When the recording's first and latest frames were written and whether it
// finished, as the recording thread tells.
class RecordingClock : public RecordingObserver {
public:
    void FrameWritten(std::int64_t /*frame*/) override {
        std::lock_guard lock(mutex_);
        latest_ = std::chrono::steady_clock::now();
        if (!first_)
            first_ = latest_;
    }
    void Finished(const std::string& /*path*/, RecordingEnd reason) override {
        std::lock_guard lock(mutex_);
        end_ = reason;
    }
    // From the first frame to the latest, which stands for the moment it
    // was written.
    std::chrono::microseconds Ran() const {
        std::lock_guard lock(mutex_);
        return std::chrono::duration_cast<std::chrono::microseconds>(latest_ -
                                                                     first_.value_or(latest_));
    }
    std::optional<RecordingEnd> End() const {
        std::lock_guard lock(mutex_);
        return end_;
    }

private:
    mutable std::mutex mutex_;
    std::optional<std::chrono::steady_clock::time_point> first_;
    std::chrono::steady_clock::time_point latest_{};
    std::optional<RecordingEnd> end_;
};

// Whether a frame shows "NO VIDEO" in the caption's strip: its bottom lines
// are the mask's white letters on black, give or take the JPEG's loss; a
// picture of zelk-sim's scene there is bands of colour and a counter.
bool MarkedNoVideo(const test::DecodedLuma& frame) {
    const std::vector<std::uint8_t> mask =
        RenderCaptionMask(QStringLiteral("NO VIDEO"), frame.width);
    if (frame.height < kCaptionLines || mask.size() != std::size_t(frame.width) * kCaptionLines)
        return false;
    std::int64_t difference = 0;
    for (int line = 0; line < kCaptionLines; ++line)
        for (int x = 0; x < frame.width; ++x)
            difference += std::abs(frame.At(x, frame.height - kCaptionLines + line) -
                                   mask[std::size_t(line) * frame.width + std::size_t(x)]);
    return difference < std::int64_t{20} * frame.width * kCaptionLines;
}

// The lines of a text file, without their ends.
QStringList LinesOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// A recording running while zelk-sim's video link drops twice: one file, as
// long as the clock ran, whose frames are the live pictures, then the last
// one marked "NO VIDEO" through each gap, then the live pictures again; the
// subtitles cue each gap where its frames are, the table's rows go on, and
// nobody is told the video stopped.
TEST_F(ReconnectTest, ARecordingGoesOnThroughDropsInOneFileWithTheLivePicturesAfterEach) {
    test::SimProcess sim;
    ASSERT_TRUE(sim.Start({"--device", "helm", "--password", "pw", "--command-port", "0",
                           "--discovery-port", "0", "--video-small", "160x120@25"}));
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("drops.avi")); // the chooser hands out a copy
    RecordingClock clock; // told until the frame's recording ends
    MainFrame frame;
    DiscoveryOptions ports;
    ports.endpoints = sim.Ports();
    frame.SetDiscoveryOptions(ports);
    frame.Video().SetRedialTimes({{50ms, 100ms, 200ms}, 5s});
    frame.Recording().AddObserver(clock);
    frame.RecordButton()->SetFileChooser(
        [&](QWidget*, const QString&, const QString&, const QString&) { return path; });
    frame.show();
    int stops = 0;
    int backs = 0;
    QObject::connect(&frame.Video(), &VideoSession::Stopping, [&] { ++stops; });
    QObject::connect(&frame.Video(), &VideoSession::LinkBack, [&] { ++backs; });
    QStringList messages;
    QObject::connect(frame.statusBar(), &QStatusBar::messageChanged,
                     [&](const QString& message) { messages << message; });
    Connect(frame);
    ASSERT_TRUE(frame.IsConnected());
    QAction* record = frame.Action(cmd::kRecord);
    ASSERT_TRUE(WaitUntil([&] { return record->isEnabled(); }));
    record->trigger();
    ASSERT_TRUE(frame.Recording().IsRecording());

    const QRegularExpression videoBack(QStringLiteral("^Video back after \\d+ s$"));
    const auto framesAfter = [&](std::int64_t more) {
        const std::int64_t until = frame.Recording().FramesWritten() + more;
        return WaitUntil([&] { return frame.Recording().FramesWritten() >= until; });
    };
    ASSERT_TRUE(framesAfter(25));
    for (int drop = 1; drop <= 2; ++drop) {
        ASSERT_TRUE(sim.SendLine(QStringLiteral("fault video drop 1")));
        ASSERT_TRUE(WaitUntil([&] { return backs == drop; })) << drop;
        ASSERT_TRUE(framesAfter(25)) << "the live pictures after the drop";
    }
    EXPECT_GE(messages.filter(videoBack).size(), 1) << messages.join(u'|').toStdString();
    record->trigger();
    ASSERT_TRUE(WaitUntil([&] { return clock.End().has_value(); }));
    EXPECT_EQ(clock.End(), RecordingEnd::Stopped);
    EXPECT_EQ(stops, 0);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'|').toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("drops (2).avi"))))
        << "the pictures kept their size";

    const test::AviFacts facts = test::ProbeAvi(path.toStdString());
    ASSERT_TRUE(facts.opened);
    EXPECT_EQ(facts.width, 160);
    EXPECT_EQ(av_cmp_q(facts.frameRate, AVRational{25, 1}), 0);
    EXPECT_EQ(facts.declaredFrames, facts.packets);
    // The last frame begins where the clock was when it was written.
    constexpr std::int64_t kFrameMicroseconds = 40'000;
    EXPECT_NEAR(static_cast<double>(facts.durationMicroseconds - kFrameMicroseconds),
                static_cast<double>(clock.Ran().count()), kFrameMicroseconds)
        << "as long as the clock ran, within a frame";

    // Live, a gap, live, a gap, live: the runs of frames marked or not.
    const std::vector<test::DecodedLuma> frames = test::DecodeAviFrames(path.toStdString());
    ASSERT_EQ(static_cast<std::int64_t>(frames.size()), facts.packets);
    struct Run {
        bool marked;
        std::size_t first;
        std::size_t count;
    };
    std::vector<Run> runs;
    for (std::size_t n = 0; n < frames.size(); ++n) {
        const bool marked = MarkedNoVideo(frames[n]);
        if (runs.empty() || runs.back().marked != marked)
            runs.push_back({marked, n, 0});
        ++runs.back().count;
    }
    ASSERT_EQ(runs.size(), 5u) << "live, lost, live, lost, live";
    for (std::size_t n = 0; n < runs.size(); ++n) {
        EXPECT_EQ(runs[n].marked, n % 2 == 1) << "run " << n;
        EXPECT_GE(runs[n].count, 20u) << "run " << n;
    }
    // The picture after a gap is a new one, not the last before it again.
    for (const std::size_t gap : {std::size_t{1}, std::size_t{3}}) {
        const test::DecodedLuma& before = frames[runs[gap].first - 1];
        const test::DecodedLuma& after = frames[runs[gap].first + runs[gap].count];
        int difference = 0;
        for (int line = 0; line < before.height - kCaptionLines; ++line)
            for (int x = 0; x < before.width; ++x)
                difference += std::abs(after.At(x, line) - before.At(x, line));
        EXPECT_GT(difference, 0) << "after gap " << gap;
    }

    // A cue over each gap's frames, from the first marked one on.
    const QStringList cues = LinesOf(TelemetryTrack::SubtitlePath(path));
    std::vector<QString> lostCues;
    for (qsizetype n = 1; n < cues.size(); ++n)
        if (cues[n].startsWith(QStringLiteral("Video lost ")))
            lostCues.push_back(cues[n - 1]);
    ASSERT_EQ(lostCues.size(), 2u) << cues.join(u'|').toStdString();
    for (std::size_t n = 0; n < lostCues.size(); ++n) {
        const Run& gap = runs[2 * n + 1];
        const auto at = [](std::size_t frameNumber) {
            return QTime::fromMSecsSinceStartOfDay(static_cast<int>(frameNumber * 40))
                .toString(QStringLiteral("HH:mm:ss,zzz"));
        };
        EXPECT_EQ(lostCues[n],
                  QStringLiteral("%1 --> %2").arg(at(gap.first), at(gap.first + gap.count)));
    }

    // The readings kept coming through the gaps: rows in every run, in order.
    const QStringList table = LinesOf(TelemetryTrack::TablePath(path));
    ASSERT_GT(table.size(), 1);
    std::vector<int> rowsInRun(runs.size(), 0);
    std::int64_t latest = -1;
    for (qsizetype n = 1; n < table.size(); ++n) {
        const QStringList cells = table[n].split(u',');
        ASSERT_EQ(cells.size(), telemetry::kFrame + 1) << table[n].toStdString();
        if (cells[telemetry::kFrame].isEmpty())
            continue; // before the first frame
        const std::int64_t frameNumber = cells[telemetry::kFrame].toLongLong();
        EXPECT_GE(frameNumber, latest) << table[n].toStdString();
        latest = frameNumber;
        for (std::size_t run = 0; run < runs.size(); ++run)
            if (std::size_t(frameNumber) >= runs[run].first &&
                std::size_t(frameNumber) < runs[run].first + runs[run].count)
                ++rowsInRun[run];
    }
    for (std::size_t run = 0; run < runs.size(); ++run)
        EXPECT_GT(rowsInRun[run], 0) << "run " << run;
    EXPECT_LT(latest, facts.packets);
}

} // namespace
} // namespace zelk
