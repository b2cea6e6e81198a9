// The whole client against a server that misbehaves: one zelk-sim per row,
// each with one fault, and the real main window connected to it. Whatever
// the fault, the window keeps answering, memory stays bounded, and
// Disconnect and closing the window end within a few seconds. The
// sanitizer build reports what it finds by itself.
//
// It drives the main window rather than each subsystem alone because the
// faults meet there: a command answer that never comes while the video
// stalls, a disconnection while the sensors stream is garbage.
#include "app/CommandIds.h"
#include "app/MainFrame.h"
#include "common/widgets/Warning.h"
#include "link/widgets/CConnectDialog.h"
#include "support/ConnectDialogDriver.h"
#include "support/ResidentMemory.h"
#include "support/SimProcess.h"
#include "support/TempConfig.h"
#include "support/WaitUntil.h"

#include <QAction>
#include <QApplication>
#include <QTimer>
#include <gtest/gtest.h>

namespace zelk {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::ResidentKb;
using test::WaitUntil;

// How long the window is watched once the fault has come, how late a queued
// call may run, how far resident memory may grow, and how long Disconnect
// and closing may take. The bounds are far above a healthy client's figures
// under the sanitizers on a loaded machine, and far below a hang or an
// allocation as large as a bad length asks for.
constexpr auto kWatch = 3s;
constexpr auto kAnswerBound = 2s;
constexpr long kGrowthBoundKb = 300 * 1024;
constexpr auto kEndBound = 6s;
constexpr auto kStep = 100ms; // between two control records, and two looks at the window

struct FaultRow {
    const char* name;
    QStringList arguments;
};

class FaultMatrix : public testing::TestWithParam<FaultRow> {
protected:
    void SetUp() override {
        config.Reset();
        SetWarningSink([this](QWidget*, const QString&, const QString& text) { warnings << text; });
    }
    void TearDown() override { SetWarningSink({}); }

    // Runs "&Connect..." and drives the modal dialog: Remote Helm at loopback.
    void Connect(MainFrame& frame) {
        test::ConnectThroughDialog(*frame.Action(cmd::kConnect), "127.0.0.1", "pw");
    }

    // How long a call queued to the window now takes to run.
    static Clock::duration AnswerTime(MainFrame& frame) {
        bool ran = false;
        const auto posted = Clock::now();
        QTimer::singleShot(0, &frame, [&ran] { ran = true; });
        WaitUntil([&] { return ran; });
        return Clock::now() - posted;
    }

