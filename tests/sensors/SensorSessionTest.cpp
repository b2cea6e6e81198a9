#include "sensors/SensorSession.h"
#include "support/ScriptedPeer.h"
#include "support/WaitUntil.h"

#include <QTimer>
#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <vector>

namespace zelk {
namespace {

using test::Bytes;
using test::ScriptedPeer;
using test::WaitUntil;

// What one observer heard, on the receiver thread.
struct Heard {
    std::mutex mutex;
    std::vector<std::int16_t> depths;
    int stores = 0;

    SensorReceiver::Events Observer() {
        SensorReceiver::Events events;
        events.recordReceived = [this](const SensorRecord& record) {
            std::lock_guard lock(mutex);
            depths.push_back(record.depth);
        };
        events.latestStored = [this] {
            std::lock_guard lock(mutex);
            ++stores;
        };
        return events;
    }
    std::size_t Count() {
        std::lock_guard lock(mutex);
        return depths.size();
    }
};

Bytes Stream(std::int16_t firstDepth, int records) {
    Bytes stream;
    for (int i = 0; i < records; ++i) {
        const auto bytes =
            SensorRecord{0, 0, 0, 0, 0, static_cast<std::int16_t>(firstDepth + i), 0}.Encode();
        stream.insert(stream.end(), bytes.begin(), bytes.end());
    }
    return stream;
}

// Every observer hears every record of the newest connection, in order; a
// connection replaced by a newer one publishes nothing more, and the latest
// record outlives its stream.
TEST(SensorSessionTest, EveryObserverHearsEveryRecordOfTheNewestConnectionOnly) {
    ScriptedPeer first, second;
    Heard a, b;
    SensorSession session;
    session.AddObserver(a.Observer());
    session.AddObserver(b.Observer());

    session.SetEndpoints(Endpoints{.sensorsPort = first.Port()});
    session.Start(kLoopbackIpv4, {1, 2, 3, 4});
    ASSERT_TRUE(first.Accept());
    EXPECT_EQ(first.Read(4), (Bytes{1, 2, 3, 4}));
    ASSERT_TRUE(first.Send(Stream(0, 3000)));
    ASSERT_TRUE(WaitUntil([&] { return a.Count() == 3000 && b.Count() == 3000; }));

    session.SetEndpoints(Endpoints{.sensorsPort = second.Port()});
    session.Start(kLoopbackIpv4, {5, 6, 7, 8});
    EXPECT_EQ(first.ReadToEnd(), Bytes{}); // the earlier receiver is gone, joined
    ASSERT_TRUE(second.Accept());
    EXPECT_EQ(second.Read(4), (Bytes{5, 6, 7, 8}));
    ASSERT_TRUE(second.Send(Stream(3000, 1000)));
    second.Close();
    ASSERT_TRUE(WaitUntil([&] { return !session.IsRunning(); }));
    session.Stop();

    for (Heard* heard : {&a, &b}) {
        ASSERT_EQ(heard->depths.size(), 4000u);
        for (std::size_t i = 0; i < heard->depths.size(); ++i)
            ASSERT_EQ(heard->depths[i], static_cast<std::int16_t>(i));
        EXPECT_GE(heard->stores, 2);
    }
    EXPECT_EQ(session.LatestRecord().depth, 3999);
}

// The arrivals are watched from a start until the stop, so a silent link
// reads as quiet only while it is expected to speak.
TEST(SensorSessionTest, WatchesArrivalsFromStartToStop) {
    using Clock = ArrivalWatch::Clock;
    ScriptedPeer peer;
    SensorSession session;
    session.SetEndpoints(Endpoints{.sensorsPort = peer.Port()});
    EXPECT_FALSE(session.Arrivals(Clock::now()).watching);

    session.Start(kLoopbackIpv4, {});
    ASSERT_TRUE(peer.Accept());
    ASSERT_EQ(peer.Read(4), Bytes(4, 0));
    const auto beforeRecord = Clock::now();
    ASSERT_TRUE(peer.Send(Stream(7, 1)));
    ASSERT_TRUE(WaitUntil([&] { return session.LatestRecord().depth == 7; }));
    const ArrivalWatch::Reading reading = session.Arrivals(Clock::now());
    EXPECT_TRUE(reading.watching);
    EXPECT_LE(reading.quiet, Clock::now() - beforeRecord);

    session.Stop();
    EXPECT_FALSE(session.IsRunning());
    EXPECT_FALSE(session.Arrivals(Clock::now()).watching);
    EXPECT_EQ(session.LatestRecord().depth, 7);
}

// A snapshot takes the readings only while they are fresh: from a running
// receiver, with a record of its own connection at most the stale limit old.
TEST(SensorSessionTest, FreshRecordIsARecordOfTheRunningReceiverAtMostTheStaleLimitOld) {
    using namespace std::chrono_literals;
    using Clock = ArrivalWatch::Clock;
    ScriptedPeer first, second;
    SensorSession session;
    EXPECT_FALSE(session.FreshRecord(Clock::now())) << "never started";

    session.SetEndpoints(Endpoints{.sensorsPort = first.Port()});
    session.Start(kLoopbackIpv4, {});
    ASSERT_TRUE(first.Accept());
    ASSERT_EQ(first.Read(4), Bytes(4, 0));
    EXPECT_FALSE(session.FreshRecord(Clock::now())) << "no record yet";
    ASSERT_TRUE(first.Send(Stream(125, 1)));
    ASSERT_TRUE(WaitUntil([&] { return session.FreshRecord(Clock::now()).has_value(); }));
    const Clock::time_point now = Clock::now();
    const Clock::time_point recordCame = now - session.Arrivals(now).quiet;
    struct Age {
        Clock::duration age;
        bool fresh;
    };
    for (const Age c : {Age{0s, true}, Age{1500ms, true}, Age{SensorSession::kStaleAfter, true},
                        Age{SensorSession::kStaleAfter + 1ns, false}, Age{1h, false}}) {
        const std::optional<SensorRecord> record = session.FreshRecord(recordCame + c.age);
        EXPECT_EQ(record.has_value(), c.fresh) << c.age.count() << " ns";
        EXPECT_EQ(record.value_or(SensorRecord{}).depth, c.fresh ? 125 : 0);
    }

    // The record kept from the first connection is no reading of the second.
    session.SetEndpoints(Endpoints{.sensorsPort = second.Port()});
    session.Start(kLoopbackIpv4, {});
    ASSERT_TRUE(second.Accept());
    ASSERT_EQ(second.Read(4), Bytes(4, 0));
    EXPECT_FALSE(session.FreshRecord(Clock::now()));
    ASSERT_TRUE(second.Send(Stream(7, 1)));
    ASSERT_TRUE(WaitUntil([&] { return session.FreshRecord(Clock::now()).has_value(); }));
    EXPECT_EQ(session.FreshRecord(Clock::now())->depth, 7);

    // A receiver that ended has no fresh readings, however young its last record.
    second.Close();
    ASSERT_TRUE(WaitUntil([&] { return !session.IsRunning(); }));
    const Clock::time_point later = Clock::now();
    EXPECT_FALSE(session.FreshRecord(later - session.Arrivals(later).quiet));
}

// A replay shows its recorded readings on the instruments, but never writes
// them into the latest record of the sensors: a recording started after it
// would caption its pictures with the replayed dive's heading and depth.
TEST(SensorSessionTest, AReplayLeavesTheLatestRecordOfTheSensorsAsItWas) {
    ScriptedPeer peer;
    SensorSession session;
    session.SetEndpoints(Endpoints{.sensorsPort = peer.Port()});
    session.Start(kLoopbackIpv4, {});
    ASSERT_TRUE(peer.Accept());
    ASSERT_EQ(peer.Read(4), Bytes(4, 0));
    ASSERT_TRUE(peer.Send(Stream(7, 1)));
    ASSERT_TRUE(WaitUntil([&] { return session.LatestRecord().depth == 7; }));

    session.StartReplay();
    EXPECT_EQ(session.ShownRecord(), SensorRecord{}) << "no reading shown yet";
    SensorRecord replayed;
    replayed.depth = 300;
    replayed.heading = 181;
    session.ShowRecorded(replayed);
    EXPECT_EQ(session.ShownRecord(), replayed);
    EXPECT_EQ(session.FreshRecord(ArrivalWatch::Clock::now()), replayed);
    session.ShowRecorded(std::nullopt); // a moment without a reading: the last one stays, greyed
    EXPECT_EQ(session.ShownRecord(), replayed);
    EXPECT_EQ(session.LatestRecord().depth, 7);
    EXPECT_EQ(session.LatestRecord().heading, 0);

    session.StopReplay();
    EXPECT_EQ(session.ShownRecord().depth, 7);
    EXPECT_EQ(session.LatestRecord().depth, 7);
}

} // namespace
} // namespace zelk

