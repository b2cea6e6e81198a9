#include "DiscoveryServer.h"

#include "SimConsole.h"

#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace zelk::sim {

namespace {
constexpr qsizetype kRequestSize = 12;
}

DiscoveryServer::~DiscoveryServer() {
    Stop();
}

bool DiscoveryServer::Start(QString& error) {
    Stop();
    socket_ = OpenUdp();
    if (!socket_.IsValid() || !BindIpv4(socket_, options_.bindAddress, options_.port)) {
        error = QStringLiteral("discovery port %1: %2")
                    .arg(options_.port)
                    .arg(QString::fromLocal8Bit(std::strerror(errno)));
        socket_.Close();
        return false;
    }
    port_ = LocalPort(socket_);
    stop_ = std::make_unique<CancelToken>();
    thread_ = std::thread([this] { ServeLoop(); });
    return true;
}

void DiscoveryServer::Stop() {
    if (!thread_.joinable())
        return;
    stop_->Cancel();
    thread_.join();
    socket_.Close();
}

void DiscoveryServer::ServeLoop() {
    while (WaitForEvents(socket_.Fd(), POLLIN, kWaitForever, stop_.get()) == WaitResult::Ready) {
        QByteArray request(kRequestSize, '\0');
        sockaddr_in from{};
        socklen_t fromSize = sizeof from;
        // MSG_TRUNC gives the datagram's real length, so a longer one that
        // starts with the right ID is still told apart.
        const long length =
            ::recvfrom(socket_.Fd(), request.data(), request.size(), MSG_TRUNC | MSG_DONTWAIT,
                       reinterpret_cast<sockaddr*>(&from), &fromSize);
        if (length >= 0)
            Answer(request, length, from.sin_addr.s_addr);
    }
}

void DiscoveryServer::Answer(const QByteArray& request, long length, Ipv4 from) {
    const QString sender = QString::fromStdString(FormatIpv4(from));
    if (length != kRequestSize) {
        Trace(QStringLiteral("ignored a %1-byte datagram from %2").arg(length).arg(sender));
        return;
    }
    if (request.compare(options_.machineId, Qt::CaseInsensitive) != 0) {
        Trace(QStringLiteral("ignored a request for another machine from %1").arg(sender));
        return;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(options_.replyPort);
    to.sin_addr.s_addr = from;
    static const char kReply[4] = {'Z', 'E', 'L', 'K'};
    const bool sent = ::sendto(socket_.Fd(), kReply, sizeof kReply, MSG_NOSIGNAL,
                               reinterpret_cast<const sockaddr*>(&to), sizeof to) == sizeof kReply;
    Trace(QStringLiteral("request from %1: %2 to port %3")
              .arg(sender, sent ? "answered" : "answer failed")
              .arg(options_.replyPort));
}

void DiscoveryServer::Trace(const QString& line) const {
    if (options_.trace)
        PrintLine(QStringLiteral("discovery: ") + line);
}

} // namespace zelk::sim
