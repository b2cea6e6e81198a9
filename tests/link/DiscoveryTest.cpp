/*
 * Exercises machine ID parsing, the power-on packet and the device search, the last two with real
 * UDP traffic inside the PrivateNetworkTest fixture. UdpPeer stands at the far end of the wire and
 * reports the bytes and both addresses of what arrives. Search runs FindDevice on a second thread,
 * so that a test can answer, mislead or cancel it in the middle of a pass, using the lines in
 * ProgressLog to tell which pass is running. A peer has to be bound before the code under test
 * sends, because UDP drops a datagram for a port that nobody holds.
 */
#include "link/Discovery.h"
#include "platform/CancelToken.h"
#include "support/PrivateNetwork.h"
#include "support/SimProcess.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <future>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace zelk {
namespace {

using namespace std::chrono_literals;
using test::PrivateNetworkTest;
using test::WaitUntil;
using Bytes = std::vector<std::uint8_t>;

constexpr std::chrono::milliseconds kBound = 5s;
// Mixed case on purpose: parsing must accept both cases, while the search request is expected to
// carry the text unchanged.
const QString kMachineId = QStringLiteral("0A1b2C3d4E5f");

// ---- machine IDs and the power-on packet --------------------------------

struct MachineIdCase {
    // Becomes the suffix of the test's name, so it must be unique and hold only letters, digits or
    // underscores.
    const char* name;
    QString id;
    // Empty when the ID must be rejected.
    std::optional<MachineAddress> address;
};

class MachineIds : public testing::TestWithParam<MachineIdCase> {};

TEST_P(MachineIds, GiveAnAddressOnlyForTwelveHexDigits) {
    EXPECT_EQ(ParseMachineId(GetParam().id), GetParam().address);
}

// Eleven and thirteen digits bracket the one valid length. The last case has twelve characters
// that Unicode counts as decimal digits, so a check of length and QChar::isDigit alone would let
// it through.
INSTANTIATE_TEST_SUITE_P(
    Discovery, MachineIds,
    testing::Values(
        MachineIdCase{"MixedCase", kMachineId, MachineAddress{0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F}},
        MachineIdCase{"AllOnes", "FFFFFFFFFFFF", MachineAddress{255, 255, 255, 255, 255, 255}},
        MachineIdCase{"Empty", "", std::nullopt},
        MachineIdCase{"Eleven", "0A1B2C3D4E5", std::nullopt},
        MachineIdCase{"Thirteen", "0A1B2C3D4E5F0", std::nullopt},
        MachineIdCase{"NotHex", "0A1B2C3D4E5G", std::nullopt},
        MachineIdCase{"Dashes", "0A-1B-2C-3D-4E-5F", std::nullopt},
        MachineIdCase{"NonAsciiDigits", QString::fromUtf8("٠١٢٣٤٥٦٧٨٩٠١"), std::nullopt}),
    [](const auto& info) { return info.param.name; });

// ---- helpers -------------------------------------------------------------

// Collects progress lines from any thread.
class ProgressLog {
public:
    // The sink holds a pointer to this log, so the log must outlive every copy of the sink.
    ProgressSink Sink() {
        return [this](const QString& line) {
            const std::lock_guard hold(lock_);
            lines_ << line;
        };
    }
    // Returns a copy made under the lock, so a test can inspect it while the search goes on
    // appending.
    QStringList Lines() {
        const std::lock_guard hold(lock_);
        return lines_;
    }

private:
    std::mutex lock_;
    QStringList lines_;
};

struct Datagram {
    Bytes bytes;
    Ipv4 source = 0;
    std::uint16_t sourcePort = 0;
    Ipv4 destination = 0;
};

// A UDP socket on all addresses of the test's namespace that also reports
// where each datagram was sent to.
class UdpPeer {
public:
    // Port 0 lets the system choose one. A constructor cannot use ASSERT, so a failed bind is kept
    // for Bound() to report.
    explicit UdpPeer(std::uint16_t port) : socket_(OpenUdp()) {
        const int one = 1;
        ::setsockopt(socket_.Fd(), IPPROTO_IP, IP_PKTINFO, &one, sizeof one);
        bound_ = BindIpv4(socket_, kAnyIpv4, port);
    }
    bool Bound() const { return bound_; }

