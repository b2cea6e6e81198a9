#pragma once

#include <cstdint>
#include <string>

namespace zelk {

// The fixed ports and names of the server. The program always uses the
// defaults; tests may run a peer on other loopback ports.
struct Endpoints {
    std::uint16_t discoveryPort = 55554;      // UDP, the request
    std::uint16_t discoveryReplyPort = 55553; // UDP, the client's own port for the reply
    std::uint16_t wakePort = 32767;           // UDP, the Wake-on-LAN packet
    std::uint16_t commandPort = 55555;        // TCP
    std::uint16_t videoPort = 55556;          // TCP
    std::uint16_t sensorsPort = 55557;        // TCP
    std::string localSocketName = "zelk-server";
    // The system-wide folder of a server running under its own account.
    std::string localSocketSystemFolder = "/run/zelk";
};

} // namespace zelk
