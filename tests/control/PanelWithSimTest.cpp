/*
 * Clicks two buttons of a motors panel and compares what reaches a simulator server running in the
 * same process. A click travels from the panel through the session and the command thread over a
 * loopback socket, and returns to the test through the onControl callback. No joystick takes part,
 * so the list of records can be compared exactly.
 */
#include "CommandServer.h"
#include "common/widgets/ObjectNames.h"
#include "control/ControlSession.h"
#include "control/widgets/CMotorsControlDialog.h"
#include "support/SimClient.h"
#include "support/WaitUntil.h"

#include <QAbstractButton>
#include <QTest>
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace zelk {
namespace {

// The panel's records as zelk-sim's command server takes them, after a real
// greeting and login on the same connection.
TEST(PanelWithSim, ServerTakesThePanelsRecords) {
    std::mutex lock;
    std::vector<ControlRecord> taken;
    sim::CommandServer::Options options;
    // Port 0 lets the system pick a free port, which server.Port() reports after the start.
    options.port = 0;
    options.password = "pw";
    options.onControl = [&](const ControlRecord& record) {
        const std::lock_guard hold(lock);
        taken.push_back(record);
    };
    sim::CommandServer server(options);
    QString error;
    ASSERT_TRUE(server.Start(error)) << qPrintable(error);

    auto connection = std::make_shared<Socket>(ConnectTcp(kLoopbackIpv4, server.Port()));
    ASSERT_EQ(test::Greet(*connection, "ZELK"), 0);
    ASSERT_EQ(test::SendPassword(*connection, "pw"), 0);
    ReceiveConnectionId(*connection);

    CommandThread commands(connection);
    // The opener returns no backend, so no stick reading can add records to the count.
    ControlSession session([] { return std::unique_ptr<JoystickBackend>(); });
    CMotorsControlDialog panel(nullptr, session);
    session.SetConnection(&commands);
    const auto takenCount = [&](std::size_t count) {
        return test::WaitUntil([&] {
            const std::lock_guard hold(lock);
            return taken.size() == count;
        });
    };
    QTest::mouseClick(panel.findChild<QAbstractButton*>(ControlName(1029)),
                      Qt::LeftButton); // "Up"
    // One click gives two records, the press and the release.
    ASSERT_TRUE(takenCount(2));
    QTest::mouseClick(panel.findChild<QAbstractButton*>(ControlName(1033)),
                      Qt::LeftButton); // "GO"
    ASSERT_TRUE(takenCount(3));

    ControlRecord up;
    up.buttons = 0x1000;
    ControlRecord released;
    ControlRecord stopped;
    stopped.go = 0;
    // Stop the server first, since taken is then read without the lock.
    server.Stop();
    EXPECT_EQ(taken, (std::vector<ControlRecord>{up, released, stopped}));
}

} // namespace
} // namespace zelk
