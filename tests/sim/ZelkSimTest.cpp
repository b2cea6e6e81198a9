#include "link/PipeTransport.h"
#include "support/SimClient.h"
#include "support/SimProcess.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <array>
#include <csignal>
#include <filesystem>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

namespace zelk {
namespace {

using namespace std::chrono_literals;
using test::Greet;
using test::SendPassword;
using test::SimProcess;

const QStringList kFreePorts = {"--command-port", "0", "--discovery-port", "0"};

TEST(ZelkSim, HelpExplainsEveryOption) {
    SimProcess help;
    ASSERT_TRUE(help.Launch({"--help"}));
    ASSERT_EQ(help.WaitForExit(), 0);
    const QString text = help.Output();
    for (const char* option :
         {"--bind", "--machine-id", "--device", "--password", "--id", "--refuse-greeting",
          "--refuse-password", "--answer", "--close-after", "--never-answer", "--trace",
          "--discovery-port", "--discovery-reply-port", "--command-port", "--video-port",
          "--sensors-port", "--local-socket-name", "--local-socket-dir"}) {
        // Each option's line goes on with an explanation after the name.
        const QRegularExpression explained(
            QStringLiteral("\\n +%1( <[a-z]+>)? +\\S").arg(QRegularExpression::escape(option)));
        EXPECT_TRUE(text.contains(explained)) << option;
    }
}

TEST(ZelkSim, VersionIsTheProjects) {
    SimProcess version;
    ASSERT_TRUE(version.Launch({"--version"}));
    ASSERT_EQ(version.WaitForExit(), 0);
    EXPECT_EQ(version.Output(), "zelk-sim 1.1\n");
}

TEST(ZelkSim, RefusesBadOptionValues) {
    const QList<QStringList> bad = {{"--device", "boat"},       {"--id", "0102"},
                                    {"--machine-id", "0A1B2C"}, {"--answer", "256"},
                                    {"--bind", "localhost"},    {"--command-port", "70000"}};
    for (const QStringList& arguments : bad) {
        SimProcess sim;
        ASSERT_TRUE(sim.Launch(arguments));
        EXPECT_EQ(sim.WaitForExit(), 2) << qPrintable(arguments.join(' '));
        EXPECT_FALSE(sim.Output().contains("ready"));
    }
}

class StopSignal : public testing::TestWithParam<int> {};

TEST_P(StopSignal, StopsCleanly) {
    SimProcess sim;
    ASSERT_TRUE(sim.Start(kFreePorts));
    EXPECT_EQ(sim.Stop(GetParam()), 0);
}

INSTANTIATE_TEST_SUITE_P(ZelkSim, StopSignal, testing::Values(SIGINT, SIGTERM));

struct LoginCase {
    const char* name;
    QStringList options;
    QByteArray greeting;
    QString password;
    std::optional<std::uint8_t> greetingAnswer;
    int passwordResult; // not tried when the greeting is refused
    ConnectionId id;    // expected after result 0
};

class Login : public testing::TestWithParam<LoginCase> {};

// The login, byte for byte, against the real binary and its fault options.
TEST_P(Login, FollowsTheOptions) {
    const LoginCase& c = GetParam();
    SimProcess sim;
    ASSERT_TRUE(
        sim.Start(kFreePorts + QStringList{"--password", "pw", "--id", "0a0b0c0d"} + c.options));
    Socket connection = ConnectTcp(kLoopbackIpv4, sim.Port("command"));
    ASSERT_TRUE(connection.IsValid());
    ASSERT_EQ(Greet(connection, c.greeting), c.greetingAnswer);
    if (c.greetingAnswer != 0)
        return;
    EXPECT_EQ(PerformCommand(connection, StringCommand(CommandCode::Password, c.password), 2s),
              c.passwordResult);
    if (c.passwordResult == 0) {
        EXPECT_EQ(ReceiveConnectionId(connection), c.id);
    }
}

INSTANTIATE_TEST_SUITE_P(
    ZelkSim, Login,
    testing::Values(
        LoginCase{"RightPassword", {}, "ZELK", "pw", 0, 0, {0x0A, 0x0B, 0x0C, 0x0D}},
        LoginCase{"WrongPassword", {}, "ZELK", "wrong", 0, 1, {}},
        LoginCase{"EmptyPassword", {}, "ZELK", "", 0, 1, {}},
        LoginCase{"RefusePassword", {"--refuse-password"}, "ZELK", "pw", 0, 1, {}},
        LoginCase{"ChosenAnswer", {"--answer", "255"}, "ZELK", "pw", 0, -1, {}},
        LoginCase{"ChosenZeroStillSendsId",
                  {"--answer", "0"},
                  "ZELK",
                  "x",
                  0,
                  0,
                  {0x0A, 0x0B, 0x0C, 0x0D}},
        LoginCase{
            "ClosesInsteadOfAnswering", {"--close-after", "6"}, "ZELK", "pw", 0, kLinkFailure, {}},
        LoginCase{"NeverAnswers", {"--never-answer"}, "ZELK", "pw", 0, kLinkFailure, {}},
        LoginCase{"RefuseGreeting", {"--refuse-greeting"}, "ZELK", "pw", 1, 0, {}},
        LoginCase{
            "HelmGreetsHelm", {"--device", "helm"}, "HELM", "pw", 0, 0, {0x0A, 0x0B, 0x0C, 0x0D}},
        LoginCase{"HelmRefusesZelk", {"--device", "helm"}, "ZELK", "pw", 1, 0, {}},
        LoginCase{"UnknownGreeting", {}, "ZELL", "pw", 1, 0, {}}),
    [](const auto& info) { return info.param.name; });

// The trace says what arrived but never shows a password.
TEST(ZelkSim, TraceNeverShowsPasswords) {
    SimProcess sim;
    ASSERT_TRUE(sim.Start(kFreePorts + QStringList{"--trace", "--password", "first-secret"}));
    const QString started = sim.Output();
    Socket connection = ConnectTcp(kLoopbackIpv4, sim.Port("command"));
    ASSERT_EQ(Greet(connection, "ZELK"), 0);
    ASSERT_EQ(SendPassword(connection, "wrong-secret"), 1);
    ASSERT_EQ(SendPassword(connection, "first-secret"), 0);
    ReceiveConnectionId(connection);
    ASSERT_EQ(PerformCommand(connection, StringPairCommand(CommandCode::ChangePassword,
                                                           "first-secret", "second-secret")),
              0);
    ASSERT_TRUE(sim.WaitForOutput("ChangePassword done"));
    const QString trace = sim.Output().mid(started.size());
    EXPECT_TRUE(trace.contains("Password wrong")) << qPrintable(trace);
    EXPECT_TRUE(trace.contains("Password right")) << qPrintable(trace);
    for (const char* secret : {"first-secret", "wrong-secret", "second-secret"})
        EXPECT_FALSE(trace.contains(secret)) << secret;
}

// What a server under a service account of its own does: its video socket in
// the folder the system made for that account, where the client looks after
// the user's runtime folder. As root the test runs it as "nobody".
TEST(ZelkSim, ServesTheLocalVideoSocketInTheGivenFolder) {
    char pattern[] = "/tmp/zelk-system-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string base = pattern;
    const std::string folder = base + "/zelk";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    QStringList launcher;
    if (::getuid() == 0) {
        ASSERT_EQ(::chmod(base.c_str(), 0755), 0);
        ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
        launcher = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    }
    {
        SimProcess sim;
        ASSERT_TRUE(sim.Start(kFreePorts +
                                  QStringList{"--local-socket-dir", QString::fromStdString(folder)},
                              launcher));
        PipeTransport link(sim.Ports().localSocketName, folder);
        ASSERT_TRUE(link.Connect());
        const std::uint8_t request[5] = {1, 2, 3, 4, 0}; // identifier, camera mode 0
        ASSERT_TRUE(link.Send(request, sizeof request));
        // The stream header: kind 1 (Motion JPEG), 640 x 480.
        auto header = std::async(std::launch::async, [&] {
            std::array<std::uint8_t, 12> bytes{};
            for (std::int32_t got = 0, n = 1; got < 12 && n > 0; got += n)
                n = link.Receive(bytes.data() + got, 12 - got);
            return bytes;
        });
        if (header.wait_for(5s) != std::future_status::ready)
            link.Close(); // ends the wait; the header is then incomplete
        EXPECT_EQ(header.get(),
                  (std::array<std::uint8_t, 12>{1, 0, 0, 0, 0x80, 2, 0, 0, 0xE0, 1, 0, 0}));
    }
    std::filesystem::remove_all(base);
}

} // namespace
} // namespace zelk