namespace zelk {
namespace {

using namespace std::chrono_literals;

// The session's reconnection, as its owner hears of it.
struct Redials {
    explicit Redials(SensorSession& session) {
        QObject::connect(&session, &SensorSession::ReadingsLost,
                         [this](bool reconnecting) { lost.push_back(reconnecting); });
        QObject::connect(&session, &SensorSession::ReadingsBack,
                         [this](std::chrono::milliseconds gap) { back.push_back(gap); });
    }
    std::vector<bool> lost;
    std::vector<std::chrono::milliseconds> back;
};

// A port that ends is opened again with the same identifier; the readings
// are back with the first record, and a stop ends a later reconnection.
TEST(SensorSessionTest, AnEndedPortIsOpenedAgainWithTheSameIdentifierUntilAStop) {
    ScriptedPeer peer;
    SensorSession session;
    session.SetRedialTimes({{30ms, 60ms}, 10s});
    Redials heard(session);
    session.SetEndpoints(Endpoints{.sensorsPort = peer.Port()});
    session.Start(kLoopbackIpv4, {1, 2, 3, 4});
    ASSERT_TRUE(peer.Accept());
    EXPECT_EQ(peer.Read(4), (Bytes{1, 2, 3, 4}));
    ASSERT_TRUE(peer.Send(Stream(5, 1)));
    ASSERT_TRUE(WaitUntil([&] { return session.LatestRecord().depth == 5; }));

    peer.Close();
    ASSERT_TRUE(WaitUntil([&] { return !heard.lost.empty(); }));
    EXPECT_EQ(heard.lost, std::vector<bool>{true});
    EXPECT_TRUE(session.IsReconnecting());
    // The attempt connects and presents the identifier again; the readings
    // are back only with a record.
    ASSERT_TRUE(WaitUntil([&] { return session.ReconnectAttempts() == 1; }));
    ASSERT_TRUE(peer.Accept());
    EXPECT_EQ(peer.Read(4), (Bytes{1, 2, 3, 4}));
    EXPECT_TRUE(heard.back.empty());
    ASSERT_TRUE(peer.Send(Stream(7, 1)));
    ASSERT_TRUE(WaitUntil([&] { return !heard.back.empty(); }));
    EXPECT_GE(heard.back[0], 30ms);
    EXPECT_EQ(session.LatestRecord().depth, 7);
    EXPECT_FALSE(session.IsReconnecting());
    EXPECT_TRUE(session.IsRunning());

    peer.Close();
    ASSERT_TRUE(WaitUntil([&] { return heard.lost.size() == 2; }));
    session.Stop();
    EXPECT_FALSE(session.IsReconnecting());
    EXPECT_FALSE(session.findChild<QTimer*>(QStringLiteral("redialTimer"))->isActive());
    EXPECT_EQ(heard.back.size(), 1u);
}

TEST(SensorSessionTest, WithReconnectingOffAnEndedPortStaysClosed) {
    ScriptedPeer peer;
    SensorSession session;
    session.SetReconnect(false);
    Redials heard(session);
    session.SetEndpoints(Endpoints{.sensorsPort = peer.Port()});
    session.Start(kLoopbackIpv4, {1, 2, 3, 4});
    ASSERT_TRUE(peer.Accept());
    peer.Close();
    ASSERT_TRUE(WaitUntil([&] { return !heard.lost.empty(); }));
    EXPECT_EQ(heard.lost, std::vector<bool>{false});
    EXPECT_FALSE(session.IsReconnecting());
    EXPECT_FALSE(session.findChild<QTimer*>(QStringLiteral("redialTimer"))->isActive());
    EXPECT_FALSE(session.IsRunning());
    // The readings go stale as after any end of the stream.
    EXPECT_TRUE(session.Arrivals(std::chrono::steady_clock::now()).watching);
}

} // namespace
} // namespace zelk
