// zelk-sim: the test peer and demo vehicle. It stands in for the vehicle's
// server: discovery, the command port and the video and sensors streams.
// Every server is a class of its own with its own options; this file only
// reads the command line and starts them.
#include "CommandServer.h"
#include "ControlLine.h"
#include "DiscoveryServer.h"
#include "FaultSchedule.h"
#include "MjpegHttpServer.h"
#include "SensorServer.h"
#include "SimConsole.h"
#include "VehicleModel.h"
#include "VideoServer.h"
#include "WakeListener.h"
#include "common/AppIdentity.h"
#include "link/Discovery.h"
#include "link/Endpoints.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <sys/signalfd.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace zelk;

// SIGINT and SIGTERM end the event loop, so that every server is stopped
// and joined before the process exits. The signals are blocked in every
// thread (this runs before any other starts) and read from a signalfd, so
// no handler runs at an awkward moment and none can be lost.
int BlockStopSignals() {
    // Threads inherit the signal mask of the thread that creates them, so blocking the two signals
    // here once also covers the threads started later by Qt and by the servers.
    sigset_t stopping;
    sigemptyset(&stopping);
    sigaddset(&stopping, SIGINT);
    sigaddset(&stopping, SIGTERM);
    // The signals have to be blocked before they can be read from a descriptor: unblocked, their
    // default action would end the process at once. pthread_sigmask returns an error number and
    // not -1, hence the test against 0.
    if (pthread_sigmask(SIG_BLOCK, &stopping, nullptr) != 0)
        return -1;
    // The first argument -1 asks for a new descriptor. A failure here also yields -1, so main
    // needs a single negative test for both ways this function can fail.
    return ::signalfd(-1, &stopping, SFD_CLOEXEC | SFD_NONBLOCK);
}

