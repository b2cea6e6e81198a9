/*
 * Answers datagrams that carry the configured machine ID. Start gives the listener a handler that
 * calls Answer on the listener's thread; Answer checks the length, then the ID, and replies
 * through the same socket. The options are const, so that thread reads them without a lock.
 */
#include "DiscoveryServer.h"

#include "SimConsole.h"

#include <cstddef>

namespace zelk::sim {

namespace {
constexpr std::size_t kRequestSize = 12;
}

DiscoveryServer::~DiscoveryServer() {
    Stop();
}

bool DiscoveryServer::Start(QString& error) {
    QString reason;
    if (!listener_.Start(
            options_.bindAddress, options_.port, kRequestSize,
            [this](const DatagramListener::Datagram& request) { Answer(request); }, reason)) {
        error = QStringLiteral("discovery port %1: %2").arg(options_.port).arg(reason);
        return false;
    }
    return true;
}

void DiscoveryServer::Stop() {
    listener_.Stop();
}

void DiscoveryServer::Answer(const DatagramListener::Datagram& request) const {
    const QString sender = QString::fromStdString(FormatIpv4(request.from));
    // This is the real length, so a 13-byte datagram whose first 12 bytes match is still refused.
    // Past this check bytes holds exactly 12, and a machineId of another length never matches.
    if (request.length != kRequestSize) {
        Trace(QStringLiteral("ignored a %1-byte datagram from %2").arg(request.length).arg(sender));
        return;
    }
    const QByteArray id(reinterpret_cast<const char*>(request.bytes.data()),
                        static_cast<qsizetype>(request.bytes.size()));
    if (id.compare(options_.machineId, Qt::CaseInsensitive) != 0) {
        Trace(QStringLiteral("ignored a request for another machine from %1").arg(sender));
        return;
    }
    static constexpr std::uint8_t kReply[4] = {'Z', 'E', 'L', 'K'};
    // The port is the configured one, not the one the request came from. A failed send is only
    // traced, and the server keeps listening.
    const bool sent = listener_.Send(kReply, request.from, options_.replyPort);
    Trace(QStringLiteral("request from %1: %2 to port %3")
              .arg(sender, sent ? "answered" : "answer failed")
              .arg(options_.replyPort));
}

void DiscoveryServer::Trace(const QString& line) const {
    if (options_.trace)
        PrintLine(QStringLiteral("discovery: ") + line);
}

} // namespace zelk::sim
