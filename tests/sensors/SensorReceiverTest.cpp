#include "sensors/SensorReceiver.h"
#include "support/ScriptedPeer.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <string>
#include <vector>

namespace zelk {
namespace {

using test::Bytes;
using test::ScriptedPeer;
using test::WaitUntil;
using namespace std::chrono_literals;

constexpr ConnectionId kId{0xDE, 0xAD, 0x01, 0x7F};
const Bytes kIdOnTheWire(kId.begin(), kId.end());

SensorRecord Record(std::int16_t heading) {
    return SensorRecord{200, -300, 252, 50, -51, -25, heading};
}

TEST(SensorRecordTest, DecodesLittleEndianFieldsAndIgnoresByteOne) {
    SensorRecord::Bytes bytes{0x40, 0x00, 0xFC, 0x00, 0x04, 0xFF, 0x32,
                              0x00, 0xCE, 0xFF, 0xE7, 0xFF, 0x67, 0x01};
    const SensorRecord expected{64, 252, -252, 50, -50, -25, 359};
    EXPECT_EQ(SensorRecord::Decode(bytes), expected);
    bytes[1] = 0xAB;
    EXPECT_EQ(SensorRecord::Decode(bytes), expected);
    bytes[1] = 0x00;
    EXPECT_EQ(expected.Encode(), bytes);
}

// Collects what a receiver publishes, and lets the test wait for it.
class SensorReceiverTest : public ::testing::Test {
protected:
    std::unique_ptr<SensorReceiver> Start(std::uint16_t port) {
        SensorReceiver::Events events;
        events.recordReceived = [this](const SensorRecord& record) {
            std::lock_guard lock(mutex_);
            received_.push_back(record);
        };
        events.latestStored = [this] {
            std::lock_guard lock(mutex_);
            // The latest record is the newest one received.
            EXPECT_EQ(latest_.Load(), received_.back());
            storedUpTo_ = received_.size();
            ++stores_;
        };
        events.failed = [this](const char* message) {
            std::lock_guard lock(mutex_);
            failures_.emplace_back(message);
        };
        return std::make_unique<SensorReceiver>(kLoopbackIpv4, port, kId, latest_,
                                                std::move(events));
    }

    // The records received, once count of them have been received and stored.
    std::vector<SensorRecord> WaitForRecords(std::size_t count) {
        WaitUntil([&] {
            std::lock_guard lock(mutex_);
            return storedUpTo_ >= count;
        });
        std::lock_guard lock(mutex_);
        return received_;
    }

    std::vector<std::string> WaitForFailures(std::size_t count) {
        WaitUntil([&] {
            std::lock_guard lock(mutex_);
            return failures_.size() >= count;
        });
        std::lock_guard lock(mutex_);
        return failures_;
    }

    std::size_t ReceivedCount() {
        std::lock_guard lock(mutex_);
        return received_.size();
    }

    std::size_t Stores() {
        std::lock_guard lock(mutex_);
        return stores_;
    }

    static bool EndsBySelf(const SensorReceiver& receiver) {
        return WaitUntil([&] { return !receiver.IsRunning(); });
    }

