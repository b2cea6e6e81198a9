#pragma once

// A TCP connect that stays pending on loopback, as one to an unreachable host
// would, for tests of cancelling it.

#include "platform/Socket.h"

#include <QFile>
#include <QString>
#include <sys/socket.h>

namespace zelk::test {

// True once the kernel has a handshake to port in progress (SYN_SENT).
inline bool HandshakePending(std::uint16_t port) {
    QFile table("/proc/net/tcp");
    if (!table.open(QIODevice::ReadOnly))
        return false;
    const QString remote = QStringLiteral(":%1").arg(port, 4, 16, QChar('0')).toUpper();
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 3 && fields[2].endsWith(remote.toLatin1()) && fields[3] == "02")
            return true;
    }
    return false;
}

// A listener whose queue is full: loopback then drops further handshakes,
// so a connect to it stays pending.
struct FullListener {
    Socket listener{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    Socket queued;
    std::uint16_t port = 0;

    FullListener() {
        if (BindIpv4(listener, kLoopbackIpv4, 0) && ::listen(listener.Fd(), 0) == 0) {
            port = LocalPort(listener);
            queued = ConnectTcp(kLoopbackIpv4, port);
        }
    }
};

} // namespace zelk::test
