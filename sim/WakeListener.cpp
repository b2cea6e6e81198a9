#include "WakeListener.h"

#include "SimConsole.h"
#include "link/Discovery.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>

namespace zelk::sim {

namespace {

// The address a datagram of length bytes wakes; nothing when it is no
// magic packet.
std::optional<MachineAddress> WokenFor(const std::uint8_t* datagram, long length) {
    if (length != static_cast<long>(kPowerOnSize))
        return std::nullopt;
    MachineAddress address{};
    std::memcpy(address.data(), datagram + 6, address.size());
    const auto expected = BuildPowerOn(address);
    if (std::memcmp(expected.data(), datagram, expected.size()) != 0)
        return std::nullopt;
    return address;
}

} // namespace

WakeListener::~WakeListener() {
    Stop();
}

bool WakeListener::Start(Ipv4 address, std::uint16_t port, QString& error) {
    Stop();
    socket_ = OpenUdp();
    if (!socket_.IsValid() || !BindIpv4(socket_, address, port)) {
        error = QStringLiteral("wake port %1: %2")
                    .arg(port)
                    .arg(QString::fromLocal8Bit(std::strerror(errno)));
        socket_.Close();
        return false;
    }
    port_ = LocalPort(socket_);
    stop_ = std::make_unique<CancelToken>();
    thread_ = std::thread([this] { ListenLoop(); });
    return true;
}

void WakeListener::Stop() {
    if (!thread_.joinable())
        return;
    stop_->Cancel();
    thread_.join();
    socket_.Close();
}

void WakeListener::ListenLoop() {
    while (WaitForEvents(socket_.Fd(), POLLIN, kWaitForever, stop_.get()) == WaitResult::Ready) {
        std::uint8_t datagram[kPowerOnSize];
        // MSG_TRUNC gives the real length, so a longer datagram is told apart.
        const long length =
            ::recv(socket_.Fd(), datagram, sizeof datagram, MSG_TRUNC | MSG_DONTWAIT);
        if (length < 0)
            continue;
        if (const std::optional<MachineAddress> address = WokenFor(datagram, length)) {
            const QByteArray hex(reinterpret_cast<const char*>(address->data()),
                                 static_cast<qsizetype>(address->size()));
            PrintLine(QStringLiteral("wake: woken for ") + QString::fromLatin1(hex.toHex()));
        } else {
            PrintLine(QStringLiteral("wake: ignored a %1-byte datagram that is no magic packet")
                          .arg(length));
        }
    }
}

} // namespace zelk::sim
