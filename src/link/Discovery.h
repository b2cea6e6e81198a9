#pragma once

#include "link/Endpoints.h"
#include "platform/Socket.h"

#include <QString>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace zelk {

class CancelToken;

// Receives one line of progress text, or the text of a warning to show.
using ProgressSink = std::function<void(const QString& line)>;

// The six bytes of a machine ID: its 12 hexadecimal digits, two per byte,
// either case. Anything else (another length, a character that is not an
// ASCII hexadecimal digit) has no address.
using MachineAddress = std::array<std::uint8_t, 6>;
std::optional<MachineAddress> ParseMachineId(const QString& machineId);

// The Wake-on-LAN packet: six 0xFF bytes, then the address sixteen times.
inline constexpr std::size_t kPowerOnSize = 102;
std::array<std::uint8_t, kPowerOnSize> BuildPowerOn(const MachineAddress& address);

// The 12-byte find request: the machine ID's characters, one byte each.
// Characters outside Latin-1 become '?', so the request never grows; an ID
// of another length is cut or padded with zero bytes to fit.
inline constexpr std::size_t kFindRequestSize = 12;

// Where the discovery datagrams go. The program keeps the defaults; tests
// use other ports, a broadcast address of their own network and short waits.
struct DiscoveryOptions {
    Endpoints endpoints;
    Ipv4 broadcast = kLimitedBroadcastIpv4;
    std::chrono::milliseconds passTimeout{15000};
};
inline constexpr int kFindPasses = 5;

// Wakes the device's machine: appends "Sending power on signal..." and
// broadcasts the power-on packet once. When the socket cannot broadcast,
// warn gets "Can not set a socket options" and nothing is sent. Returns
// whether the packet went out; a machine ID without an address (see
// ParseMachineId) sends nothing, since no machine could answer to it.
bool SendPowerOn(const QString& machineId, const ProgressSink& progress, const ProgressSink& warn,
                 const DiscoveryOptions& options = {});

// Looks for the device by its machine ID: up to kFindPasses passes, each
// appending "Finding device...", sending the find request to the loopback
// address and to the broadcast address, and waiting up to the pass time-out
// for one datagram on the reply port. A datagram of exactly "ZELK" gives the
// device's address (its source); any other ends the pass. Returns
// kInvalidIpv4 when nothing answered or the token was cancelled, which ends
// the search at once. Both sockets are closed on return.
Ipv4 FindDevice(const QString& machineId, const ProgressSink& progress, const CancelToken& cancel,
                const DiscoveryOptions& options = {});

} // namespace zelk
