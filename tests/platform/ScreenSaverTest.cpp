// The screen-saver switch against a stand-in for the desktop's service on a
// private session bus.
#include "platform/ScreenSaver.h"
#include "support/SimProcess.h"
#include "support/WaitUntil.h"

#include <QDBusConnection>
#include <QObject>
#include <gtest/gtest.h>

#include <vector>

namespace zelk {
namespace {

class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    // What the slots were asked, in order of arrival: the cookies given out and the cookies handed
    // back. The tests compare both lists whole, so a call too many shows as well as a missing one.
    std::vector<uint> inhibited;
    std::vector<uint> released;

public slots:
    uint Inhibit(const QString& /*application*/, const QString& /*reason*/) {
        // The size is read before the push, so an empty list gives cookie 100 and the next request
        // gets 101.
        inhibited.push_back(100 + static_cast<uint>(inhibited.size()));
        return inhibited.back();
    }
    void UnInhibit(uint cookie) { released.push_back(cookie); }
};

// The service object outlives every bus connection of the tests: the bus's
// own thread lets go of a closed connection some time later, and touches the
// objects the connection served as it does.
FakeScreenSaver& TheFake() {
    static auto* const fake = new FakeScreenSaver;
    return *fake;
}

class ScreenSaverTest : public ::testing::Test {
protected:
    void SetUp() override {
        // One fake serves all the tests of the process. A cookie left over from an earlier test
        // would make the next one start at 101 instead of 100.
        fake.inhibited.clear();
        fake.released.clear();
        ASSERT_TRUE(daemon.LaunchCommand(
            {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"}));
        // The daemon prints its address as one line; the line break tells that the address has
        // arrived whole.
        ASSERT_TRUE(daemon.WaitForOutput(QStringLiteral("\n")));
        const QString address = daemon.Output().section('\n', 0, 0);
        QDBusConnection service = QDBusConnection::connectToBus(address, QStringLiteral("service"));
        ASSERT_TRUE(service.isConnected());
        // The object is there before the name is taken, so whoever finds the service also finds
        // its object.
        ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &fake,
                                           QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
        client = QDBusConnection::connectToBus(address, QStringLiteral("client"));
        ASSERT_TRUE(client.isConnected());
    }
    void TearDown() override {
        // Qt keeps connections by name. Both names are given up here, because the next test
        // connects under them to a daemon of its own.
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
        QDBusConnection::disconnectFromBus(QStringLiteral("service"));
    }

    test::SimProcess daemon;
    FakeScreenSaver& fake = TheFake();
    QDBusConnection client{QString()};
};

TEST_F(ScreenSaverTest, InhibitsOnceAndReleasesWithTheCookie) {
    ScreenSaver saver(client);
    saver.Inhibit();
    saver.Inhibit();
    EXPECT_TRUE(saver.IsInhibited());
    // The fake notes the cookie before its answer goes back, so Allow() may run before the saver
    // knows it. Cookie 100 has to be released either way.
    ASSERT_TRUE(test::WaitUntil([&] { return !fake.inhibited.empty(); }));
    saver.Allow();
    saver.Allow();
    EXPECT_FALSE(saver.IsInhibited());
    ASSERT_TRUE(test::WaitUntil([&] { return !fake.released.empty(); }));
    EXPECT_EQ(fake.inhibited, std::vector<uint>{100});
    EXPECT_EQ(fake.released, std::vector<uint>{100});
}

TEST_F(ScreenSaverTest, AllowBeforeTheAnswerStillReleases) {
    {
        ScreenSaver saver(client);
        saver.Inhibit();
        saver.Allow();
        saver.Inhibit(); // and the object goes while this one is unanswered
    }
    ASSERT_TRUE(test::WaitUntil([&] { return fake.released.size() == 2; }));
    EXPECT_EQ(fake.inhibited, (std::vector<uint>{100, 101}));
    EXPECT_EQ(fake.released, (std::vector<uint>{100, 101}));
}

TEST(ScreenSaverWithoutBus, DoesNothing) {
    // An unknown name gives a connection that is not connected. The switch still has to follow
    // Inhibit() and Allow().
    ScreenSaver saver(QDBusConnection(QStringLiteral("no such connection")));
    saver.Inhibit();
    EXPECT_TRUE(saver.IsInhibited());
    saver.Allow();
    EXPECT_FALSE(saver.IsInhibited());
}

} // namespace
} // namespace zelk

#include "ScreenSaverTest.moc"
