#include "common/widgets/DialogUnits.h"
#include "common/widgets/ObjectNames.h"
#include "common/widgets/Warning.h"
#include "sensors/SensorSession.h"
#include "sensors/widgets/CCompassGauge.h"
#include "sensors/widgets/CDepthGauge.h"
#include "sensors/widgets/CLightGauge.h"
#include "sensors/widgets/CSensorsDialog.h"
#include "support/ScriptedPeer.h"
#include "support/WaitUntil.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace zelk {
namespace {

using test::Bytes;
using test::ScriptedPeer;

// A sensors window showing its own session.
struct SensorsWindow {
    // The port has to be in place before a test calls Start, which takes the address and the
    // identifier but no port.
    explicit SensorsWindow(std::uint16_t sensorsPort) {
        session.SetEndpoints(Endpoints{.sensorsPort = sensorsPort});
    }
    // The receiver calls into the window: it ends first.
    ~SensorsWindow() { session.Stop(); }
    // Ends the receiver as a disconnect would, then has the window work out its data age at once,
    // so that a test can check the marking right after without running the event loop.
    void Stop() {
        session.Stop();
        window->ShowDataAge();
    }

    // Keep the session declared before the window: the window's initializer takes a reference to
    // it, and on destruction the window goes first. The tests also unpack the two by position.
    SensorSession session;
    std::unique_ptr<CSensorsDialog> window = std::make_unique<CSensorsDialog>(nullptr, session);
};

// Tells whether the window has reached a given record, as the condition to wait on. It compares
// heading, depth, jetA and jetLeft; light, jetB and jetRight are left out and need their own
// checks. Depth is compared exactly, so the gauge must hold the very product depth * 0.1. The mark
// counts use integer division, which drops the remainder toward zero: jetA 252 gives 5 marks, and
// -500 gives -2500 / 252 = -9.
bool Shows(const CSensorsDialog& window, const SensorRecord& record) {
    return window.CompassGauge()->Heading() == record.heading &&
           window.DepthGauge()->Depth() == record.depth * 0.1 &&
           window.DepthGauge()->JetAMarks() == (5 * record.jetA) / 252 &&
           window.CompassGauge()->JetLeftMarks() == record.jetLeft / 50;
}

TEST(SensorsDialogTest, InstrumentsShowTheSessionsReadings) {
    ScriptedPeer peer;
    SensorsWindow sensors(peer.Port());
    auto& [session, window] = sensors;
    session.Start(kLoopbackIpv4, {1, 2, 3, 4});
    ASSERT_TRUE(peer.Accept());
    EXPECT_EQ(peer.Read(4), (Bytes{1, 2, 3, 4}));
    // The fields run light, jetA, jetB, jetLeft, jetRight, depth, heading. Here depth 125 must
    // read 12.5, and jetLeft 50 must give one mark.
    const SensorRecord early{64, 252, -252, 50, -50, 125, 90};
    ASSERT_TRUE(peer.Send(early.Encode()));
    ASSERT_TRUE(test::WaitUntil([&] { return Shows(*window, early); }));
    EXPECT_NEAR(window->LightGauge()->Light(), 50.1, 0.01);
    EXPECT_EQ(window->CompassGauge()->JetRightMarks(), -1);
    EXPECT_EQ(window->DepthGauge()->JetBMarks(), -5);
    // Differs from the early record in each field that Shows compares, so the wait cannot end on
    // the old readings. It also takes depth below zero, to -1.5.
    const SensorRecord late{0, -500, 0, 100, 0, -15, 359};
    ASSERT_TRUE(peer.Send(late.Encode()));
    ASSERT_TRUE(test::WaitUntil([&] { return Shows(*window, late); }));
}

// Counts the work delivered to the object it watches.
class QueuedCallCounter : public QObject {
public:
    int Count() const { return count_; }

protected:
    // Qt delivers a queued call as a MetaCall event in the thread of its receiver, so the count is
    // changed and read on the test's thread and needs no lock. Returning false passes the event
    // on; true would swallow the update and the gauges would never change.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MetaCall)
            ++count_;
        return false;
    }

private:
    int count_ = 0;
};

// A shown window whose receiver is connected to the peer, counting the
// work posted to it.
struct ReceivingWindow {
    // The peer comes before the window because the window's initializer asks it for its port.
    ScriptedPeer peer;
    SensorsWindow sensors{peer.Port()};
    QueuedCallCounter calls;

    // Starts the receiver; false when the peer did not get its identifier.
    bool Start() {
        sensors.window->findChild<Mailbox*>()->installEventFilter(&calls);
        sensors.session.Start(kLoopbackIpv4, {});
        return peer.Accept() && peer.Read(4) == Bytes(4, 0);
    }
};

