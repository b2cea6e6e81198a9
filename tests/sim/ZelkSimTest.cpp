/*
 * Runs the zelk-sim program as a process of its own and judges it from outside: by its exit code,
 * the lines it prints and the bytes on its sockets. Tests of a serving simulator start it on ports
 * the system picks, ask SimProcess which ones it got, and then connect as a client would. Where a
 * test looks for text printed while serving, it first waits for a line it expects, since output
 * arrives in its own time. The last two tests need more around them: a private network for the
 * wake packet, and a folder owned by another account for the video socket.
 */
#include "link/Discovery.h"
#include "link/PipeTransport.h"
#include "support/PrivateNetwork.h"
#include "support/SimClient.h"
#include "support/SimProcess.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <array>
#include <csignal>
#include <filesystem>
#include <future>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zelk {
namespace {

using namespace std::chrono_literals;
using test::Greet;
using test::SendPassword;
using test::SimProcess;

// Port 0 lets the system choose, so simulators running at the same time do not compete for a fixed
// port. Tests learn the command port with sim.Port("command").
const QStringList kFreePorts = {"--command-port", "0", "--discovery-port", "0"};

TEST(ZelkSim, HelpExplainsEveryOption) {
    SimProcess help;
    // Launch and WaitForExit go together for runs that end by themselves; Start is for a simulator
    // that goes on serving.
    ASSERT_TRUE(help.Launch({"--help"}));
    ASSERT_EQ(help.WaitForExit(), 0);
    const QString text = help.Output();
    for (const char* option : {"--bind",
                               "--machine-id",
                               "--device",
                               "--password",
                               "--id",
                               "--refuse-greeting",
                               "--refuse-password",
                               "--answer",
                               "--close-after",
                               "--never-answer",
                               "--trace",
                               "--discovery-port",
                               "--discovery-reply-port",
                               "--command-port",
                               "--video-port",
                               "--sensors-port",
                               "--wake-port",
                               "--local-socket-name",
                               "--local-socket-dir",
                               "--fault"}) {
        // Each option's line goes on with an explanation after the name.
        const QRegularExpression explained(
            QStringLiteral("\\n +%1( <[a-z]+>)? +\\S").arg(QRegularExpression::escape(option)));
        // The option has to begin its line after the indent and be followed by a space. A mention
        // inside another option's text does not count, nor does a longer name that begins the same
        // way.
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
    // One bad value in each run. Some are just past a limit: 256 does not fit the answer's byte,
    // and 70000 is above the highest port, 65535. The identifier "0102" has two bytes where four
    // are needed, as in "0a0b0c0d".
    const QList<QStringList> bad = {{"--device", "boat"},       {"--id", "0102"},
                                    {"--machine-id", "0A1B2C"}, {"--answer", "256"},
                                    {"--bind", "localhost"},    {"--command-port", "70000"},
                                    {"--wake-port", "-1"},      {"--fault", "video melt"}};
    for (const QStringList& arguments : bad) {
        SimProcess sim;
        ASSERT_TRUE(sim.Launch(arguments));
        EXPECT_EQ(sim.WaitForExit(), 2) << qPrintable(arguments.join(' '));
        // A bad value is refused before the simulator announces that it serves.
        EXPECT_FALSE(sim.Output().contains("ready"));
    }
}

class StopSignal : public testing::TestWithParam<int> {};

// Both signals kill a process by default, so an exit code of 0 means the simulator caught the
// signal and ended by itself.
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
    // Holds more than the byte sent: an answer of 255 is read as signed and becomes -1, and
    // kLinkFailure stands for no answer at all.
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
    // Ends the case for a refused greeting and also for a missing answer, since an empty optional
    // is not equal to 0.
    if (c.greetingAnswer != 0)
        return;
    // The 2 s bound is what ends the case that never answers; it then reports kLinkFailure like a
    // closed connection.
    EXPECT_EQ(PerformCommand(connection, StringCommand(CommandCode::Password, c.password), 2s),
              c.passwordResult);
    // The identifier follows only an answer of 0, so the other cases must not wait for it.
    if (c.passwordResult == 0) {
        EXPECT_EQ(ReceiveConnectionId(connection), c.id);
    }
}

// The fault rows are chosen so that only the option can explain the result. "RefusePassword" sends
// the right password and is refused, while "ChosenZeroStillSendsId" sends a wrong one and is let
// in. The greeting depends on the device: "HELM" is accepted with --device helm, where "ZELK" is
// refused.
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
    // What was printed before the first connection is cut off below, so that the search covers
    // only the login and the password change.
    const QString started = sim.Output();
    Socket connection = ConnectTcp(kLoopbackIpv4, sim.Port("command"));
    ASSERT_EQ(Greet(connection, "ZELK"), 0);
    ASSERT_EQ(SendPassword(connection, "wrong-secret"), 1);
    ASSERT_EQ(SendPassword(connection, "first-secret"), 0);
    // Has to be read before the next command, whose answer comes after it on the same stream.
    ReceiveConnectionId(connection);
    ASSERT_EQ(PerformCommand(connection, StringPairCommand(CommandCode::ChangePassword,
                                                           "first-secret", "second-secret")),
              0);
    // The line for the last command is awaited first. Otherwise a password could seem absent only
    // because its line had not arrived yet.
    ASSERT_TRUE(sim.WaitForOutput("ChangePassword done"));
    const QString trace = sim.Output().mid(started.size());
    // These two checks show that the trace did record the attempts, so finding no password in it
    // means something.
    EXPECT_TRUE(trace.contains("Password wrong")) << qPrintable(trace);
    EXPECT_TRUE(trace.contains("Password right")) << qPrintable(trace);
    for (const char* secret : {"first-secret", "wrong-secret", "second-secret"})
        EXPECT_FALSE(trace.contains(secret)) << secret;
}

