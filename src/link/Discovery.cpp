#include "link/Discovery.h"

#include "platform/CancelToken.h"

#include <QByteArray>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace zelk {

namespace {

const QString kSendingPowerOn = QStringLiteral("Sending power on signal...");
const QString kFindingDevice = QStringLiteral("Finding device...");
const QString kCannotSetOptions = QStringLiteral("Can not set a socket options");
constexpr std::array<std::uint8_t, 4> kFindReply = {'Z', 'E', 'L', 'K'};

int HexValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

bool EnableBroadcast(const Socket& socket) {
    const int one = 1;
    return socket.IsValid() &&
           ::setsockopt(socket.Fd(), SOL_SOCKET, SO_BROADCAST, &one, sizeof one) == 0;
}

bool SendTo(const Socket& socket, const void* data, std::size_t size, Ipv4 address,
            std::uint16_t port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = address;
    return ::sendto(socket.Fd(), data, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to),
                    sizeof to) == static_cast<ssize_t>(size);
}

// One pass's wait on the reply socket: the source of a "ZELK" reply, or
// nothing when the pass ends otherwise.
std::optional<Ipv4> AwaitReply(const Socket& replies, std::chrono::milliseconds timeout,
                               const CancelToken& cancel) {
    if (WaitForEvents(replies.Fd(), POLLIN, timeout, &cancel) != WaitResult::Ready)
        return std::nullopt;
    std::array<std::uint8_t, kFindReply.size()> reply{};
    sockaddr_in from{};
    socklen_t fromSize = sizeof from;
    // MSG_TRUNC reports the datagram's real length: "ZELKS" is not "ZELK".
    const ssize_t length =
        ::recvfrom(replies.Fd(), reply.data(), reply.size(), MSG_TRUNC | MSG_DONTWAIT,
                   reinterpret_cast<sockaddr*>(&from), &fromSize);
    if (length != static_cast<ssize_t>(reply.size()) || reply != kFindReply)
        return std::nullopt;
    return from.sin_addr.s_addr;
}

} // namespace

std::optional<MachineAddress> ParseMachineId(const QString& machineId) {
    if (machineId.size() != 2 * static_cast<qsizetype>(MachineAddress{}.size()))
        return std::nullopt;
    MachineAddress address{};
    for (std::size_t i = 0; i < address.size(); ++i) {
        const int high = HexValue(machineId[2 * i]);
        const int low = HexValue(machineId[2 * i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        address[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return address;
}

std::array<std::uint8_t, kPowerOnSize> BuildPowerOn(const MachineAddress& address) {
    std::array<std::uint8_t, kPowerOnSize> packet{};
    for (std::size_t i = 0; i < 6; ++i)
        packet[i] = 0xFF;
    for (std::size_t i = 6; i < packet.size(); ++i)
        packet[i] = address[(i - 6) % address.size()];
    return packet;
}

bool SendPowerOn(const QString& machineId, const ProgressSink& progress, const ProgressSink& warn,
                 const DiscoveryOptions& options) {
    progress(kSendingPowerOn);
    const std::optional<MachineAddress> address = ParseMachineId(machineId);
    if (!address)
        return false;
    const auto packet = BuildPowerOn(*address);
    const Socket socket = OpenUdp();
    if (!EnableBroadcast(socket)) {
        warn(kCannotSetOptions);
        return false;
    }
    return SendTo(socket, packet.data(), packet.size(), options.broadcast,
                  options.endpoints.wakePort);
}

Ipv4 FindDevice(const QString& machineId, const ProgressSink& progress, const CancelToken& cancel,
                const DiscoveryOptions& options) {
    // The reply port is bound on every local address: a server elsewhere
    // answers to it on the client's network address, a server on this
    // computer on the loopback one. A failed bind is not fatal; the search
    // then simply hears nothing.
    const Socket replies = OpenUdp();
    BindIpv4(replies, kAnyIpv4, options.endpoints.discoveryReplyPort);
    const Socket broadcast = OpenUdp();
    EnableBroadcast(broadcast);

    QByteArray request = machineId.toLatin1();
    request.resize(kFindRequestSize, '\0');

    const std::uint16_t port = options.endpoints.discoveryPort;
    for (int pass = 0; pass < kFindPasses && !cancel.IsCancelled(); ++pass) {
        progress(kFindingDevice);
        // Sent from the reply socket itself, so that a server on this
        // computer answers straight to the port that listens.
        SendTo(replies, request.constData(), request.size(), kLoopbackIpv4, port);
        SendTo(broadcast, request.constData(), request.size(), options.broadcast, port);
        if (const std::optional<Ipv4> found = AwaitReply(replies, options.passTimeout, cancel))
            return *found;
    }
    return kInvalidIpv4;
}

} // namespace zelk
