#include "link/CommandThread.h"
#include "support/ScriptedPeer.h"
#include "support/WaitUntil.h"

#include <QObject>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace zelk {
namespace {

using test::Bytes;
using test::ScriptedPeer;
using test::WaitUntil;
using Queueing = CommandThread::Queueing;

std::unique_ptr<DeviceCommand> Control(std::int8_t axis) {
    ControlRecord record;
    record.axes[0] = axis;
    return std::make_unique<ControlCommand>(record);
}

Bytes ControlBytes(std::int8_t axis) {
    return {5, static_cast<std::uint8_t>(axis), 0, 0, 0, 0, 0, 1};
}

std::unique_ptr<DeviceCommand> PowerOff() {
    return std::make_unique<DeviceCommand>(CommandCode::PowerOff);
}

// A command thread on a connection to a scripted peer, and the results its
// handlers got, as (command name, result) in the order they came.
class CommandThreadTest : public ::testing::Test {
protected:
    CommandThread::ResultHandler Record(int name) {
        return [this, name](int result) {
            EXPECT_EQ(QThread::currentThread(), context.thread()) << "results come on its thread";
            results.emplace_back(name, result);
        };
    }
    bool WaitForResults(std::size_t count) {
        return WaitUntil([&] { return results.size() >= count; });
    }

