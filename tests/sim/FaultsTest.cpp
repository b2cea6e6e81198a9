// zelk-sim's one-shot faults: the plans the command line and the control
// line share, and what each does to the stream of its port.
#include "CommandServer.h"
#include "FaultPlan.h"
#include "FaultSchedule.h"
#include "SensorServer.h"
#include "VideoServer.h"
#include "support/SimClient.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <functional>

namespace zelk::sim {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

// Each row gives a line and the whole plan it must become. Lengths and delays are written in
// seconds, fractions allowed, and come out in milliseconds: "after 2.5s" gives 2500ms. An "after"
// fills either the time or the packet count, and the other stays zero.
TEST(FaultPlan, ReadsWellFormedLines) {
    const struct {
        const char* line;
        FaultPort port;
        FaultKind kind;
        std::chrono::milliseconds lasting;
        SlowLink slow;
        std::chrono::milliseconds afterTime;
        int afterPackets;
    } cases[] = {
        {"video close", FaultPort::Video, FaultKind::Close, 0ms, {}, 0ms, 0},
        {" sensors   stall 5 ", FaultPort::Sensors, FaultKind::Stall, 5000ms, {}, 0ms, 0},
        {"commands garbage after 10 packets",
         FaultPort::Commands,
         FaultKind::Garbage,
         0ms,
         {},
         0ms,
         10},
        {"video bad-header after 2.5s", FaultPort::Video, FaultKind::BadHeader, 0ms, {}, 2500ms, 0},
        {"video close after 1 s", FaultPort::Video, FaultKind::Close, 0ms, {}, 1000ms, 0},
        {"sensors slow 3 latency 200 jitter 50 cap 100000 after 1 packet",
         FaultPort::Sensors,
         FaultKind::Slow,
         3000ms,
         {200ms, 50ms, 100000},
         0ms,
         1},
        {"video slow 0.5", FaultPort::Video, FaultKind::Slow, 500ms, {}, 0ms, 0},
        {"video drop 2 after 5s", FaultPort::Video, FaultKind::Drop, 2000ms, {}, 5000ms, 0},
        {"sensors drop 0.5", FaultPort::Sensors, FaultKind::Drop, 500ms, {}, 0ms, 0},
    };
    for (const auto& c : cases) {
        // Names the row when a check below fails, since the checks themselves print only the
        // values.
        SCOPED_TRACE(c.line);
        QString error;
        const std::optional<FaultPlan> plan = ParseFaultPlan(c.line, &error);
        ASSERT_TRUE(plan) << error.toStdString();
        EXPECT_EQ(plan->port, c.port);
        EXPECT_EQ(plan->kind, c.kind);
        EXPECT_EQ(plan->lasting, c.lasting);
        EXPECT_EQ(plan->slow.latency, c.slow.latency);
        EXPECT_EQ(plan->slow.jitter, c.slow.jitter);
        EXPECT_EQ(plan->slow.bytesPerSecond, c.slow.bytesPerSecond);
        EXPECT_EQ(plan->afterTime, c.afterTime);
        EXPECT_EQ(plan->afterPackets, c.afterPackets);
        // The plan keeps its own line, trimmed and with runs of spaces collapsed: " sensors
        // stall 5 " becomes "sensors stall 5".
        EXPECT_EQ(plan->text, QString::fromLatin1(c.line).simplified());
    }
}

// Several lines differ by one detail from a line that parses: "video close after 5" lacks its
// unit, "sensors bad-header" and "commands drop 1" name a fault that their port does not have, and
// "video stall" lacks its length.
TEST(FaultPlan, RefusesEverythingElseWithAReason) {
    for (const char* line :
         {"", "video", "audio close", "video melt", "sensors bad-header", "video stall",
          "video stall -1", "video stall 3601", "video stall five", "video close after",
          "video close after 5", "video close after 5 minutes", "video close later",
          "video close after -1 packets", "video slow 1 latency", "video slow 1 speed 5",
          "video close now please", "commands drop 1", "video drop"}) {
        // A fresh string for each line, so a reason left by an earlier line can not satisfy the
        // check.
        QString error;
        EXPECT_FALSE(ParseFaultPlan(line, &error)) << line;
        EXPECT_FALSE(error.isEmpty()) << line;
    }
}

// A bounded reader of the server's side of a connection.
class Peer {
public:
    explicit Peer(std::uint16_t port) : socket_(ConnectTcp(kLoopbackIpv4, port)) {}

