#include "link/ConnectSession.h"
#include "support/QtPrint.h"
#include "support/ScriptedPeer.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace zelk {
namespace {

using test::WaitUntil;

// What an attempt told, and on which threads.
struct Told {
    std::vector<QString> calls;
    std::optional<LoginResult> login;
    bool offThisThread = false;

    ConnectListener Listener(const std::function<void()>& onLogin = {}) {
        const auto here = [this] { offThisThread |= std::this_thread::get_id() != mainThread; };
        return {
            [this, here](const QString& line) {
                here();
                calls.push_back(line);
            },
            [this, here](const QString& text) {
                here();
                calls.push_back("warning: " + text);
            },
            [this, here, onLogin](LoginResult result) {
                here();
                calls.push_back("logged in");
                login = std::move(result);
                if (onLogin)
                    onLogin();
            },
            [this, here] {
                here();
                calls.push_back("ended");
            },
        };
    }
    bool Ended() const { return !calls.empty() && calls.back() == "ended"; }

    std::thread::id mainThread = std::this_thread::get_id();
};

ConnectRequest RemoteRequest(std::uint16_t commandPort) {
    ConnectRequest request;
    request.remote = true;
    request.serverAddress = kLoopbackIpv4;
    request.discovery.endpoints.commandPort = commandPort;
    return request;
}

// Plays the vehicle's side of a login with an empty password up to its
// answer, which the test gives.
void AnswerGreetingAndTakePassword(test::ScriptedPeer& peer) {
    ASSERT_TRUE(peer.Accept());
    EXPECT_EQ(peer.Read(4), (test::Bytes{'H', 'E', 'L', 'M'}));
    ASSERT_TRUE(peer.Send({0}));
    EXPECT_EQ(peer.Read(2), (test::Bytes{0, 0})) << "the Password command, empty";
}

TEST(ConnectSession, AnAttemptTellsItsStepsOnTheWindowThreadInTurn) {
    test::ScriptedPeer peer;
    ConnectSession session;
    Told told;
    session.Start(RemoteRequest(peer.Port()), told.Listener());
    AnswerGreetingAndTakePassword(peer);
    ASSERT_TRUE(peer.Send({0, 0x12, 0x34, 0x56, 0x78})); // accepted, and the identifier

    ASSERT_TRUE(WaitUntil([&] { return told.Ended(); }));
    EXPECT_EQ(told.calls,
              (std::vector<QString>{"Connecting...", "Sending password...", "logged in", "ended"}));
    EXPECT_FALSE(told.offThisThread);
    ASSERT_TRUE(told.login.has_value());
    EXPECT_EQ(told.login->serverAddress, kLoopbackIpv4);
    ASSERT_NE(told.login->connection, nullptr);
    EXPECT_TRUE(told.login->connection->IsValid()) << "the connection is the listener's now";
}

// The dialog accepted on the login and went, giving the attempt up in its
// own call: nothing after it is told, and the connection handed over stays.
TEST(ConnectSession, ACallThatGivesUpItsAttemptIsItsLast) {
    test::ScriptedPeer peer;
    ConnectSession session;
    Told told;
    session.Start(RemoteRequest(peer.Port()), told.Listener([&] { session.Cancel(); }));
    AnswerGreetingAndTakePassword(peer);
    ASSERT_TRUE(peer.Send({0, 0x12, 0x34, 0x56, 0x78}));

    ASSERT_TRUE(WaitUntil([&] { return told.login.has_value(); }));
    // The ended call was made by then or comes now; it must go nowhere.
    QCoreApplication::processEvents();
    EXPECT_EQ(told.calls.back(), "logged in");
    // Giving up after the login must not shut the connection handed over.
    ASSERT_TRUE(told.login->connection->SendAll("x", 1));
    EXPECT_EQ(peer.Read(1), test::Bytes{'x'});
}

// Calls already on their way when the attempt is given up (the test runs no
// events until then, so they wait in the mailbox) go nowhere, and the
// socket is shut at once, in the middle of the password exchange.
TEST(ConnectSession, CancelSilencesTheAttemptAndShutsItsSocketAtOnce) {
    test::ScriptedPeer peer;
    ConnectSession session;
    Told told;
    session.Start(RemoteRequest(peer.Port()), told.Listener());
    AnswerGreetingAndTakePassword(peer);

    session.Cancel();
    EXPECT_TRUE(peer.ReadToEnd().has_value()) << "the attempt's connection is closed";
    peer.Send({0, 1, 2, 3, 4}); // a late answer goes nowhere
    QCoreApplication::processEvents();
    EXPECT_TRUE(told.calls.empty()) << qPrintable(told.calls.front());
}

TEST(ConnectSession, ANewAttemptGivesUpTheOneBefore) {
    test::ScriptedPeer silent; // takes the connection and never greets back
    const std::uint16_t closedPort = LocalPort(ListenTcp(kLoopbackIpv4, 0));
    ConnectSession session;
    Told first;
    Told second;
    session.Start(RemoteRequest(silent.Port()), first.Listener());
    ASSERT_TRUE(silent.Accept());
    EXPECT_EQ(silent.Read(4), (test::Bytes{'H', 'E', 'L', 'M'}));

    session.Start(RemoteRequest(closedPort), second.Listener());
    EXPECT_TRUE(silent.ReadToEnd().has_value()) << "the first attempt's connection is closed";
    ASSERT_TRUE(WaitUntil([&] { return second.Ended(); }));
    EXPECT_EQ(second.calls, (std::vector<QString>{"Connecting...", "Failed to connect.", "ended"}));
    EXPECT_TRUE(first.calls.empty()) << qPrintable(first.calls.front());
}

// The program closing in the middle of an attempt: the session's end gives
// it up and joins its thread, which waits on the network no longer (the
// greeting's own time-out is 10 s; the test's would end a hang first).
TEST(ConnectSession, ItsEndEndsTheAttemptUnderWay) {
    test::ScriptedPeer silent;
    auto session = std::make_unique<ConnectSession>();
    Told told;
    session->Start(RemoteRequest(silent.Port()), told.Listener());
    ASSERT_TRUE(silent.Accept());
    EXPECT_EQ(silent.Read(4), (test::Bytes{'H', 'E', 'L', 'M'}));
    session.reset();
    EXPECT_TRUE(silent.ReadToEnd().has_value());
    QCoreApplication::processEvents();
    EXPECT_TRUE(told.calls.empty()) << qPrintable(told.calls.front());
}

} // namespace
} // namespace zelk
