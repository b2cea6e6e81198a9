/*
 * Runs the command, sensor, video and discovery servers inside the test process and talks to them
 * over loopback sockets. Each server starts on port 0 and is then asked which port it got, so
 * Start has to come before Port. The command tests share a fixture that gives every test a new
 * server and collects, under a lock, the records its control hook delivers. The stream tests build
 * their servers locally, and the discovery test runs one body over a table of datagrams.
 */
#include "CommandServer.h"
#include "DiscoveryServer.h"
#include "SensorServer.h"
#include "VideoServer.h"
#include "support/SimClient.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <vector>

namespace zelk {
namespace {

using namespace std::chrono_literals;
using test::Greet;
using test::PeerEnded;
using test::SendPassword;

// ---- command server, in this process -------------------------------------

class CommandServerTest : public testing::Test {
protected:
    void SetUp() override {
        sim::CommandServer::Options options;
        options.port = 0;
        options.password = "pw";
        // The hook and Hooked() take the same lock, so the server may call the hook on a thread
        // other than the test's.
        options.onControl = [this](const ControlRecord& record) {
            const std::lock_guard hold(lock_);
            hooked_.push_back(record);
        };
        server_ = std::make_unique<sim::CommandServer>(options);
        QString error;
        // A failed ASSERT in SetUp keeps the test body from running, so no test goes on to connect
        // to a server that did not start.
        ASSERT_TRUE(server_->Start(error)) << qPrintable(error);
    }

    Socket Connect() { return ConnectTcp(kLoopbackIpv4, server_->Port()); }

    // A connection that has greeted and logged in with password.
    Socket LoggedIn(const QString& password = "pw") {
        Socket connection = Connect();
        // EXPECT and not ASSERT here: the ASSERT macros return without a value, which a function
        // returning a Socket cannot do.
        EXPECT_EQ(Greet(connection, "ZELK"), 0);
        EXPECT_EQ(SendPassword(connection, password), 0);
        // The identifier follows answer 0 to a password. Left in the stream, its bytes would be
        // read as the answer to the next command.
        ReceiveConnectionId(connection);
        return connection;
    }

    std::vector<ControlRecord> Hooked() {
        const std::lock_guard hold(lock_);
        return hooked_;
    }