    LatestSensorRecord latest_;
    std::mutex mutex_;
    std::vector<SensorRecord> received_;
    std::size_t storedUpTo_ = 0; // received_ records that a store has covered
    std::size_t stores_ = 0;
    std::vector<std::string> failures_;
};

TEST_F(SensorReceiverTest, AssemblesSplitRecordsAndSeparatesJoinedOnes) {
    ScriptedPeer peer;
    auto receiver = Start(peer.Port());
    ASSERT_TRUE(peer.Accept());
    EXPECT_EQ(peer.Read(kId.size()), kIdOnTheWire);

    const auto first = Record(1).Encode();
    ASSERT_TRUE(peer.Send(first.data(), 3));
    ASSERT_TRUE(peer.Send(first.data() + 3, 11));
    EXPECT_EQ(WaitForRecords(1), std::vector{Record(1)});

    std::vector<std::uint8_t> both;
    for (const auto& bytes : {Record(2).Encode(), Record(3).Encode()})
        both.insert(both.end(), bytes.begin(), bytes.end());
    ASSERT_TRUE(peer.Send(both));
    EXPECT_EQ(WaitForRecords(3), (std::vector{Record(1), Record(2), Record(3)}));
    EXPECT_EQ(latest_.Load(), Record(3));
    EXPECT_TRUE(receiver->IsRunning());
}

TEST_F(SensorReceiverTest, FloodIsReadInBlocksWithEveryRecordInOrder) {
    ScriptedPeer peer;
    auto receiver = Start(peer.Port());
    ASSERT_TRUE(peer.Accept());
    ASSERT_EQ(peer.Read(kId.size()), kIdOnTheWire);

    // Writes that cut records anywhere, much larger than any one read.
    constexpr int kRecords = 20000;
    constexpr std::size_t kWrite = 50001;
    std::vector<SensorRecord> sent;
    std::vector<std::uint8_t> stream;
    for (int i = 0; i < kRecords; ++i) {
        sent.push_back(Record(static_cast<std::int16_t>(i)));
        const auto bytes = sent.back().Encode();
        stream.insert(stream.end(), bytes.begin(), bytes.end());
    }
    for (std::size_t at = 0; at < stream.size(); at += kWrite)
        ASSERT_TRUE(peer.Send(stream.data() + at, std::min(kWrite, stream.size() - at)));

    const std::vector<SensorRecord> received = WaitForRecords(kRecords);
    ASSERT_EQ(received.size(), sent.size());
    EXPECT_TRUE(received == sent);
    EXPECT_EQ(latest_.Load(), sent.back());
    // The latest record is replaced once per block read, not once per record.
    EXPECT_LT(Stores(), kRecords / 10u);
}

TEST_F(SensorReceiverTest, CloseInsideRecordEndsSilentlyAndKeepsPreviousRecord) {
    ScriptedPeer peer;
    auto receiver = Start(peer.Port());
    ASSERT_TRUE(peer.Accept());
    ASSERT_EQ(peer.Read(kId.size()), kIdOnTheWire);
    ASSERT_TRUE(peer.Send(Record(7).Encode()));
    ASSERT_EQ(WaitForRecords(1).size(), 1u);

    ASSERT_TRUE(peer.Send(Record(8).Encode().data(), 7));
    peer.Close();
    EXPECT_TRUE(EndsBySelf(*receiver));
    EXPECT_EQ(ReceivedCount(), 1u);
    EXPECT_EQ(latest_.Load(), Record(7));
    EXPECT_TRUE(WaitForFailures(0).empty());
}

TEST_F(SensorReceiverTest, RefusedConnectionIsReported) {
    std::uint16_t port;
    {
        ScriptedPeer closed;
        port = closed.Port();
    }
    auto receiver = Start(port);
    EXPECT_EQ(WaitForFailures(1), std::vector<std::string>{"Can not connect to the sensors port"});
    EXPECT_TRUE(EndsBySelf(*receiver));
}

enum class Waiting { ForBytes, ForConnect };

class SensorReceiverStopTest : public SensorReceiverTest,
                               public ::testing::WithParamInterface<Waiting> {};

TEST_P(SensorReceiverStopTest, StopEndsThreadAtOnceWithoutPublishing) {
    // With a backlog of 0 the listener takes one connection; the next
    // handshake is left unanswered.
    ScriptedPeer peer(0);
    Socket filler;
    if (GetParam() == Waiting::ForConnect)
        filler = ConnectTcp(kLoopbackIpv4, peer.Port());
    auto receiver = Start(peer.Port());
    if (GetParam() == Waiting::ForBytes) {
        ASSERT_TRUE(peer.Accept());
        ASSERT_EQ(peer.Read(kId.size()), kIdOnTheWire);
    } else {
        ASSERT_TRUE(WaitUntil([&] { return peer.HandshakePending(); }));
    }

    auto stopped = std::async(std::launch::async, [&] { receiver->Stop(); });
    ASSERT_EQ(stopped.wait_for(test::kBound), std::future_status::ready);
    EXPECT_FALSE(receiver->IsRunning());
    if (GetParam() == Waiting::ForBytes) {
        EXPECT_EQ(peer.ReadToEnd(), Bytes{});
    }
    EXPECT_EQ(ReceivedCount(), 0u);
    EXPECT_TRUE(WaitForFailures(0).empty());
}

INSTANTIATE_TEST_SUITE_P(While, SensorReceiverStopTest,
                         ::testing::Values(Waiting::ForBytes, Waiting::ForConnect));

// A live sensors server for many short connections in a row: it sends each
// one record and then holds it open in silence, so a receiver that missed its
// stop would wait for ever. It keeps only the newest connection; Drop closes
// that one too, ending any such wait.
class HoldingPeer {
public:
    HoldingPeer() : listener_(ListenTcp(kLoopbackIpv4, 0)), thread_([this] { Serve(); }) {}
    ~HoldingPeer() {
        listener_.Shutdown(); // wakes the accept
        thread_.join();
    }

    std::uint16_t Port() const { return LocalPort(listener_); }

    void Drop() {
        std::lock_guard lock(mutex_);
        held_.Close();
    }

private:
    void Serve() {
        const auto record = Record(1).Encode();
        for (;;) {
            Socket client = AcceptTcp(listener_);
            if (!client.IsValid())
                return;
            client.SendAll(record.data(), record.size());
            std::lock_guard lock(mutex_);
            held_ = std::move(client);
        }
    }

    Socket listener_;
    std::mutex mutex_;
    Socket held_; // guarded by mutex_
    std::thread thread_;
};

// A stop right after the start meets the receiver anywhere: before its
// connect, inside it, before the identifier, waiting for bytes or publishing.
// It must win every time, at once.
TEST_F(SensorReceiverTest, StopRightAfterStartAlwaysWins) {
    HoldingPeer peer;
    for (int attempt = 0; attempt < 500; ++attempt) {
        auto receiver = Start(peer.Port());
        // A growing head start spreads the stops over all those states.
        for (int i = 0; i < attempt; ++i)
            std::this_thread::yield();
        auto stopped = std::async(std::launch::async, [&] { receiver->Stop(); });
        if (stopped.wait_for(test::kBound) != std::future_status::ready) {
            peer.Drop(); // lets the stuck receiver end, so the test can report
            FAIL() << "Stop did not return, attempt " << attempt;
        }
        ASSERT_FALSE(receiver->IsRunning()) << "attempt " << attempt;
    }
    EXPECT_TRUE(WaitForFailures(0).empty());
}

} // namespace
} // namespace zelk