    bool Send(const Bytes& bytes) { return socket_.SendAll(bytes.data(), bytes.size()); }
    // Exactly count bytes; nothing when the stream ended or stalled past the bound.
    std::optional<Bytes> Read(std::size_t count) {
        // TCP may hand the bytes over in pieces, so the loop asks for the rest until count is
        // reached. The bound applies to each wait and not to the whole read: a slow stream that
        // keeps moving may take longer.
        Bytes bytes(count);
        for (std::size_t at = 0; at < count;) {
            if (WaitForEvents(socket_.Fd(), POLLIN, test::kReplyBound) != WaitResult::Ready)
                return std::nullopt;
            const long got = socket_.ReceiveSome(bytes.data() + at, count - at);
            if (got <= 0)
                return std::nullopt;
            at += static_cast<std::size_t>(got);
        }
        return bytes;
    }
    bool Ended() { return test::PeerEnded(socket_); }
    // For the login helpers, which work on a socket. The reference lasts only as long as this
    // peer.
    Socket& Connection() { return socket_; }

private:
    Socket socket_;
};

// Little-endian: FF FF FF 7F gives 0x7FFFFFFF. The top byte is made unsigned before its shift,
// because a byte of 0x80 or more shifted by 24 does not fit an int. Four bytes must exist from at
// onwards.
std::int32_t Int32At(const Bytes& bytes, std::size_t at) {
    return static_cast<std::int32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                                     static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

// ---- video ---------------------------------------------------------------

struct VideoPacket {
    std::int32_t length;
    Bytes payload; // empty when the length is no picture's
    // Taken once the packet's header is read, before its payload, so differences run from header
    // to header.
    Clock::time_point arrived;
};

// The packets of a stream, up to count, until it ends or a length no
// picture has; the end is marked by a packet of length -1.
std::vector<VideoPacket> ReadVideo(Peer& peer, int count) {
    std::vector<VideoPacket> packets;
    EXPECT_TRUE(peer.Send({1, 2, 3, 4, 0}));
    // The stream's own header comes once, before the first packet. It is read only to get past it.
    if (!peer.Read(12))
        return packets;
    while (static_cast<int>(packets.size()) < count) {
        const std::optional<Bytes> head = peer.Read(8);
        // Read gives nothing both for a closed stream and for one silent past the bound, so the
        // marker stands for either.
        if (!head) {
            packets.push_back({-1, {}, Clock::now()});
            break;
        }
        VideoPacket packet{Int32At(*head, 0), {}, Clock::now()};
        // Checked before the payload's buffer is sized, so a length such as 0x7FFFFFFF allocates
        // nothing. Reading stops here, as nothing tells where the next packet would begin.
        if (packet.length < 0 || packet.length > 1 << 20) {
            packets.push_back(packet);
            break;
        }
        // A payload cut short is kept as an empty one, which IsJpeg refuses.
        packet.payload = peer.Read(static_cast<std::size_t>(packet.length)).value_or(Bytes{});
        packets.push_back(packet);
    }
    return packets;
}

// Looks only at the two bytes that start a JPEG, FF D8, and decodes nothing. The size is tested
// first because the payload may be empty.
bool IsJpeg(const VideoPacket& packet) {
    return packet.payload.size() > 2 && packet.payload[0] == 0xFF && packet.payload[1] == 0xD8;
}

struct VideoCase {
    const char* plan;
    // The most packets to read. A case that expects the stream to end asks for more than can come,
    // so that the end marker is reached.
    int read;
    std::function<void(const std::vector<VideoPacket>&)> check;
};

class VideoFaults : public testing::TestWithParam<VideoCase> {};

TEST_P(VideoFaults, HappenOnceAtTheirMoment) {
    // Declared before the server, which holds a pointer to it through the options, so it is
    // destroyed after the server.
    FaultSchedule schedule;
    VideoServerOptions options;
    options.smallAndFast = {64, 48, 50};
    options.faults = &schedule;
    // Port 0 lets the system pick a free port; server.Port() tells which.
    options.port = 0;
    options.localSocketName.clear();
    VideoServer server(options);
    QString error;
    ASSERT_TRUE(server.Start(error)) << qPrintable(error);
    // The parsed plan is dereferenced unchecked, so every line in the table below has to be well
    // formed.
    schedule.Arm(*ParseFaultPlan(GetParam().plan, nullptr));
    Peer peer(server.Port());
    const std::vector<VideoPacket> packets = ReadVideo(peer, GetParam().read);
    ASSERT_FALSE(packets.empty());
    GetParam().check(packets);

    // Once only: the next connection streams as if nothing happened.
    Peer next(server.Port());
    const std::vector<VideoPacket> after = ReadVideo(next, 3);
    ASSERT_EQ(after.size(), 3u);
    for (const VideoPacket& packet : after)
        EXPECT_TRUE(IsJpeg(packet));
}

INSTANTIATE_TEST_SUITE_P(
    Sim, VideoFaults,
    testing::Values(VideoCase{"video close after 3 packets", 10,
                              [](const auto& packets) {
                                  // Three pictures and the end marker. The fatal check leaves the
                                  // lambda on a mismatch, which protects the indexing below.
                                  ASSERT_EQ(packets.size(), 4u);
                                  EXPECT_EQ(packets[3].length, -1); // the end, after three pictures
                                  EXPECT_TRUE(IsJpeg(packets[2]));
                              }},
                    VideoCase{"video close after 0.3s", 100,
                              [](const auto& packets) {
                                  // A hundred pictures at 20 ms each would take 2 s, so it is the
                                  // close that ends the reading and not the count.
                                  EXPECT_EQ(packets.back().length, -1);
                                  // 50 pictures a second: about 15 before the close.
                                  EXPECT_GE(packets.size(), 8u);
                                  EXPECT_LT(packets.size(), 60u);
                              }},
                    VideoCase{"video bad-header after 2 packets", 10,
                              [](const auto& packets) {
                                  // Two pictures and the packet with the impossible length, where
                                  // ReadVideo stops without adding an end marker.
                                  ASSERT_EQ(packets.size(), 3u);
                                  EXPECT_EQ(packets[2].length, 0x7FFFFFFF);
                              }},
                    VideoCase{"video garbage after 1 packet", 3,
                              [](const auto& packets) {
                                  ASSERT_EQ(packets.size(), 3u);
                                  EXPECT_TRUE(IsJpeg(packets[0]));
                                  EXPECT_FALSE(IsJpeg(packets[1]));
                                  // The garbage packet still has a true length: its payload
                                  // arrives whole and the next header is found in step.
                                  EXPECT_FALSE(packets[1].payload.empty());
                                  EXPECT_TRUE(IsJpeg(packets[2])); // and the stream goes on
                              }},
                    VideoCase{"video stall 0.4 after 2 packets", 6,
                              [](const auto& packets) {
                                  ASSERT_EQ(packets.size(), 6u);
                                  // The stall falls between the second and the third packet, which
                                  // are indices 1 and 2.
                                  EXPECT_GE(packets[2].arrived - packets[1].arrived, 400ms);
                                  EXPECT_TRUE(IsJpeg(packets[5]));
                                  // The pace goes on rather than catching up in a burst.
                                  EXPECT_GE(packets[5].arrived - packets[2].arrived, 30ms);
                              }},
                    VideoCase{"video slow 10 latency 100 cap 40000", 4,
                              [](const auto& packets) {
                                  ASSERT_EQ(packets.size(), 4u);
                                  // Gaps are measured, not the delay of the first packet: a
                                  // latency that merely shifted the whole stream would leave the
                                  // usual 20 ms between pictures.
                                  for (std::size_t i = 1; i < packets.size(); ++i)
                                      EXPECT_GE(packets[i].arrived - packets[i - 1].arrived, 100ms)
                                          << i;
                                  EXPECT_TRUE(IsJpeg(packets[3]));
                              }}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// ---- sensors -------------------------------------------------------------

class SensorFaults : public testing::Test {
protected:
    void Start() {
        // Every record is the same, so one that differs from Fixed() must be the fault's doing.
        options.fixedRecord = SensorRecord{9, 1, 2, 3, 4, 5, 6};
        // Short beside the 300 ms and more that the faults last, so the normal pace can not be
        // taken for a stall.
        options.intervalMs = 10;
        options.faults = &schedule;
        options.port = 0;
        server = std::make_unique<SensorServer>(model, options);
        QString error;
        ASSERT_TRUE(server->Start(error)) << qPrintable(error);
    }
    // The records of a new connection, as they came, up to count or the end.
    std::vector<std::pair<Bytes, Clock::time_point>> Records(int count) {
        // Each call makes a connection of its own and closes it on return. Two calls in a test are
        // therefore two clients, one after the other.
        Peer peer(server->Port());
        EXPECT_TRUE(peer.Send({1, 2, 3, 4}));
        std::vector<std::pair<Bytes, Clock::time_point>> records;
        for (int i = 0; i < count; ++i) {
            const std::optional<Bytes> record = peer.Read(SensorRecord::kSize);
            if (!record)
                break;
            records.emplace_back(*record, Clock::now());
        }
        return records;
    }
    // Copies the encoded record into a vector, the type Records() returns. Start() must have run,
    // since it sets the record.
    Bytes Fixed() const {
        const SensorRecord::Bytes bytes = options.fixedRecord->Encode();
        return Bytes(bytes.begin(), bytes.end());
    }

    // The server is declared last and so destroyed first, while the schedule and the model it was
    // given still exist.
    FaultSchedule schedule;
    VehicleModel model;
    SensorServerOptions options;
    std::unique_ptr<SensorServer> server;
};

TEST_F(SensorFaults, CloseEndsOneConnectionOnce) {
    Start();
    // The first connection asks for ten records and gets three. The second gets all ten, as the
    // plan is used up.
    schedule.Arm(*ParseFaultPlan("sensors close after 3 packets", nullptr));
    EXPECT_EQ(Records(10).size(), 3u);
    EXPECT_EQ(Records(10).size(), 10u);
}

// A drop ends the connection, and the port turns every new one away, before
// a single record, until the drop is over; then it serves as before.
TEST_F(SensorFaults, DropEndsTheConnectionAndTurnsNewOnesAwayForItsLength) {
    Start();
    schedule.Arm(*ParseFaultPlan("sensors drop 0.6 after 3 packets", nullptr));
    EXPECT_EQ(Records(10).size(), 3u);
    // Taken when the client notices the end, a little after the drop began. That is why the 0.6 s
    // is checked below as only 500 ms.
    const auto dropped = Clock::now();
    int turnedAway = 0;
    ASSERT_TRUE(test::WaitUntil([&] {
        // Each poll is a new connection asking for one record. An empty answer means it was turned
        // away.
        if (!Records(1).empty())
            return true;
        ++turnedAway;
        return false;
    }));
    EXPECT_GE(turnedAway, 1);
    EXPECT_GE(Clock::now() - dropped, 500ms);
    EXPECT_EQ(Records(10).size(), 10u);
}

TEST_F(SensorFaults, GarbageTakesOneRecordsPlace) {
    Start();
    schedule.Arm(*ParseFaultPlan("sensors garbage after 1 packet", nullptr));
    const auto records = Records(3);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].first, Fixed());
    // The noise is as long as a record, otherwise the third would not be read in step.
    EXPECT_NE(records[1].first, Fixed());
    EXPECT_EQ(records[2].first, Fixed());
}

TEST_F(SensorFaults, StallAndSlowLinkHoldTheRecordsBack) {
    Start();
    schedule.Arm(*ParseFaultPlan("sensors stall 0.3 after 1 packet", nullptr));
    auto records = Records(3);
    ASSERT_EQ(records.size(), 3u);
    // Only the gap after the first record holds the stall; the next one must be short again.
    EXPECT_GE(records[1].second - records[0].second, 300ms);
    EXPECT_LT(records[2].second - records[1].second, 300ms);

    // 100 ms of latency, and 14 bytes at 140 bytes a second take 100 ms more.
    schedule.Arm(*ParseFaultPlan("sensors slow 5 latency 100 cap 140", nullptr));
    records = Records(3);
    ASSERT_EQ(records.size(), 3u);
    // Three records have two gaps of 100 + 100 ms each, 400 ms in all. The fault lasts 5 s, well
    // past the third record.
    EXPECT_GE(records[2].second - records[0].second, 2 * 200ms);
    EXPECT_EQ(records[2].first, Fixed());
}

// ---- commands ------------------------------------------------------------

class CommandFaults : public testing::Test {
protected:
    void SetUp() override {
        CommandServer::Options options;
        options.port = 0;
        options.password = "pw";
        options.faults = &schedule;
        server = std::make_unique<CommandServer>(options);
        QString error;
        ASSERT_TRUE(server->Start(error)) << error.toStdString();
    }
    // A logged-in connection; the login's answer is the port's first packet.
    Peer LoggedIn() {
        Peer peer(server->Port());
        EXPECT_EQ(test::Greet(peer.Connection(), "ZELK"), 0);
        EXPECT_EQ(test::SendPassword(peer.Connection(), "pw"), 0);
        // Takes the identifier off the stream; left there, its bytes would be read as the answer
        // to the next command.
        ReceiveConnectionId(peer.Connection());
        return peer;
    }
    // Sends one command and leaves its one-byte answer, 0 on success, for the test to read.
    bool SendControl(Peer& peer) { return peer.Send({5, 0, 0, 0, 0, 0, 0, 1}); }

    // Outlives the server, which is declared after it and holds a pointer to it.
    FaultSchedule schedule;
    std::unique_ptr<CommandServer> server;
};

TEST_F(CommandFaults, CloseEndsTheConnectionInsteadOfAnswering) {
    // Armed before the login, whose answer uses up the one packet. The fault then meets the
    // control command.
    schedule.Arm(*ParseFaultPlan("commands close after 1 packet", nullptr));
    Peer peer = LoggedIn();
    ASSERT_TRUE(SendControl(peer));
    EXPECT_TRUE(peer.Ended());
    Peer again = LoggedIn();
    ASSERT_TRUE(SendControl(again));
    EXPECT_EQ(again.Read(1), Bytes{0});
}

TEST_F(CommandFaults, GarbageAnswersWithNoiseThatPutsLaterAnswersOutOfStep) {
    Peer peer = LoggedIn();
    // Armed only after the login, because a plan without "after" would spoil the login's own
    // answer.
    schedule.Arm(*ParseFaultPlan("commands garbage", nullptr));
    ASSERT_TRUE(SendControl(peer));
    ASSERT_TRUE(SendControl(peer));
    // The noise fills the first seven bytes, so a client expecting one byte for each command would
    // take noise for the second answer.
    const std::optional<Bytes> answers = peer.Read(8);
    ASSERT_TRUE(answers);
    EXPECT_NE(*answers, Bytes(8, 0));
    EXPECT_EQ(answers->back(), 0); // the second command's own answer
}

TEST_F(CommandFaults, StallHoldsTheAnswerBack) {
    Peer peer = LoggedIn();
    schedule.Arm(*ParseFaultPlan("commands stall 0.3", nullptr));
    // Read before the command goes out, so the time measured covers the whole stall.
    const auto sent = Clock::now();
    ASSERT_TRUE(SendControl(peer));
    EXPECT_EQ(peer.Read(1), Bytes{0});
    EXPECT_GE(Clock::now() - sent, 300ms);
}

// Stopping the server ends a stall at once.
TEST_F(CommandFaults, StopEndsAStall) {
    Peer peer = LoggedIn();
    schedule.Arm(*ParseFaultPlan("commands stall 600", nullptr));
    ASSERT_TRUE(SendControl(peer));
    const auto stopping = Clock::now();
    server->Stop();
    // The stall would last 600 s, so finishing within 5 s shows that Stop() does not wait for it.
    EXPECT_LT(Clock::now() - stopping, 5s);
    EXPECT_TRUE(peer.Ended());
}

} // namespace
} // namespace zelk::sim