// A trainer plays faults by hand on standard input; every line is answered.
TEST(ZelkSim, ControlLinePlaysAFaultAtOnce) {
    SimProcess sim;
    ASSERT_TRUE(sim.Start(kFreePorts + QStringList{"--sensor-interval", "10"}));
    // Like every listener, the wake listener stays on loopback unless told.
    EXPECT_TRUE(sim.Output().contains(QRegularExpression("\\nwake udp 127\\.0\\.0\\.1:\\d+\\n")));
    Socket sensors = ConnectTcp(kLoopbackIpv4, sim.Port("sensors"));
    const std::uint8_t id[4] = {1, 2, 3, 4};
    ASSERT_TRUE(sensors.SendAll(id, sizeof id));
    std::uint8_t record[14];
    // Waits until records flow, so the close meets a connection that is already being served.
    ASSERT_EQ(WaitForEvents(sensors.Fd(), POLLIN, test::kReplyBound), WaitResult::Ready);

    // Two lines that must be refused go first: the valid one after them shows that neither stops
    // the control line.
    ASSERT_TRUE(sim.SendLine("fault sensors melt"));
    ASSERT_TRUE(sim.SendLine("hello"));
    ASSERT_TRUE(sim.SendLine("fault sensors close"));
    ASSERT_TRUE(sim.WaitForOutput("fault: sensors close"));
    EXPECT_TRUE(test::PeerEnded(sensors));
    const QString output = sim.Output();
    // The answer quotes the plan without the word "fault" before it, then gives the parser's
    // reason.
    EXPECT_TRUE(output.contains("control: fault \"sensors melt\": the fault is"))
        << qPrintable(output);
    EXPECT_TRUE(output.contains("control: unknown line \"hello\"")) << qPrintable(output);
    EXPECT_TRUE(output.contains("control: armed sensors close")) << qPrintable(output);

    // Once only: the next connection gets its records.
    Socket again = ConnectTcp(kLoopbackIpv4, sim.Port("sensors"));
    ASSERT_TRUE(again.SendAll(id, sizeof id));
    ASSERT_EQ(WaitForEvents(again.Fd(), POLLIN, test::kReplyBound), WaitResult::Ready);
    EXPECT_EQ(again.ReceiveSome(record, sizeof record), static_cast<long>(sizeof record));
}

// The client's power-on packet goes to the broadcast address, so the wake
// listener hears it only bound to every address, in a network of the test's own.
class WakeListener : public test::PrivateNetworkTest {};

TEST_F(WakeListener, SaysWhichMachineItWasWokenFor) {
    // Lets a packet sent to the broadcast address reach the simulator on this machine.
    ASSERT_TRUE(RouteBroadcastToLoopback());
    SimProcess sim;
    // The wake port is the default one and not 0, because SendPowerOn is given no port. In the
    // test's own network nothing else holds it.
    ASSERT_TRUE(sim.Start(kFreePorts + QStringList{"--bind", "0.0.0.0", "--wake-port",
                                                   QString::number(Endpoints{}.wakePort)}));
    // A packet whose sixteenth copy of the address is wrong wakes nothing.
    auto broken = BuildPowerOn({0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F});
    // The packet is 6 bytes and then 16 copies of the 6-byte address, 102 in all. Changing the
    // last byte spoils the sixteenth copy alone.
    broken.back() ^= 1;
    const Socket udp = OpenUdp();
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(Endpoints{}.wakePort);
    // The constant is already in network byte order, unlike the port above, which needs htons.
    to.sin_addr.s_addr = kLoopbackIpv4;
    ASSERT_EQ(::sendto(udp.Fd(), broken.data(), broken.size(), 0,
                       reinterpret_cast<const sockaddr*>(&to), sizeof to),
              static_cast<ssize_t>(broken.size()));
    ASSERT_TRUE(sim.WaitForOutput("wake: ignored a 102-byte datagram"));

    const auto ignore = [](const QString&) {};
    ASSERT_TRUE(SendPowerOn("0A1B2C3D4E5F", ignore, ignore));
    // The address was sent in capitals and is printed in small letters.
    EXPECT_TRUE(sim.WaitForOutput("wake: woken for 0a1b2c3d4e5f")) << qPrintable(sim.Output());
}

