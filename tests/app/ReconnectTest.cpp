// The whole client through drops of zelk-sim's video link and sensors port:
// the picture and the readings come back by themselves in the same
// connection, the operator is told over the picture, in the status bar and
// on the instruments, and no box is shown. The switch in the Tools menu is
// kept in the settings.
#include "app/CommandIds.h"
#include "app/MainFrame.h"
#include "common/widgets/ObjectNames.h"
#include "common/widgets/Warning.h"
#include "link/LinkRedial.h"
#include "link/widgets/CConnectDialog.h"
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
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTimer>
#include <gtest/gtest.h>

namespace zelk {
namespace {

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
        QTimer::singleShot(0, [] {
            auto* dialog = qobject_cast<CConnectDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            test::FillRemote(*dialog, "127.0.0.1", "pw");
            test::ConnectButton(*dialog)->click();
            QTimer::singleShot(test::kBound, dialog, &QDialog::reject);
        });
        frame.Action(cmd::kConnect)->trigger();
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

} // namespace
} // namespace zelk
