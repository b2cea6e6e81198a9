/*
 * Listens for Wake-on-LAN datagrams on one UDP port and prints a line about each. The listener
 * calls PrintWhatItWoke() with a datagram, which asks WokenFor() for the address and prints either
 * that or a note that the datagram was ignored. Nothing is started or answered.
 */
#include "WakeListener.h"

#include "SimConsole.h"
#include "link/Discovery.h"

#include <cstring>
#include <optional>

namespace zelk::sim {

namespace {

// The address a datagram wakes; nothing when it is no magic packet.
std::optional<MachineAddress> WokenFor(const DatagramListener::Datagram& datagram) {
    if (datagram.length != kPowerOnSize)
        return std::nullopt;
    MachineAddress address{};
    std::memcpy(address.data(), datagram.bytes.data() + 6, address.size());
    // Rebuilds the whole packet from its first copy of the address and compares, so one wrong byte
    // in the lead or in a later copy refuses it. The length test above keeps the reads inside the
    // datagram.
    const auto expected = BuildPowerOn(address);
    if (std::memcmp(expected.data(), datagram.bytes.data(), expected.size()) != 0)
        return std::nullopt;
    return address;
}

void PrintWhatItWoke(const DatagramListener::Datagram& datagram) {
    if (const std::optional<MachineAddress> address = WokenFor(datagram)) {
        const QByteArray hex(reinterpret_cast<const char*>(address->data()),
                             static_cast<qsizetype>(address->size()));
        PrintLine(QStringLiteral("wake: woken for ") + QString::fromLatin1(hex.toHex()));
    } else {
        PrintLine(QStringLiteral("wake: ignored a %1-byte datagram that is no magic packet")
                      .arg(datagram.length));
    }
}

} // namespace

WakeListener::~WakeListener() {
    Stop();
}

bool WakeListener::Start(QString& error) {
    QString reason;
    if (!listener_.Start(options_.bindAddress, options_.port, kPowerOnSize, PrintWhatItWoke,
                         reason)) {
        error = QStringLiteral("wake port %1: %2").arg(options_.port).arg(reason);
        return false;
    }
    return true;
}

void WakeListener::Stop() {
    listener_.Stop();
}

} // namespace zelk::sim