// What a server under a service account of its own does: its video socket in
// the folder the system made for that account, where the client looks after
// the user's runtime folder. As root the test runs it as "nobody".
TEST(ZelkSim, ServesTheLocalVideoSocketInTheGivenFolder) {
    // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the
    // X's.
    char pattern[] = "/tmp/zelk-system-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string base = pattern;
    const std::string folder = base + "/zelk";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    QStringList launcher;
    QString program; // $ZELK_SIM unless set
    if (::getuid() == 0) {
        // mkdtemp creates the folder with mode 0700, which would keep "nobody" out of everything
        // in it.
        ASSERT_EQ(::chmod(base.c_str(), 0755), 0);
        // The simulator creates its socket in this folder, so the account it runs under must own
        // it.
        ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
        // The clone may lie where only root can read (a home folder of mode
        // 0700): "nobody" runs a copy of the simulator, with copies of the
        // sanitizers' suppressions, from the shared folder.
        const QString shared = QString::fromStdString(base);
        program = shared + QStringLiteral("/zelk-sim");
        ASSERT_TRUE(QFile::copy(qEnvironmentVariable("ZELK_SIM"), program));
        ASSERT_TRUE(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner |
                                                       QFile::ExeOwner | QFile::ReadOther |
                                                       QFile::ExeOther));
        // setpriv drops root's user, group and extra groups, and env then moves to the shared
        // folder, as the current one may be closed to "nobody". The NAME=value pairs added below
        // are env's arguments too, so they must come after these.
        launcher = {"setpriv", "--reuid=65534", "--regid=65534",    "--clear-groups",
                    "--",      "env",           "--chdir=" + shared};
        for (const char* variable :
             {"ASAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS", "UBSAN_OPTIONS"}) {
            if (!qEnvironmentVariableIsSet(variable))
                continue;
            QStringList options = qEnvironmentVariable(variable).split(QLatin1Char(':'));
            for (QString& option : options) {
                // Other options pass unchanged. Only this one names a file, which the account may
                // be unable to read where it lies.
                if (!option.startsWith(QStringLiteral("suppressions=")))
                    continue;
                const QString copy =
                    shared + QLatin1Char('/') + QLatin1String(variable) + QStringLiteral(".supp");
                // "suppressions=" is 13 characters long, so the rest is the path. QFile::copy does
                // not overwrite, so a second such entry in the same variable would fail here.
                ASSERT_TRUE(QFile::copy(option.mid(13), copy)) << variable;
                ASSERT_TRUE(QFile::setPermissions(copy, QFile::ReadOwner | QFile::ReadOther));
                // option refers into the list, so the joined value below names the copy.
                option = QStringLiteral("suppressions=") + copy;
            }
            launcher << QLatin1String(variable) + QLatin1Char('=') + options.join(QLatin1Char(':'));
        }
    }
    {
        // Lives in a block of its own, so that the simulator and the link are gone before the
        // folder is removed.
        SimProcess sim;
        if (!program.isEmpty())
            sim.SetProgram(program);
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
            // A receive may bring fewer bytes than asked for, so the rest is asked for again. n
            // starts at 1 only to enter the loop; zero or less from Receive ends it.
            for (std::int32_t got = 0, n = 1; got < 12 && n > 0; got += n)
                n = link.Receive(bytes.data() + got, 12 - got);
            return bytes;
        });
        // The receive runs on another thread so that its wait can be bounded here.
        if (header.wait_for(5s) != std::future_status::ready)
            link.Close(); // ends the wait; the header is then incomplete
        // Three little-endian numbers of four bytes each: 0x80 + 2 * 256 is 640 and 0xE0 + 1 * 256
        // is 480.
        EXPECT_EQ(header.get(),
                  (std::array<std::uint8_t, 12>{1, 0, 0, 0, 0x80, 2, 0, 0, 0xE0, 1, 0, 0}));
    }
    std::filesystem::remove_all(base);
}

} // namespace
} // namespace zelk