    ScriptedPeer peer;
    QObject context;
    std::vector<std::pair<int, int>> results;
};

// Posting returns at once; the exchanges go out one after another, each
// whole, and each handler gets its own command's answer.
TEST_F(CommandThreadTest, RunsCommandsInOrderAndHandsBackTheirResults) {
    CommandThread commands(std::make_shared<Socket>(peer.Connect()));
    commands.Post(PowerOff(), &context, Record(1));
    commands.Post(std::make_unique<StringPairCommand>(CommandCode::ChangePassword, "a", "bc"),
                  &context, Record(2));
    commands.Post(Control(7), &context, Record(3), Queueing::LatestState);

    EXPECT_EQ(peer.Read(1), Bytes{1});
    ASSERT_TRUE(peer.Send({0}));
    EXPECT_EQ(peer.Read(6), (Bytes{2, 1, 'a', 2, 'b', 'c'}));
    ASSERT_TRUE(peer.Send({1}));
    EXPECT_EQ(peer.Read(8), ControlBytes(7));
    ASSERT_TRUE(peer.Send({0xFF}));
    ASSERT_TRUE(WaitForResults(3));
    EXPECT_EQ(results, (std::vector<std::pair<int, int>>{{1, 0}, {2, 1}, {3, -1}}));
}

// While one command waits for its answer, a state takes the place of the
// state posted just before it, but never of one on the wire, and never of a
// command posted in turn.
TEST_F(CommandThreadTest, AStateReplacesOnlyTheWaitingStateJustBeforeIt) {
    CommandThread commands(std::make_shared<Socket>(peer.Connect()));
    commands.Post(Control(1), &context, Record(1), Queueing::LatestState);
    ASSERT_EQ(peer.Read(8), ControlBytes(1)); // on the wire, unanswered
    commands.Post(Control(2), &context, Record(2), Queueing::LatestState);
    commands.Post(Control(3), &context, Record(3), Queueing::LatestState); // replaces 2
    commands.Post(PowerOff(), &context, Record(4));
    commands.Post(Control(5), &context, Record(5), Queueing::LatestState); // 4 stays before it
    commands.Post(Control(6), &context, Record(6), Queueing::LatestState); // replaces 5
    commands.Post(Control(7), &context, Record(7), Queueing::LatestState); // replaces 6

    ASSERT_TRUE(peer.Send({0}));
    EXPECT_EQ(peer.Read(8), ControlBytes(3));
    ASSERT_TRUE(peer.Send({0}));
    EXPECT_EQ(peer.Read(1), Bytes{1});
    ASSERT_TRUE(peer.Send({0}));
    EXPECT_EQ(peer.Read(8), ControlBytes(7));
    ASSERT_TRUE(peer.Send({0}));
    ASSERT_TRUE(WaitForResults(4));
    EXPECT_EQ(results, (std::vector<std::pair<int, int>>{{1, 0}, {3, 0}, {4, 0}, {7, 0}}));
}

// The observer times each exchange from the code byte going out to the
// answer coming in, and hears of it just before the command's own handler.
TEST_F(CommandThreadTest, ObserverTimesEachExchangeBeforeItsHandlerRuns) {
    using std::chrono::steady_clock;
    struct Exchange {
        CommandCode code;
        int result;
        steady_clock::duration took;
    };
    std::vector<Exchange> exchanges;
    CommandThread commands(std::make_shared<Socket>(peer.Connect()));
    commands.ObserveExchanges(&context, [&](CommandCode code, int result, auto took) {
        EXPECT_EQ(results.size(), exchanges.size()) << "the handler ran first";
        exchanges.push_back({code, result, took});
    });

    const auto posted = steady_clock::now();
    commands.Post(Control(1), &context, Record(1), Queueing::LatestState);
    commands.Post(PowerOff(), &context, Record(2));
    ASSERT_EQ(peer.Read(8), ControlBytes(1));
    // The server takes its time over the control record.
    constexpr auto kServerDelay = std::chrono::milliseconds(50);
    std::this_thread::sleep_for(kServerDelay);
    ASSERT_TRUE(peer.Send({0}));
    ASSERT_EQ(peer.Read(1), Bytes{1});
    ASSERT_TRUE(peer.Send({3}));
    ASSERT_TRUE(WaitForResults(2));
    const auto answered = steady_clock::now();

    ASSERT_EQ(exchanges.size(), 2u);
    EXPECT_EQ(exchanges[0].code, CommandCode::Control);
    EXPECT_EQ(exchanges[0].result, 0);
    EXPECT_GE(exchanges[0].took, kServerDelay);
    EXPECT_LE(exchanges[0].took, answered - posted);
    EXPECT_EQ(exchanges[1].code, CommandCode::PowerOff);
    EXPECT_EQ(exchanges[1].result, 3);
    EXPECT_EQ(results, (std::vector<std::pair<int, int>>{{1, 0}, {2, 3}}));
}

// A handler whose context object is gone is skipped; the others still run.
TEST_F(CommandThreadTest, SkipsTheHandlerOfAContextThatIsGone) {
    CommandThread commands(std::make_shared<Socket>(peer.Connect()));
    auto gone = std::make_unique<QObject>();
    commands.Post(PowerOff(), gone.get(), Record(1));
    commands.Post(PowerOff(), &context, Record(2));
    gone.reset();
    ASSERT_TRUE(peer.Send({0, 0}));
    ASSERT_TRUE(WaitForResults(1));
    EXPECT_EQ(results, (std::vector<std::pair<int, int>>{{2, 0}}));
}

// Stop does not wait for the answer of a command on the wire, even one that
// would wait for ever: it shuts the connection, sends nothing more and
// calls no handler.
TEST_F(CommandThreadTest, StopEndsAWaitingCommandAtOnceAndDropsTheRest) {
    CommandThread commands(std::make_shared<Socket>(peer.Connect()), kWaitForever);
    commands.Post(PowerOff(), &context, Record(1));
    ASSERT_EQ(peer.Read(1), Bytes{1});
    commands.Post(Control(2), &context, Record(2));

    // Should Stop wait for the answer after all, the watchdog ends the peer's
    // side, so that the test fails instead of hanging.
    std::promise<void> stopped;
    std::atomic<bool> stuck{false};
    std::thread watchdog([&, done = stopped.get_future()] {
        if (done.wait_for(test::kBound) != std::future_status::ready) {
            stuck = true;
            peer.Close();
        }
    });
    commands.Stop();
    stopped.set_value();
    watchdog.join();
    EXPECT_FALSE(stuck) << "Stop waited for the answer";

    EXPECT_EQ(peer.ReadToEnd(), Bytes{});
    commands.Post(PowerOff(), &context, Record(3)); // nothing is queued any more
    QCoreApplication::processEvents();
    EXPECT_TRUE(results.empty());
}

// Finishing lets what is queued go out behind the command on the wire, each
// with its answer awaited, and then ends: nothing new is queued and no
// handler runs.
TEST_F(CommandThreadTest, FinishSendsWhatIsQueuedThenEnds) {
    auto commands = std::make_unique<CommandThread>(std::make_shared<Socket>(peer.Connect()));
    commands->Post(Control(1), &context, Record(1), Queueing::InTurn);
    ASSERT_EQ(peer.Read(8), ControlBytes(1)); // on the wire, unanswered
    commands->Post(Control(2), &context, Record(2), Queueing::InTurn);
    commands->Post(Control(3), &context, Record(3), Queueing::LatestState);
    commands->Finish();
    commands->Post(Control(4), &context, Record(4), Queueing::InTurn);

    ASSERT_TRUE(peer.Send({0}));
    EXPECT_EQ(peer.Read(8), ControlBytes(2));
    ASSERT_TRUE(peer.Send({0}));
    EXPECT_EQ(peer.Read(8), ControlBytes(3));
    ASSERT_TRUE(peer.Send({0}));
    commands.reset();
    EXPECT_EQ(peer.ReadToEnd(), Bytes{});
    QCoreApplication::processEvents();
    EXPECT_TRUE(results.empty());
}

// A server that does not answer holds a finishing thread for one result
// time-out in all, however much is queued; with nothing queued it ends at
// once, abandoning the command on the wire.
TEST_F(CommandThreadTest, FinishWaitsNoLongerThanOneTimeOut) {
    for (const int queued : {0, 3}) {
        SCOPED_TRACE(queued);
        ScriptedPeer silent;
        const auto timeout = queued == 0 ? kWaitForever : std::chrono::milliseconds(200);
        auto commands =
            std::make_unique<CommandThread>(std::make_shared<Socket>(silent.Connect()), timeout);
        commands->Post(Control(1), &context, Record(1), Queueing::InTurn);
        ASSERT_EQ(silent.Read(8), ControlBytes(1));
        for (int n = 0; n < queued; ++n)
            commands->Post(Control(2), &context, Record(2), Queueing::InTurn);

        // Should the thread wait longer after all, the watchdog ends the
        // peer's side, so that the test fails instead of hanging.
        std::promise<void> ended;
        std::atomic<bool> stuck{false};
        std::thread watchdog([&, done = ended.get_future()] {
            if (done.wait_for(test::kBound) != std::future_status::ready) {
                stuck = true;
                silent.Close();
            }
        });
        commands->Finish();
        commands.reset();
        ended.set_value();
        watchdog.join();
        EXPECT_FALSE(stuck) << "the finishing thread outlived its time";
        EXPECT_EQ(silent.ReadToEnd(), Bytes{}) << "nothing goes out after a time-out";
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(results.empty());
}

} // namespace
} // namespace zelk
