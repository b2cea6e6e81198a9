#include "ScriptedPeer.h"
#include "sensors/widgets/CCompassGauge.h"
#include "sensors/widgets/CDepthGauge.h"
#include "sensors/widgets/CLightGauge.h"
#include "sensors/widgets/CSensorsDialog.h"

#include <QGroupBox>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

namespace zelk {
namespace {

using test::Loopback;
using test::ScriptedPeer;

constexpr int kWaitMs = 5000;

std::unique_ptr<CSensorsDialog> OpenWindow(std::uint16_t sensorsPort) {
    auto window = std::make_unique<CSensorsDialog>(nullptr);
    Endpoints endpoints;
    endpoints.sensorsPort = sensorsPort;
    window->SetEndpoints(endpoints);
    return window;
}

bool Shows(const CSensorsDialog& window, const SensorRecord& record) {
    return window.CompassGauge()->Heading() == record.heading &&
           window.DepthGauge()->Depth() == record.depth * 0.1 &&
           window.DepthGauge()->JetAMarks() == (5 * record.jetA) / 252 &&
           window.CompassGauge()->JetLeftMarks() == record.jetLeft / 50;
}

TEST(SensorsDialogTest, InstrumentsFollowOnlyTheNewestConnection) {
    ScriptedPeer first, second;
    auto window = OpenWindow(first.Port());
    window->StartSensorReceiver(Loopback(), {1, 2, 3, 4});
    ASSERT_TRUE(first.Accept());
    EXPECT_EQ(first.ReadId(), (ConnectionId{1, 2, 3, 4}));
    const SensorRecord early{64, 252, -252, 50, -50, 125, 90};
    ASSERT_TRUE(first.Send(early.Encode()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Shows(*window, early); }, kWaitMs));
    EXPECT_NEAR(window->LightGauge()->Light(), 50.1, 0.01);
    EXPECT_EQ(window->CompassGauge()->JetRightMarks(), -1);
    EXPECT_EQ(window->DepthGauge()->JetBMarks(), -5);

    // A new connection: the earlier receiver is gone before the new one runs.
    window->SetEndpoints(Endpoints{.sensorsPort = second.Port()});
    window->StartSensorReceiver(Loopback(), {5, 6, 7, 8});
    EXPECT_TRUE(first.SeesClientGone());
    ASSERT_TRUE(second.Accept());
    EXPECT_EQ(second.ReadId(), (ConnectionId{5, 6, 7, 8}));
    const SensorRecord late{0, -500, 0, 100, 0, -15, 359};
    ASSERT_TRUE(second.Send(late.Encode()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Shows(*window, late); }, kWaitMs));
    EXPECT_EQ(window->LatestRecord(), late);

    // The window may go while its receiver waits for bytes.
    window.reset();
    EXPECT_TRUE(second.SeesClientGone());
}

TEST(SensorsDialogTest, EndOfStreamKeepsReadingsAndFailedConnectWarns) {
    ScriptedPeer peer;
    const std::uint16_t port = peer.Port();
    auto window = OpenWindow(port);
    window->StartSensorReceiver(Loopback(), {});
    ASSERT_TRUE(peer.Accept());
    const SensorRecord last{255, 0, 0, 0, 0, 42, 7};
    ASSERT_TRUE(peer.Send(last.Encode()));
    peer.Close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Shows(*window, last); }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->IsSensorReceiverRunning(); }, kWaitMs));
    EXPECT_TRUE(window->findChildren<QMessageBox*>().isEmpty());

    window->StopSensorReceiver();
    EXPECT_TRUE(Shows(*window, last)); // stopping changes no instrument

    {
        ScriptedPeer gone; // a port nobody listens on any more
        window->SetEndpoints(Endpoints{.sensorsPort = gone.Port()});
    }
    window->StartSensorReceiver(Loopback(), {});
    QMessageBox* box = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto boxes = window->findChildren<QMessageBox*>();
            box = boxes.isEmpty() ? nullptr : boxes.first();
            return box && box->isVisible();
        },
        kWaitMs));
    EXPECT_EQ(box->text(), QStringLiteral("Can not connect to the sensors port"));
    EXPECT_EQ(box->windowTitle(), QStringLiteral("ZELK Client"));
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
    EXPECT_FALSE(window->IsSensorReceiverRunning());
    EXPECT_TRUE(Shows(*window, last));
}

TEST(SensorsDialogTest, LayoutAndCaptionTimer) {
    CSensorsDialog window(nullptr);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Sensors"));
    EXPECT_EQ(window.size(), QSize(155, 312));
    EXPECT_EQ(window.findChild<QWidget*>(QStringLiteral("control1034")), window.LightGauge());
    EXPECT_EQ(window.findChild<QWidget*>(QStringLiteral("control1021")), window.CompassGauge());
    EXPECT_EQ(window.findChild<QWidget*>(QStringLiteral("control1020")), window.DepthGauge());
    EXPECT_EQ(window.CompassGauge()->geometry(), QRect(15, 85, 117, 107));
    QStringList titles;
    for (const QGroupBox* box : window.findChildren<QGroupBox*>())
        titles << box->title();
    EXPECT_EQ(titles, (QStringList{"Light", "Orientation", "Depth"}));
    // Zero readings before any record.
    EXPECT_EQ(window.LightGauge()->Light(), 0.0);
    EXPECT_TRUE(Shows(window, SensorRecord{}));

    // The caption's beat runs while the window is hidden.
    const auto* timer = window.findChild<QTimer*>(QStringLiteral("timer1"));
    ASSERT_TRUE(timer);
    EXPECT_EQ(timer->interval(), 1000);
    QSignalSpy ticks(&window, &CSensorsDialog::CaptionTimerTick);
    EXPECT_TRUE(ticks.wait(3000));
}

} // namespace
} // namespace zelk