    test::TempConfig config;
    QStringList warnings;
};

TEST_P(FaultMatrix, TheWindowSurvivesAndEndsInTime) {
    test::SimProcess sim;
    ASSERT_TRUE(sim.Start(QStringList{"--device", "helm", "--password", "pw", "--command-port", "0",
                                      "--discovery-port", "0", "--video-small", "160x120@25",
                                      "--sensor-interval", "20"} +
                          GetParam().arguments));
    auto frame = std::make_unique<MainFrame>();
    DiscoveryOptions ports;
    ports.endpoints = sim.Ports();
    frame->SetDiscoveryOptions(ports);
    frame->show();
    Connect(*frame);
    ASSERT_TRUE(frame->IsConnected());
    const long residentBefore = ResidentKb();

    // The operator keeps steering, so that the command port has answers to
    // spoil; a one-shot fault is watched from the moment it came.
    const bool oneShot = GetParam().arguments.contains("--fault");
    const auto watchedFrom = Clock::now();
    Clock::time_point watchedUntil = watchedFrom + kWatch;
    bool fired = !oneShot;
    while (Clock::now() < watchedUntil) {
        frame->Control().SendControlRecord();
        const auto answer = AnswerTime(*frame);
        ASSERT_LT(answer, kAnswerBound)
            << "the window froze for " << std::chrono::duration<double>(answer).count() << " s";
        if (!fired && sim.WaitForOutput("fault: ", 0ms)) {
            fired = true;
            watchedUntil = Clock::now() + kWatch;
        }
        // The window's events run meanwhile: pictures, records, answers.
        const auto next = Clock::now() + kStep;
        WaitUntil([&] { return Clock::now() >= next; });
        ASSERT_LT(Clock::now() - watchedFrom, test::kBound + kWatch) << "the fault never came";
    }
    const long growth = ResidentKb() - residentBefore;
    EXPECT_LT(growth, kGrowthBoundKb) << "resident memory grew by " << growth << " kB";
    RecordProperty("resident_growth_kb", std::to_string(growth));

    auto started = Clock::now();
    frame->Action(cmd::kDisconnect)->trigger();
    EXPECT_TRUE(WaitUntil([&] { return !frame->IsConnected(); }, kEndBound));
    EXPECT_LT(Clock::now() - started, kEndBound);
    started = Clock::now();
    frame->close();
    frame.reset();
    EXPECT_LT(Clock::now() - started, kEndBound);
}

QStringList Fault(const char* plan) {
    return {"--fault", plan};
}

INSTANTIATE_TEST_SUITE_P(
    App, FaultMatrix,
    testing::Values(
        // One-shot faults, each on one port.
        FaultRow{"VideoClose", Fault("video close after 5 packets")},
        FaultRow{"VideoStall", Fault("video stall 2 after 5 packets")},
        FaultRow{"VideoGarbage", Fault("video garbage after 5 packets")},
        FaultRow{"VideoBadHeader", Fault("video bad-header after 5 packets")},
        FaultRow{"VideoSlow", Fault("video slow 3 latency 200 jitter 100 cap 20000 after 5 "
                                    "packets")},
        FaultRow{"SensorsClose", Fault("sensors close after 5 packets")},
        FaultRow{"SensorsStall", Fault("sensors stall 2 after 5 packets")},
        FaultRow{"SensorsGarbage", Fault("sensors garbage after 5 packets")},
        FaultRow{"SensorsSlow", Fault("sensors slow 3 latency 200 jitter 100 cap 100 after 5 "
                                      "packets")},
        FaultRow{"CommandsClose", Fault("commands close after 2 packets")},
        FaultRow{"CommandsStall", Fault("commands stall 2 after 2 packets")},
        FaultRow{"CommandsGarbage", Fault("commands garbage after 2 packets")},
        FaultRow{"CommandsSlow", Fault("commands slow 3 latency 300 jitter 100 after 2 packets")},
        // The bad streams the video and sensor code guard against, for the
        // whole run.
        FaultRow{"VideoBadKind", {"--video-fault", "bad-kind"}},
        FaultRow{"VideoZeroWidth", {"--video-fault", "zero-width"}},
        FaultRow{"VideoTooWide", {"--video-fault", "too-wide"}},
        FaultRow{"VideoTooLarge", {"--video-fault", "too-large"}},
        FaultRow{"VideoHeaderThenClose", {"--video-fault", "header-then-close"}},
        FaultRow{"VideoNegativeLength",
                 {"--video-fault", "negative-length", "--video-fault-after", "3"}},
        FaultRow{"VideoOversizedLength",
                 {"--video-fault", "oversized-length", "--video-fault-after", "3"}},
        FaultRow{"VideoWrongRawSize",
                 {"--video-fault", "wrong-raw-size", "--video-fault-after", "3"}},
        FaultRow{"VideoCorruptJpeg", {"--video-fault", "corrupt-jpeg", "--video-fault-after", "3"}},
        FaultRow{"VideoCloseMidPacket",
                 {"--video-fault", "close-mid-packet", "--video-fault-after", "3"}},
        FaultRow{"SensorsSplit", {"--sensor-split"}},
        FaultRow{"SensorsCutShort", {"--sensor-close-after", "20"}}),
    [](const auto& info) { return info.param.name; });

} // namespace
} // namespace zelk