    // Gives nothing on a time-out as well as on a failed read. A time of 0 ms only looks at what
    // is already queued.
    std::optional<Datagram> Receive(std::chrono::milliseconds within = kBound) {
        if (WaitForEvents(socket_.Fd(), POLLIN, within) != WaitResult::Ready)
            return std::nullopt;
        Datagram datagram;
        // Ample for the packets here: the longest, the power-on packet, has 6 + 16 * 6 = 102
        // bytes. The size is cut to the received length below.
        datagram.bytes.resize(2048);
        iovec data{datagram.bytes.data(), datagram.bytes.size()};
        sockaddr_in from{};
        // Aligned because the CMSG macros read cmsghdr structures straight out of this buffer.
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
        msghdr message{};
        message.msg_name = &from;
        message.msg_namelen = sizeof from;
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t length = ::recvmsg(socket_.Fd(), &message, 0);
        // Zero is not a failure: an empty datagram is a valid one.
        if (length < 0)
            return std::nullopt;
        datagram.bytes.resize(static_cast<std::size_t>(length));
        // The address stays in network byte order, as in sockaddr_in, while the port is converted
        // to host order.
        datagram.source = from.sin_addr.s_addr;
        datagram.sourcePort = ntohs(from.sin_port);
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO)
                datagram.destination =
                    reinterpret_cast<const in_pktinfo*>(CMSG_DATA(c))->ipi_addr.s_addr;
        return datagram;
    }

    // An empty array sends a datagram without payload, and then 0 == 0 counts as success.
    bool SendTo(const QByteArray& bytes, Ipv4 address, std::uint16_t port) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = address;
        return ::sendto(socket_.Fd(), bytes.constData(), bytes.size(), 0,
                        reinterpret_cast<const sockaddr*>(&to), sizeof to) == bytes.size();
    }

private:
    Socket socket_;
    bool bound_ = false;
};

// The request is the bare text of the ID, one byte a character, with no header or terminator:
// twelve digits make twelve bytes.
Bytes FindRequest(const QString& id) {
    const QByteArray latin = id.toLatin1();
    return Bytes(latin.begin(), latin.end());
}

DiscoveryOptions ShortPasses(std::chrono::milliseconds pass) {
    DiscoveryOptions options;
    options.passTimeout = pass;
    return options;
}

// FindDevice on a thread of its own, as the connection worker runs it.
struct Search {
    ProgressLog progress;
    CancelToken cancel;
    // The task uses progress and cancel through this object, so it is started in the constructor's
    // body, when both exist.
    std::future<Ipv4> result;

    Search(const QString& id, const DiscoveryOptions& options) {
        result = std::async(std::launch::async, [this, id, options] {
            return FindDevice(id, progress.Sink(), cancel, options);
        });
    }
    // Cancelling comes first: after a failed ASSERT the search may still be in a 60 s pass, and
    // the wait would last as long. The future is no longer valid once Get() has taken the result.
    ~Search() {
        cancel.Cancel();
        if (result.valid())
            result.wait();
    }
    // An empty result means the search is still running, unlike kInvalidIpv4, which means it ended
    // without a device. Call it only once after success, since get() empties the future.
    std::optional<Ipv4> Get() {
        if (result.wait_for(kBound) != std::future_status::ready)
            return std::nullopt;
        return result.get();
    }
};

// ---- power-on -------------------------------------------------------------

class PowerOn : public PrivateNetworkTest {};