    std::unique_ptr<sim::CommandServer> server_;
    std::mutex lock_;
    std::vector<ControlRecord> hooked_;
};

TEST_F(CommandServerTest, ChangePasswordNeedsTheOldOne) {
    Socket connection = LoggedIn();
    EXPECT_EQ(
        PerformCommand(connection, StringPairCommand(CommandCode::ChangePassword, "bad", "next")),
        1);
    EXPECT_EQ(server_->Password(), "pw");
    EXPECT_EQ(
        PerformCommand(connection, StringPairCommand(CommandCode::ChangePassword, "pw", "next")),
        0);
    EXPECT_EQ(server_->Password(), "next");

    // A second connection shows that the change holds for later logins. The refused "pw" leaves
    // this connection open, so "next" can be tried on it.
    Socket again = Connect();
    ASSERT_EQ(Greet(again, "ZELK"), 0);
    EXPECT_EQ(SendPassword(again, "pw"), 1);
    EXPECT_EQ(SendPassword(again, "next"), 0);
}

TEST_F(CommandServerTest, ControlKeepsTheLatestRecordAndCallsTheHook) {
    Socket connection = LoggedIn();
    ControlRecord first, second;
    first.axes = {1, 2, 3, 4};
    second.axes = {-127, 127, 0, -1};
    // The two bytes differ, so a swapped order would arrive as 0x5AA5 and fail the comparison
    // below.
    second.buttons = 0xA55A;
    second.go = 0;
    EXPECT_EQ(PerformCommand(connection, ControlCommand(first)), 0);
    EXPECT_EQ(PerformCommand(connection, ControlCommand(second)), 0);
    EXPECT_EQ(server_->LatestControl(), second);
    // Only the last record is kept as the latest, while the hook sees both in order. Reading the
    // list right after the second answer relies on the hook having run before that answer was
    // sent.
    EXPECT_EQ(Hooked(), (std::vector<ControlRecord>{first, second}));
}

TEST_F(CommandServerTest, PowerOffAnswersThenCloses) {
    Socket connection = LoggedIn();
    EXPECT_EQ(PerformCommand(connection, DeviceCommand(CommandCode::PowerOff)), 0);
    EXPECT_TRUE(PeerEnded(connection));
}

// Before a login nothing is obeyed; every body is still read, so the
// exchange stays in step.
TEST_F(CommandServerTest, CommandsBeforeLoginAreRefused) {
    Socket connection = Connect();
    ASSERT_EQ(Greet(connection, "ZELK"), 0);
    EXPECT_EQ(PerformCommand(connection, ControlCommand(ControlRecord{})), 1);
    EXPECT_EQ(
        PerformCommand(connection, StringPairCommand(CommandCode::ChangePassword, "pw", "next")),
        1);
    EXPECT_EQ(PerformCommand(connection, DeviceCommand(CommandCode::PowerOff)), 1);
    // A refused record must not be stored either, so there is still no latest control at all.
    EXPECT_FALSE(server_->LatestControl());
    EXPECT_EQ(server_->Password(), "pw");
    EXPECT_EQ(SendPassword(connection, "pw"), 0);
}

TEST_F(CommandServerTest, UnknownCodeIsRefusedAndEndsTheConnection) {
    Socket connection = LoggedIn();
    // A known command that is refused leaves the connection usable; a code the server does not
    // know gets answer 1 and then the end of the connection.
    EXPECT_EQ(PerformCommand(connection, DeviceCommand(static_cast<CommandCode>(3))), 1);
    EXPECT_TRUE(PeerEnded(connection));
}

TEST_F(CommandServerTest, StopEndsOpenConnections) {
    // This connection has not even greeted, so Stop has to end a connection that still waits for
    // its first bytes as well as one between commands.
    Socket idle = Connect();
    Socket loggedIn = LoggedIn();
    server_->Stop();
    EXPECT_TRUE(PeerEnded(idle));
    EXPECT_TRUE(PeerEnded(loggedIn));
}

// ---- video and sensors servers, in this process --------------------------

// Small pictures on a free port, and no local socket.
sim::VideoServerOptions SmallVideo() {
    sim::VideoServerOptions options;
    options.port = 0;
    options.localSocketName.clear();
    options.smallAndFast = {64, 48, 100};
    return options;
}

// Asks for the video: the 12-byte stream header comes back within the bound.
bool RequestVideo(Socket& connection) {
    // The identifier is made up: no command server takes part here, and the video is expected all
    // the same.
    const std::uint8_t request[5] = {1, 2, 3, 4, 0}; // connection identifier, camera mode
    std::uint8_t header[12];
    return connection.SendAll(request, sizeof request) &&
           WaitForEvents(connection.Fd(), POLLIN, test::kReplyBound) == WaitResult::Ready &&
           connection.ReceiveAll(header, sizeof header);
}

// Presents a connection identifier: the first 14-byte record comes back.
bool RequestSensors(Socket& connection) {
    const std::uint8_t id[4] = {1, 2, 3, 4};
    std::uint8_t record[14];
    return connection.SendAll(id, sizeof id) &&
           WaitForEvents(connection.Fd(), POLLIN, test::kReplyBound) == WaitResult::Ready &&
           connection.ReceiveAll(record, sizeof record);
}

TEST(VideoServerTest, ServesEveryClientAtOnce) {
    sim::VideoServer server(SmallVideo());
    QString error;
    ASSERT_TRUE(server.Start(error)) << qPrintable(error);
    Socket first = ConnectTcp(kLoopbackIpv4, server.Port());
    // The first client has its header and stays connected. A server that took one client at a time
    // would leave the second without a header until the bound runs out.
    ASSERT_TRUE(RequestVideo(first));
    Socket second = ConnectTcp(kLoopbackIpv4, server.Port());
    EXPECT_TRUE(RequestVideo(second)); // while the first stream goes on
}

// Stop() closes the listener and ends every connection, whether it streams
// or has not asked for anything yet.
TEST(StreamServers, StopEndsEveryConnectionAndTheListener) {
    // Declared before the sensor server, so it is destroyed after it and outlives any reference
    // the server may hold.
    sim::VehicleModel vehicle;
    sim::SensorServerOptions onAnyPort;
    onAnyPort.port = 0;
    sim::SensorServer sensors(vehicle, onAnyPort);
    sim::VideoServer video(SmallVideo());
    QString error;
    ASSERT_TRUE(sensors.Start(error)) << qPrintable(error);
    ASSERT_TRUE(video.Start(error)) << qPrintable(error);
    // Built only after both Start calls, because the rows copy the port numbers. The stop
    // functions refer to the servers themselves, which outlive the table.
    const struct {
        const char* name;
        std::uint16_t port;
        std::function<bool(Socket&)> request;
        std::function<void()> stop;
    } servers[] = {
        {"sensors", sensors.Port(), RequestSensors, [&] { sensors.Stop(); }},
        {"video", video.Port(), RequestVideo, [&] { video.Stop(); }},
    };
    for (const auto& server : servers) {
        SCOPED_TRACE(server.name);
        Socket streaming = ConnectTcp(kLoopbackIpv4, server.port);
        ASSERT_TRUE(server.request(streaming));
        Socket silent = ConnectTcp(kLoopbackIpv4, server.port);
        ASSERT_TRUE(silent.IsValid());
        server.stop();
        EXPECT_TRUE(PeerEnded(streaming));
        EXPECT_TRUE(PeerEnded(silent));
        // With the listener gone, loopback refuses the connection, so the returned socket is not
        // valid.
        EXPECT_FALSE(ConnectTcp(kLoopbackIpv4, server.port).IsValid());
    }
}

// ---- discovery server, in this process ----------------------------------

struct RequestCase {
    // Also becomes the last part of the test's name in gtest, so it must be unique and made of
    // letters and digits.
    const char* name;
    QByteArray datagram;
    bool answered;
};

class DiscoveryRequests : public testing::TestWithParam<RequestCase> {};

// Answers go to the reply port of the sender's address. The request under
// test comes from 127.0.0.1 and a valid one after it from 127.0.0.2: once
// the second is answered, an answer to the first would already be there.
TEST_P(DiscoveryRequests, OnlyTheMachinesOwnIdIsAnswered) {
    Socket tested = OpenUdp();
    ASSERT_TRUE(BindIpv4(tested, kLoopbackIpv4, 0));
    const std::uint16_t replyPort = LocalPort(tested);
    Socket sentinel = OpenUdp();
    // Both sockets can hold the same port number because their addresses differ. They must share
    // it, since the server has a single reply port for every sender.
    ASSERT_TRUE(BindIpv4(sentinel, MakeIpv4(127, 0, 0, 2), replyPort));

    sim::DiscoveryServer::Options options;
    options.port = 0;
    options.replyPort = replyPort;
    options.machineId = "0A1B2C3D4E5F";
    sim::DiscoveryServer server(options);
    QString error;
    ASSERT_TRUE(server.Start(error)) << qPrintable(error);

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(server.Port());
    // Goes in without a conversion, unlike the port: the constant is already in network byte
    // order.
    to.sin_addr.s_addr = kLoopbackIpv4;
    const auto send = [&](const Socket& from, const QByteArray& datagram) {
        // A failed send returns -1 and counts as false. For the empty datagram 0 equals 0, so that
        // case really sends a datagram without content.
        return ::sendto(from.Fd(), datagram.constData(), datagram.size(), 0,
                        reinterpret_cast<const sockaddr*>(&to), sizeof to) == datagram.size();
    };
    const auto answer = [&](const Socket& at, std::chrono::milliseconds within) {
        char reply[8] = {};
        if (WaitForEvents(at.Fd(), POLLIN, within) != WaitResult::Ready)
            return QByteArray();
        // A reply longer than the buffer is cut to 8 bytes and still differs from the four of
        // "ZELK". An error gives -1, which the next line turns into an empty answer.
        const ssize_t length = ::recv(at.Fd(), reply, sizeof reply, MSG_DONTWAIT);
        return QByteArray(reply, static_cast<qsizetype>(std::max<ssize_t>(length, 0)));
    };
    ASSERT_TRUE(send(tested, GetParam().datagram));
    ASSERT_TRUE(send(sentinel, "0A1B2C3D4E5F"));

    ASSERT_EQ(answer(sentinel, test::kReplyBound), "ZELK");
    // A zero wait asks only for what has already arrived, so the cases without an answer cost no
    // delay.
    EXPECT_EQ(answer(tested, 0ms), GetParam().answered ? QByteArray("ZELK") : QByteArray());
}

// The refused identifiers are near misses: OtherId differs in its last digit alone, Shorter is the
// first 11 characters, and LongerWithOwnId is the whole identifier plus one character. Comparing
// only a common prefix would therefore answer some of them.
INSTANTIATE_TEST_SUITE_P(Sim, DiscoveryRequests,
                         testing::Values(RequestCase{"OwnId", "0A1B2C3D4E5F", true},
                                         RequestCase{"OwnIdLowerCase", "0a1b2c3d4e5f", true},
                                         RequestCase{"OtherId", "0A1B2C3D4E50", false},
                                         RequestCase{"Shorter", "0A1B2C3D4E5", false},
                                         RequestCase{"LongerWithOwnId", "0A1B2C3D4E5F0", false},
                                         RequestCase{"Empty", "", false}),
                         [](const auto& info) { return info.param.name; });

} // namespace
} // namespace zelk