// The control line reads descriptor 0: when it came closed, /dev/null takes
// its place before any socket can, so that no connection is read as input.
void KeepStandardInput() {
    // F_GETFD fails on a closed descriptor. open() then hands out the lowest free number, which is
    // 0, provided nothing else has opened a descriptor in between; that is why main calls this
    // before the signalfd is made. Reads from /dev/null report end of input.
    if (::fcntl(STDIN_FILENO, F_GETFD) < 0)
        ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

// Ends the process with status 2, apart from the 0 of a normal stop. Being [[noreturn]], it lets a
// function that must return a value, such as ParseGreeting, end in a call to it. std::exit does
// not unwind main, so the destructors of main's local objects do not run.
[[noreturn]] void Fail(const QString& message) {
    std::fprintf(stderr, "zelk-sim: %s\n", qPrintable(message));
    std::exit(2);
}

// The line format promised here is the one Listening() builds, and the ready line is printed by
// main; change the text and the code together, since scripts may wait for these lines.
const QString kDescription = QStringLiteral(
    "The test peer and demo vehicle of the ZELK Client. It answers find requests on\n"
    "UDP and greets, logs in and takes commands on TCP, as the vehicle's server does.\n"
    "It prints one line per listener (\"<server> <tcp|udp> <address>:<port>\"), then\n"
    "\"zelk-sim ready\" once all are bound. SIGINT or SIGTERM stops it cleanly.\n"
    "\n"
    "The plain fault options apply to the command port; the video-* and sensor-*\n"
    "options set the faults of those ports for the whole run. --fault plays one\n"
    "fault once; a line \"fault <plan>\" on standard input plays it by hand, for\n"
    "example \"fault video close\" or \"fault sensors stall 5\". The wake listener\n"
    "prints the machine address of every Wake-on-LAN packet it hears. Every\n"
    "listener binds to --bind; bind 0.0.0.0 only inside a network namespace of your\n"
    "own, never on a real network.");

// Each member serves twice: AddTo registers it with the parser, and the Parse functions and main
// look its value up through the same object, so an option's name is spelled in one place. Defaults
// are text and pass through the same checks as typed values.
struct OptionSet {
    QCommandLineOption bind{"bind",
                            "Address every server binds to (default 127.0.0.1). Use "
                            "0.0.0.0 to hear broadcast find requests.",
                            "address", "127.0.0.1"};
    QCommandLineOption machineId{"machine-id",
                                 "Machine ID the discovery server answers to: 12 hex digits "
                                 "(default 001122334455).",
                                 "hex", "001122334455"};
    QCommandLineOption device{"device",
                              "Device kind whose greeting is accepted: zelk (\"ZELK\") or helm "
                              "(\"HELM\"). Any other greeting gets the answer 1 (default zelk).",
                              "kind", "zelk"};
    // Has no default value, so that main can tell an absent option from a given one with isSet()
    // and make a password only when it is absent.
    QCommandLineOption password{"password",
                                "Password the Password command must carry. Without it a random "
                                "one is made. It is printed at start, and changed by a "
                                "ChangePassword command that names it.",
                                "text"};
    QCommandLineOption id{"id",
                          "Connection identifier sent after a successful login, as 8 hex digits "
                          "(default: 4 random bytes for every login).",
                          "hex"};
    QCommandLineOption refuseGreeting{"refuse-greeting",
                                      "Answer every greeting with 1 and close the connection."};
    QCommandLineOption refusePassword{"refuse-password", "Answer every Password command with 1."};
    // Has no default: 0 is a valid answer, so only isSet() can tell "answer 0" from "give the real
    // outcome".
    QCommandLineOption answer{"answer",
                              "Answer every command with the result N (-128..255) instead of the "
                              "real outcome. A Password answered 0 is followed by the identifier.",
                              "N"};
    QCommandLineOption closeAfter{"close-after",
                                  "Close a command connection, without answering, once N bytes "
                                  "have come in on it (the 4-byte greeting included).",
                                  "N"};
    QCommandLineOption neverAnswer{"never-answer",
                                   "Answer the greeting, then read every command but answer none."};
    QCommandLineOption trace{"trace",
                             "Print a readable line for everything received (passwords are never "
                             "printed)."};
    QCommandLineOption discoveryPort{"discovery-port",
                                     "UDP port for find requests (default 55554; 0 = any free).",
                                     "port", "55554"};
    QCommandLineOption discoveryReplyPort{
        "discovery-reply-port", "UDP port of the client that answers go to (default 55553).",
        "port", "55553"};
    QCommandLineOption commandPort{"command-port",
                                   "TCP port of greeting, login and commands (default 55555; 0 = "
                                   "any free).",
                                   "port", "55555"};
    QCommandLineOption videoPort{"video-port", "TCP port of the video stream (default 55556).",
                                 "port", "55556"};
    QCommandLineOption sensorsPort{
        "sensors-port", "TCP port of the sensor records (default 55557).", "port", "55557"};
    QCommandLineOption wakePort{"wake-port",
                                "UDP port that hears Wake-on-LAN packets (default 32767; 0 = any "
                                "free).",
                                "port", "32767"};
    QCommandLineOption localSocketName{"local-socket-name",
                                       "Name of the local video socket (default zelk-server).",
                                       "name", "zelk-server"};
    QCommandLineOption localSocketDir{
        "local-socket-dir",
        "Serve the local video socket in this folder, open to every user, instead of the "
        "user's runtime folder, as a server under its own service account does in the folder "
        "the system made for it (/run/zelk). Clients believe it there only when zelk-sim runs "
        "as the folder's owner or as root and nobody else may write to the folder.",
        "folder"};

    // An option missing from this list is unknown to the parser, which then rejects it on the
    // command line. The video, sensor, fault and MJPEG HTTP options are not here; main adds them
    // through functions of their own.
    void AddTo(QCommandLineParser& parser) const {
        parser.addOptions({bind, machineId, device, password, id, refuseGreeting, refusePassword,
                           answer, closeAfter, neverAnswer, trace, discoveryPort,
                           discoveryReplyPort, commandPort, videoPort, sensorsPort, wakePort,
                           localSocketName, localSocketDir});
    }
};

// Returns the option's value as a decimal number within low..high, both ends included, or ends the
// program through Fail. An option that was not given yields its default text, which is checked the
// same way.
long ParseNumber(const QCommandLineParser& parser, const QCommandLineOption& option, long low,
                 long high) {
    bool ok = false;
    const QString text = parser.value(option);
    const long value = text.toLong(&ok);
    // toLong clears ok for empty text, for trailing letters and for numbers too big for a long.
    // With --command-port 70000 the conversion succeeds, but 70000 > 65535, so the message asks
    // for a number from 0 to 65535. The typed text is filled in last, so a "%1" within it is not
    // taken for a placeholder.
    if (!ok || value < low || value > high)
        Fail(QStringLiteral("--%1 wants a number from %2 to %3, not \"%4\"")
                 .arg(option.names().first())
                 .arg(low)
                 .arg(high)
                 .arg(text));
    return value;
}

// The range check comes first, so the cast to 16 bits cannot drop any.
std::uint16_t ParsePort(const QCommandLineParser& parser, const QCommandLineOption& option) {
    return static_cast<std::uint16_t>(ParseNumber(parser, option, 0, 65535));
}

Endpoints ParseEndpoints(const QCommandLineParser& parser, const OptionSet& o) {
    Endpoints endpoints;
    endpoints.discoveryPort = ParsePort(parser, o.discoveryPort);
    endpoints.discoveryReplyPort = ParsePort(parser, o.discoveryReplyPort);
    endpoints.commandPort = ParsePort(parser, o.commandPort);
    endpoints.videoPort = ParsePort(parser, o.videoPort);
    endpoints.sensorsPort = ParsePort(parser, o.sensorsPort);
    endpoints.wakePort = ParsePort(parser, o.wakePort);
    endpoints.localSocketName = parser.value(o.localSocketName).toStdString();
    return endpoints;
}

Ipv4 ParseBind(const QCommandLineParser& parser, const OptionSet& o) {
    in_addr address{};
    if (::inet_pton(AF_INET, qPrintable(parser.value(o.bind)), &address) != 1)
        Fail(QStringLiteral("--bind wants an IPv4 address, not \"%1\"").arg(parser.value(o.bind)));
    return address.s_addr;
}

// The kind is compared in lower case, so "Helm" gives the greeting "HELM", while the error message
// quotes the text as it was typed.
QByteArray ParseGreeting(const QCommandLineParser& parser, const OptionSet& o) {
    const QString kind = parser.value(o.device).toLower();
    if (kind == "zelk")
        return "ZELK";
    if (kind == "helm")
        return "HELM";
    Fail(QStringLiteral("--device wants zelk or helm, not \"%1\"").arg(parser.value(o.device)));
}

// Without the option the result is empty, which stands for a fresh random identifier at each
// login.
std::optional<ConnectionId> ParseId(const QCommandLineParser& parser, const OptionSet& o) {
    if (!parser.isSet(o.id))
        return std::nullopt;
    // fromHex skips characters that are not hex digits, so neither length alone is enough.
    // "0a1b2c3d" has 8 characters and gives the 4 bytes 0A 1B 2C 3D; "0a 1b 2c" also has 8
    // characters but gives 3 bytes; "0a-1b2c3d" gives 4 bytes but has 9 characters. The last two
    // are refused.
    const QByteArray bytes = QByteArray::fromHex(parser.value(o.id).toLatin1());
    ConnectionId id{};
    if (parser.value(o.id).size() != 8 || bytes.size() != static_cast<qsizetype>(id.size()))
        Fail(QStringLiteral("--id wants 8 hex digits, not \"%1\"").arg(parser.value(o.id)));
    std::copy_n(bytes.begin(), id.size(), id.begin());
    return id;
}

QString MakePassword() {
    // 24 letters and 8 digits, 32 characters in all; l, o, 0 and 1, easily confused when read off
    // the screen, are left out. Ten independent picks give 2^50 possible passwords.
    static const char kLetters[] = "abcdefghijkmnpqrstuvwxyz23456789";
    QString password;
    // sizeof counts the closing zero byte, 33 in all, so 1 is taken off; bounded() excludes its
    // limit, which leaves the indexes 0 to 31. system() draws from the operating system's random
    // source.
    for (int i = 0; i < 10; ++i)
        password += QChar(kLetters[QRandomGenerator::system()->bounded(int(sizeof kLetters - 1))]);
    return password;
}

QString Listening(const char* server, const char* protocol, Ipv4 address, std::uint16_t port) {
    return QStringLiteral("%1 %2 %3:%4")
        .arg(server, protocol, QString::fromStdString(FormatIpv4(address)))
        .arg(port);
}

} // namespace