TEST(SensorsDialogTest, FloodQueuesOneUpdateAndShowsTheNewestRecord) {
    ReceivingWindow receiving;
    auto& [peer, sensors, calls] = receiving;
    const auto& window = sensors.window;
    ASSERT_TRUE(receiving.Start());

    constexpr int kRecords = 20000;
    std::vector<std::uint8_t> stream;
    SensorRecord last;
    for (int i = 0; i < kRecords; ++i) {
        // Depth carries the running number, which makes each record distinct; 19999 still fits in
        // 16 bits.
        last = SensorRecord{1, 0, 0, 0, 0, static_cast<std::int16_t>(i), 0};
        const auto bytes = last.Encode();
        stream.insert(stream.end(), bytes.begin(), bytes.end());
    }
    // At 14 bytes a record the stream has 280000 bytes: four full blocks of 65536 and a last one
    // of 17856.
    for (std::size_t at = 0; at < stream.size(); at += 65536)
        ASSERT_TRUE(
            peer.Send(stream.data() + at, std::min<std::size_t>(65536, stream.size() - at)));
    // This thread takes no event until the receiver has them all, so every
    // update it posted is still queued.
    ASSERT_TRUE(test::WaitUntil([&] { return sensors.session.LatestRecord() == last; },
                                test::kBound, test::QtEvents::Hold));

    ASSERT_TRUE(test::WaitUntil([&] { return Shows(*window, last); }));
    // One call for each record would count up to 20000 here. The bound leaves room for one call
    // beyond the single pending update.
    EXPECT_LE(calls.Count(), 2);
}

// A replay hands its readings on the window thread: the window takes them
// there, with no post to itself and back.
TEST(SensorsDialogTest, AReplayedReadingTakesNoPostToTheWindow) {
    SensorsWindow sensors(0);
    auto& [session, window] = sensors;
    QueuedCallCounter calls;
    window->findChild<Mailbox*>()->installEventFilter(&calls);
    window->SetRepaintInterval(std::chrono::milliseconds(0));
    session.StartReplay();
    const SensorRecord replayed{0, 0, 0, 0, 0, 42, 123};
    session.ShowRecorded(replayed);
    ASSERT_TRUE(test::WaitUntil([&] { return Shows(*window, replayed); }));
    EXPECT_EQ(calls.Count(), 0);
    session.StopReplay();
}

TEST(SensorsDialogTest, RecordsWithinTheRepaintIntervalWaitForItsEnd) {
    ReceivingWindow receiving;
    auto& [peer, sensors, calls] = receiving;
    const auto& window = sensors.window;
    // An hour is far longer than the test runs, so the second record cannot appear merely because
    // the interval ran out.
    window->SetRepaintInterval(std::chrono::hours(1));
    ASSERT_TRUE(receiving.Start());

    const SensorRecord first{0, 0, 0, 0, 0, 10, 10};
    const SensorRecord second{0, 0, 0, 0, 0, 20, 20};
    ASSERT_TRUE(peer.Send(first.Encode()));
    ASSERT_TRUE(test::WaitUntil([&] { return Shows(*window, first); })); // at once
    ASSERT_TRUE(peer.Send(second.Encode()));
    // Waits until a second call has reached the window. Without this the next check could pass
    // simply because the second record had not arrived yet.
    ASSERT_TRUE(test::WaitUntil([&] { return calls.Count() >= 2; }));
    EXPECT_TRUE(Shows(*window, first));

    window->SetRepaintInterval(std::chrono::milliseconds(0)); // the interval ends now
    EXPECT_TRUE(test::WaitUntil([&] { return Shows(*window, second); }));
}

// Stale means that all three gauges are disabled. The label must agree on each call, including
// those made while waiting, so a half-greyed window with its label up fails the test. isHidden
// looks at the label's own state, whereas isVisible would also be false whenever the window itself
// is not on screen.
bool ShowsStale(const CSensorsDialog& window) {
    const bool greyed = !window.LightGauge()->isEnabled() && !window.CompassGauge()->isEnabled() &&
                        !window.DepthGauge()->isEnabled();
    const QLabel* noData = window.NoDataLabel();
    EXPECT_EQ(greyed, !noData->isHidden()) << "the instruments and the label disagree";
    return greyed;
}

// Records that stop coming leave the last readings on the instruments, greyed
// under "No data for N s", until the next record comes or the receiver stops.
TEST(SensorsDialogTest, ReadingsTurnStaleWhenRecordsStopAndFreshWhenTheyFlowAgain) {
    using Clock = std::chrono::steady_clock;
    ReceivingWindow receiving;
    auto& [peer, sensors, calls] = receiving;
    const auto& window = sensors.window;
    ASSERT_TRUE(receiving.Start());
    const SensorRecord first{200, 0, 100, 0, 100, 55, 270};
    // Before the send: the record arrives later, and is shown later still,
    // so the readings may turn stale less than 2 s after the window showed it.
    const auto beforeRecord = Clock::now();
    ASSERT_TRUE(peer.Send(first.Encode()));
    ASSERT_TRUE(test::WaitUntil([&] { return Shows(*window, first); }));
    EXPECT_FALSE(ShowsStale(*window));
    const QSize size = window->CompassGauge()->size();
    const QImage fresh = window->CompassGauge()->Render(size);

    ASSERT_TRUE(test::WaitUntil([&] { return ShowsStale(*window); }));
    EXPECT_GT(Clock::now() - beforeRecord, SensorSession::kStaleAfter);
    const QString text = window->NoDataLabel()->text();
    ASSERT_TRUE(text.startsWith("No data for ") && text.endsWith(" s")) << text.toStdString();
    EXPECT_GE(text.section(' ', 3, 3).toInt(), 2) << text.toStdString();
    EXPECT_TRUE(Shows(*window, first));
    EXPECT_NE(window->CompassGauge()->Render(size), fresh) << "stale readings look greyed";

    const SensorRecord second{10, 0, 0, 0, 0, 80, 90};
    ASSERT_TRUE(peer.Send(second.Encode()));
    ASSERT_TRUE(test::WaitUntil([&] { return Shows(*window, second); }));
    EXPECT_FALSE(ShowsStale(*window));

    // Disconnected while fresh: the readings stay, greyed at once under
    // "No data", since nothing receives them any more.
    sensors.Stop();
    EXPECT_TRUE(ShowsStale(*window));
    EXPECT_EQ(window->NoDataLabel()->text(), QStringLiteral("No data"));
    EXPECT_TRUE(Shows(*window, second));
}