TEST_F(PowerOn, BroadcastsTheMagicPacketToItsPort) {
    ASSERT_TRUE(RouteBroadcastToLoopback());
    UdpPeer listener(Endpoints{}.wakePort);
    ASSERT_TRUE(listener.Bound());
    ProgressLog progress, warnings;

    EXPECT_TRUE(SendPowerOn(kMachineId, progress.Sink(), warnings.Sink()));

    const std::optional<Datagram> packet = listener.Receive();
    ASSERT_TRUE(packet);
    // Six bytes of 0xFF, then the address sixteen times.
    Bytes expected(6, 0xFF);
    for (int i = 0; i < 16; ++i)
        expected.insert(expected.end(), {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F});
    EXPECT_EQ(packet->bytes, expected);
    EXPECT_EQ(packet->destination, kLimitedBroadcastIpv4);
    EXPECT_EQ(progress.Lines(), QStringList{"Sending power on signal..."});
    EXPECT_TRUE(warnings.Lines().isEmpty());
}

TEST_F(PowerOn, SendsNothingForAnIdWithoutAnAddress) {
    ASSERT_TRUE(RouteBroadcastToLoopback());
    UdpPeer listener(Endpoints{}.wakePort);
    ProgressLog progress, warnings;

    EXPECT_FALSE(SendPowerOn("0A1B2C3D4E", progress.Sink(), warnings.Sink()));
    // Datagrams on one path keep their order: had the first call sent
    // anything, it would arrive before this one.
    ASSERT_TRUE(SendPowerOn("FFFFFFFFFFFF", progress.Sink(), warnings.Sink()));

    // With an address of all ones the header and the repeated address look alike, so the whole
    // packet is 0xFF.
    const std::optional<Datagram> packet = listener.Receive();
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->bytes, Bytes(kPowerOnSize, 0xFF));
    // One line for each call: the rejected ID is announced on progress too.
    EXPECT_EQ(progress.Lines().size(), 2);
}

// ---- find ----------------------------------------------------------------

class Find : public PrivateNetworkTest {};

// With nobody answering, every pass announces itself and sends the request
// twice: from the reply port to loopback, and to the broadcast address.
TEST_F(Find, GivesUpAfterFivePassesOfTwoRequests) {
    ASSERT_TRUE(RouteBroadcastToLoopback());
    UdpPeer server(Endpoints{}.discoveryPort);
    ASSERT_TRUE(server.Bound());
    ProgressLog progress;
    CancelToken cancel;

    // Runs to its end on this thread; the requests wait in the server's socket and are read
    // afterwards, in the order they were sent.
    EXPECT_EQ(FindDevice(kMachineId, progress.Sink(), cancel, ShortPasses(20ms)), kInvalidIpv4);

    EXPECT_EQ(progress.Lines(), QStringList(kFindPasses, "Finding device..."));
    for (int pass = 0; pass < kFindPasses; ++pass) {
        const auto toLoopback = server.Receive();
        const auto toBroadcast = server.Receive();
        ASSERT_TRUE(toLoopback && toBroadcast) << "pass " << pass;
        EXPECT_EQ(toLoopback->bytes, FindRequest(kMachineId));
        EXPECT_EQ(toLoopback->destination, kLoopbackIpv4);
        EXPECT_EQ(toLoopback->sourcePort, Endpoints{}.discoveryReplyPort);
        EXPECT_EQ(toBroadcast->bytes, FindRequest(kMachineId));
        EXPECT_EQ(toBroadcast->destination, kLimitedBroadcastIpv4);
    }
    EXPECT_FALSE(server.Receive(0ms)) << "more requests than passes";
}