// Reads and checks the whole command line before any server starts, so a bad option ends the
// program with no port bound. The fault schedule and the vehicle are declared ahead of the servers
// that point to them and are therefore destroyed after them; keep that order when adding a server.
int main(int argc, char** argv) {
    KeepStandardInput();
    // Has to precede QCoreApplication and every server, any of which may start threads. A failure
    // is kept in stopSignals and reported only after the options are read, so --help and --version
    // still work.
    const int stopSignals = BlockStopSignals();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("zelk-sim");
    QCoreApplication::setApplicationVersion(AppVersion());

    QCommandLineParser parser;
    parser.setApplicationDescription(kDescription);
    parser.addHelpOption();
    parser.addVersionOption();
    const OptionSet o;
    o.AddTo(parser);
    sim::AddVideoOptions(parser);
    sim::AddSensorOptions(parser);
    sim::AddFaultOptions(parser);
    sim::AddMjpegHttpOptions(parser);
    // Exits by itself on --help, --version and unknown options, so every Add call must come before
    // it.
    parser.process(app);

    const Endpoints endpoints = ParseEndpoints(parser, o);
    const Ipv4 bind = ParseBind(parser, o);
    const bool trace = parser.isSet(o.trace);

    sim::DiscoveryServer::Options discovery;
    discovery.bindAddress = bind;
    discovery.port = endpoints.discoveryPort;
    discovery.replyPort = endpoints.discoveryReplyPort;
    discovery.machineId = parser.value(o.machineId).toLatin1();
    // ParseMachineId serves only as a check here; the server is given the text itself. Fail does
    // not return, so the copy made just above is never used when the text is bad.
    if (!ParseMachineId(parser.value(o.machineId)))
        Fail(QStringLiteral("--machine-id wants 12 hex digits, not \"%1\"")
                 .arg(parser.value(o.machineId)));
    discovery.trace = trace;

    sim::CommandServer::Options command;
    command.bindAddress = bind;
    command.port = endpoints.commandPort;
    command.greeting = ParseGreeting(parser, o);
    command.password = parser.isSet(o.password) ? parser.value(o.password) : MakePassword();
    command.fixedId = ParseId(parser, o);
    command.refuseGreeting = parser.isSet(o.refuseGreeting);
    command.refusePassword = parser.isSet(o.refusePassword);
    // The range covers a byte read as signed and as unsigned: -1 and 255 are both the byte 0xFF.
    // Unless the option is set, command.answer keeps its default.
    if (parser.isSet(o.answer))
        command.answer = static_cast<int>(ParseNumber(parser, o.answer, -128, 255));
    if (parser.isSet(o.closeAfter))
        command.closeAfter =
            static_cast<std::size_t>(ParseNumber(parser, o.closeAfter, 0, 1 << 30));
    command.neverAnswer = parser.isSet(o.neverAnswer);
    command.trace = trace;

    sim::VideoServerOptions video;
    sim::SensorServerOptions sensors;
    std::vector<sim::FaultPlan> faultPlans;
    std::optional<std::uint16_t> mjpegHttpPort;
    QString optionError;
    // The readers run in this order and the first failure skips the rest, so optionError holds the
    // message of the reader that failed.
    if (!sim::ReadVideoOptions(parser, video, &optionError) ||
        !sim::ReadMjpegHttpOptions(parser, mjpegHttpPort, &optionError) ||
        !sim::ReadSensorOptions(parser, sensors, &optionError) ||
        !sim::ReadFaultOptions(parser, faultPlans, &optionError))
        Fail(optionError);
    // One schedule serves the command, video and sensor servers, each through a plain pointer, so
    // it must outlive them. The plans from the command line are armed before any server starts, so
    // even the first connection can meet them.
    sim::FaultSchedule faults;
    for (const sim::FaultPlan& plan : faultPlans)
        faults.Arm(plan);
    command.faults = &faults;
    video.faults = &faults;
    sensors.faults = &faults;
    // Address and port come from the shared options and are set after ReadVideoOptions, so they
    // replace whatever it left in these fields.
    video.bindAddress = bind;
    video.port = endpoints.videoPort;
    video.localSocketName = endpoints.localSocketName;
    video.localSocketFolder = parser.value(o.localSocketDir).toStdString();
    sensors.bindAddress = bind;
    sensors.port = endpoints.sensorsPort;
    sim::WakeListener::Options wake;
    wake.bindAddress = bind;
    wake.port = endpoints.wakePort;

    // The vehicle follows the control records and reports on the sensors port.
    sim::VehicleModel vehicle;
    // The callback holds a reference to the vehicle and is handed on with the options, so the
    // vehicle must live as long as the command server.
    command.onControl = [&vehicle](const ControlRecord& record) { vehicle.ApplyControl(record); };

    if (stopSignals < 0)
        Fail(QStringLiteral("cannot catch the stop signals"));
    // The descriptor becomes readable when a stop signal is pending; that alone is the message,
    // and its content is not read. A signal that comes during the start stays pending and ends the
    // event loop as soon as exec() runs.
    QSocketNotifier stopNotifier(stopSignals, QSocketNotifier::Read);
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);

    sim::DiscoveryServer discoveryServer(discovery);
    sim::CommandServer commandServer(command);
    sim::VideoServer videoServer(video);
    sim::SensorServer sensorServer(vehicle, sensors);
    sim::WakeListener wakeListener(wake);
    // The same pictures for other players: the video port's, without its faults.
    sim::MjpegHttpOptions mjpegHttp{bind, mjpegHttpPort.value_or(0), video};
    mjpegHttp.video.faults = nullptr;
    sim::MjpegHttpServer mjpegHttpServer(mjpegHttp);
    QString error;
    // Starts the servers one after another and stops at the first failure, whose reason is then in
    // error. The HTTP server is started only when its port was given; otherwise the 0 from
    // value_or above goes unused.
    if (!discoveryServer.Start(error) || !commandServer.Start(error) ||
        !wakeListener.Start(error) || !videoServer.Start(error) || !sensorServer.Start(error) ||
        (mjpegHttpPort && !mjpegHttpServer.Start(error)))
        Fail(error);

    // All three values are filled in by one call, so a "%" sequence inside the password is printed
    // as it is and not replaced.
    sim::PrintLine(QStringLiteral("zelk-sim: device %1, machine ID %2, password \"%3\"")
                       .arg(QString::fromLatin1(command.greeting),
                            QString::fromLatin1(discovery.machineId), command.password));
    // The port is asked of the server and not taken from the options: with --discovery-port 0 the
    // system picks the number, which is known only after Start.
    sim::PrintLine(Listening("discovery", "udp", bind, discoveryServer.Port()));
    sim::PrintLine(Listening("command", "tcp", bind, commandServer.Port()));
    sim::PrintLine(Listening("video", "tcp", bind, videoServer.Port()));
    sim::PrintLine(Listening("sensors", "tcp", bind, sensorServer.Port()));
    sim::PrintLine(Listening("wake", "udp", bind, wakeListener.Port()));
    if (mjpegHttpPort)
        sim::PrintLine(Listening("mjpeg-http", "tcp", bind, mjpegHttpServer.Port()));
    sim::PrintLine(QStringLiteral("zelk-sim ready"));

    // Needs a name to stay alive until main returns; a temporary would be gone before exec() runs.
    // Declared after the schedule it refers to, it is destroyed before it.
    const sim::ControlLine controlLine(faults);
    // quit() makes exec() return 0, so a stop by signal ends the process with status 0.
    const int status = app.exec();
    // The servers are stopped while the vehicle and the fault schedule still exist, so a stream
    // that is just ending can still use them. Stop() is called on the HTTP server even when it was
    // never started.
    mjpegHttpServer.Stop();
    sensorServer.Stop();
    videoServer.Stop();
    commandServer.Stop();
    discoveryServer.Stop();
    wakeListener.Stop();
    return status;
}