// Records the warnings shown while it lives, instead of showing them.
class WarningRecorder {
public:
    struct Warning {
        QWidget* owner;
        QString caption, text;
    };
    // The sink keeps a pointer to this recorder, so the recorder has to stay where it is until its
    // destructor takes the sink away.
    WarningRecorder() {
        SetWarningSink([this](QWidget* owner, const QString& caption, const QString& text) {
            // Warnings must arrive on the GUI thread, which is also why the list needs no lock.
            EXPECT_EQ(QThread::currentThread(), qApp->thread());
            shown_.push_back({owner, caption, text});
        });
    }
    ~WarningRecorder() { SetWarningSink(nullptr); }
    const std::vector<Warning>& Shown() const { return shown_; }

private:
    std::vector<Warning> shown_;
};

TEST(SensorsDialogTest, EndOfStreamKeepsReadingsAndFailedConnectWarns) {
    // Declared first and so destroyed last: a warning given while the window and its session wind
    // down still finds the recorder.
    WarningRecorder recorder;
    const auto& warnings = recorder.Shown();
    ScriptedPeer peer;
    SensorsWindow sensors(peer.Port());
    auto& [session, window] = sensors;
    session.Start(kLoopbackIpv4, {});
    ASSERT_TRUE(peer.Accept());
    const SensorRecord last{255, 0, 0, 0, 0, 42, 7};
    ASSERT_TRUE(peer.Send(last.Encode()));
    // Closing right behind the record checks that the end of the stream does not overtake the last
    // reading.
    peer.Close();
    ASSERT_TRUE(test::WaitUntil([&] { return Shows(*window, last); }));
    ASSERT_TRUE(test::WaitUntil([&] { return !session.IsRunning(); }));

    EXPECT_TRUE(warnings.empty()); // the end of the stream is no news
    sensors.Stop();
    EXPECT_TRUE(Shows(*window, last)); // stopping changes no instrument

    {
        // The port is read while the peer still holds it. The peer goes at the closing brace, so
        // the next connect finds no listener.
        ScriptedPeer gone; // a port nobody listens on any more
        session.SetEndpoints(Endpoints{.sensorsPort = gone.Port()});
    }
    session.Start(kLoopbackIpv4, {});
    ASSERT_TRUE(test::WaitUntil([&] { return !warnings.empty(); }));
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].owner, window.get());
    EXPECT_EQ(warnings[0].caption, QStringLiteral("ZELK Client"));
    EXPECT_EQ(warnings[0].text, QStringLiteral("Can not connect to the sensors port"));
    EXPECT_FALSE(session.IsRunning());
    EXPECT_TRUE(Shows(*window, last));
}

TEST(SensorsDialogTest, Layout) {
    SensorSession session;
    CSensorsDialog window(nullptr, session);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Sensors"));
    const DialogUnits units(&window);
    EXPECT_EQ(window.size(), QSize(units.X(103), units.Y(192)));
    EXPECT_EQ(window.findChild<QWidget*>(ControlName(1034)), window.LightGauge());
    EXPECT_EQ(window.findChild<QWidget*>(ControlName(1021)), window.CompassGauge());
    EXPECT_EQ(window.findChild<QWidget*>(ControlName(1020)), window.DepthGauge());
    EXPECT_EQ(window.CompassGauge()->geometry(), units.Rect(10, 52, 78, 66));
    QStringList titles;
    for (const QGroupBox* box : window.findChildren<QGroupBox*>())
        titles << box->title();
    EXPECT_EQ(titles, (QStringList{"Light", "Orientation", "Depth"}));
    // Zero readings before any record, greyed: no vehicle said so.
    EXPECT_EQ(window.LightGauge()->Light(), 0.0);
    EXPECT_TRUE(Shows(window, SensorRecord{}));
    EXPECT_TRUE(ShowsStale(window));
    EXPECT_EQ(window.NoDataLabel()->text(), QStringLiteral("No data"));
}

} // namespace
} // namespace zelk
