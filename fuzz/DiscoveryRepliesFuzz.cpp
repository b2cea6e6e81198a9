// Datagrams on the discovery reply port while the client looks for its
// device: one per pass of the search.

#include "link/Discovery.h"
#include "platform/CancelToken.h"

#include <cstdlib>
#include <netinet/in.h>
#include <span>
#include <sys/socket.h>
#include <vector>

namespace {

using namespace zelk;

// Loopback only: the requests, the "broadcast" among them, go to a port on
// which nothing listens, and the replies come from this process.
DiscoveryOptions LoopbackOptions() {
    const Socket replyPort = OpenUdp();
    const Socket requestPort = OpenUdp();
    if (!BindIpv4(replyPort, kLoopbackIpv4, 0) || !BindIpv4(requestPort, kLoopbackIpv4, 0))
        std::abort();
    DiscoveryOptions options;
    options.endpoints.discoveryReplyPort = LocalPort(replyPort);
    options.endpoints.discoveryPort = LocalPort(requestPort);
    options.broadcast = kLoopbackIpv4;
    options.passTimeout = std::chrono::milliseconds(0);
    return options;
}

// The input is a series of datagrams, each a length byte and that many bytes.
std::vector<std::span<const std::uint8_t>> Datagrams(std::span<const std::uint8_t> input) {
    std::vector<std::span<const std::uint8_t>> datagrams;
    while (!input.empty()) {
        const std::size_t length = std::min<std::size_t>(input[0], input.size() - 1);
        datagrams.push_back(input.subspan(1, length));
        input = input.subspan(1 + length);
    }
    return datagrams;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const DiscoveryOptions options = LoopbackOptions();
    const std::vector<std::span<const std::uint8_t>> datagrams = Datagrams({data, size});

    const Socket sender = OpenUdp();
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(options.endpoints.discoveryReplyPort);
    to.sin_addr.s_addr = kLoopbackIpv4;
    std::size_t pass = 0;
    bool zelkSent = false;
    // Each pass announces itself once its reply port listens: the datagram
    // of this pass is then waiting for it.
    const ProgressSink progress = [&](const QString&) {
        if (pass >= datagrams.size())
            return;
        const std::span<const std::uint8_t> datagram = datagrams[pass++];
        if (::sendto(sender.Fd(), datagram.data(), datagram.size(), 0,
                     reinterpret_cast<const sockaddr*>(&to),
                     sizeof to) != static_cast<ssize_t>(datagram.size()))
            std::abort();
        zelkSent = zelkSent ||
                   (datagram.size() == 4 && std::equal(datagram.begin(), datagram.end(), "ZELK"));
    };
    const CancelToken never;
    const Ipv4 found = FindDevice(QStringLiteral("001122334455"), progress, never, options);
    // Only an exact "ZELK" finds the device, and it always does.
    if ((found == kLoopbackIpv4) != zelkSent)
        std::abort();
    return 0;
}