// The first datagram ends a pass whatever it holds; only exactly "ZELK"
// counts, and its source is the device.
TEST_F(Find, StrayDatagramsEndPassesUntilTheRealReply) {
    UdpPeer server(Endpoints{}.discoveryPort);
    ASSERT_TRUE(server.Bound());
    UdpPeer other(0);
    Search search(kMachineId, ShortPasses(60s));

    // Too short, empty, and in the wrong case. Three strays and the real reply take four passes,
    // so kFindPasses must not fall below four.
    const QList<QByteArray> strays = {"ZEL", "", "zelk"};
    for (qsizetype pass = 0; pass < strays.size(); ++pass) {
        ASSERT_TRUE(WaitUntil([&] { return search.progress.Lines().size() >= pass + 1; }));
        // The request leaves from the reply port, so its arrival proves that this port is open and
        // the stray will not be lost.
        ASSERT_TRUE(server.Receive()) << "no request in pass " << pass;
        ASSERT_TRUE(other.SendTo(strays[pass], kLoopbackIpv4, Endpoints{}.discoveryReplyPort));
    }
    ASSERT_TRUE(WaitUntil([&] { return search.progress.Lines().size() >= strays.size() + 1; }))
        << "a stray datagram did not end its pass";
    ASSERT_TRUE(server.Receive());
    // The reply comes from another loopback address: that address is the device.
    Socket replier = OpenUdp();
    ASSERT_TRUE(BindIpv4(replier, MakeIpv4(127, 0, 0, 2), 0));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(Endpoints{}.discoveryReplyPort);
    to.sin_addr.s_addr = kLoopbackIpv4;
    // Length 4 leaves out the literal's terminating zero, which would make the reply differ from
    // "ZELK".
    ASSERT_EQ(
        ::sendto(replier.Fd(), "ZELK", 4, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to), 4);

    EXPECT_EQ(search.Get(), MakeIpv4(127, 0, 0, 2));
    EXPECT_EQ(search.progress.Lines().size(), strays.size() + 1);
}

// Cancel ends the wait at once and frees the reply port.
TEST_F(Find, CancelEndsTheSearchAtOnce) {
    Search search(kMachineId, ShortPasses(60s));
    // Makes sure the cancel meets a running pass and not a search that has yet to start.
    ASSERT_TRUE(WaitUntil([&] { return !search.progress.Lines().isEmpty(); }));
    search.cancel.Cancel();
    EXPECT_EQ(search.Get(), kInvalidIpv4);
    // A second line would mean that the cancel ended only the pass and not the search.
    EXPECT_EQ(search.progress.Lines().size(), 1);
    UdpPeer replyPort(Endpoints{}.discoveryReplyPort);
    EXPECT_TRUE(replyPort.Bound()) << "the search left its reply socket open";
}

TEST_F(Find, ServerOnThisComputerIsLoopback) {
    test::SimProcess sim;
    // The server gets the ID in upper case while the request keeps its mixed case, so the match
    // has to ignore case.
    ASSERT_TRUE(sim.Start({"--machine-id", kMachineId.toUpper()}));
    Search search(kMachineId, ShortPasses(kBound));
    EXPECT_EQ(search.Get(), kLoopbackIpv4);
    EXPECT_EQ(search.progress.Lines(), QStringList{"Finding device..."});
}

// A second host on a veth pair, in a namespace of its own, hears the
// broadcast and answers from its address.
TEST_F(Find, ServerElsewhereAnswersTheBroadcast) {
    ASSERT_TRUE(Ip({"link", "add", "zelk0", "type", "veth", "peer", "name", "zelk1"}));
    ASSERT_TRUE(Ip({"addr", "add", "10.77.0.1/24", "dev", "zelk0"}));
    ASSERT_TRUE(Ip({"link", "set", "zelk0", "up"}));
    ASSERT_TRUE(Ip({"route", "add", "255.255.255.255/32", "dev", "zelk0"}));

    test::SimProcess host;
    ASSERT_TRUE(host.Start({"--bind", "0.0.0.0", "--trace", "--machine-id", kMachineId},
                           {Tool("unshare"), "--net", "--"}));
    // Moving an interface to another namespace drops its addresses and takes it down, so zelk1 is
    // configured only after the move.
    ASSERT_TRUE(Ip({"link", "set", "zelk1", "netns", QString::number(host.Pid())}));
    ASSERT_TRUE(IpIn(host.Pid(), {"addr", "add", "10.77.0.2/24", "dev", "zelk1"}));
    ASSERT_TRUE(IpIn(host.Pid(), {"link", "set", "zelk1", "up"}));

    // A veth pair may drop what is sent in the moment it comes up: short
    // passes let a later one find the host within the bound.
    Search search(kMachineId, ShortPasses(500ms));
    EXPECT_EQ(search.Get(), MakeIpv4(10, 77, 0, 2));
    EXPECT_TRUE(host.WaitForOutput("discovery: request from 10.77.0.1: answered"));
}

} // namespace
} // namespace zelk
