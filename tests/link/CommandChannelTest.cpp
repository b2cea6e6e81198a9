/*
 * Checks the bytes of a command connection from the client's side: what PerformCommand writes for
 * each command, how it reads the one result byte, and when it reports kLinkFailure instead. A
 * ScriptedPeer plays the server. PerformCommand blocks until it has a result, so where the peer
 * must read or answer meanwhile, one of the two sides runs in another thread. The last tests cover
 * the time-out, two threads on one connection, and the connection id.
 */
#include "link/CommandChannel.h"
#include "support/ScriptedPeer.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace zelk {
namespace {

using test::Bytes;
using test::ScriptedPeer;
using namespace std::chrono_literals;

Bytes Concat(Bytes head, const Bytes& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

Bytes Repeat(std::uint8_t byte, std::size_t count) {
    return Bytes(count, byte);
}

struct RequestCase {
    const char* name;
    // A factory and not a finished command, because test parameters must be copyable and a
    // unique_ptr is not.
    std::function<std::unique_ptr<DeviceCommand>()> make;
    Bytes wire;
};

class RequestBytes : public testing::TestWithParam<RequestCase> {};

// Each command goes out as its code and body, byte for byte, and the
// server's 0 comes back as success.
TEST_P(RequestBytes, AreSentExactlyAndAnswerIsReturned) {
    ScriptedPeer peer;
    Socket client = peer.Connect();
    auto result =
        std::async(std::launch::async, [&] { return PerformCommand(client, *GetParam().make()); });
    EXPECT_EQ(peer.Read(GetParam().wire.size()), GetParam().wire);
    ASSERT_TRUE(peer.Send({0}));
    EXPECT_EQ(result.get(), 0);
    // Closing gives the peer its end of stream, without which ReadToEnd could not tell that
    // nothing more is coming.
    client.Close();
    EXPECT_EQ(peer.ReadToEnd(), Bytes{}) << "nothing may follow the request, then the end";
}

ControlRecord SampleRecord() {
    ControlRecord record;
    // Negative axes go out in two's complement, -127 as 0x81 and -1 as 0xFF. The button word has
    // two different bytes, so the expected 0x34, 0x12 shows that the low byte goes first.
    record.axes = {-127, 127, 0, -1};
    record.buttons = 0x1234;
    record.go = 1;
    return record;
}

INSTANTIATE_TEST_SUITE_P(
    Commands, RequestBytes,
    testing::Values(
        RequestCase{"EmptyPassword",
                    [] { return std::make_unique<StringCommand>(CommandCode::Password, ""); },
                    {0, 0}},
        RequestCase{"ThreeAsciiCharacters",
                    [] { return std::make_unique<StringCommand>(CommandCode::Password, "abc"); },
                    {0, 3, 'a', 'b', 'c'}},
        RequestCase{"TwoByteCharacterCountsBytes",
                    [] {
                        // One character, but two bytes in UTF-8: the length byte must say 2, not
                        // 1.
                        return std::make_unique<StringCommand>(CommandCode::Password,
                                                               QString::fromUtf8("\xC3\xA9"));
                    },
                    {0, 2, 0xC3, 0xA9}},
        RequestCase{"LongestString",
                    [] {
                        // 255 is the largest length that the single length byte can hold.
                        return std::make_unique<StringCommand>(CommandCode::Password,
                                                               QString(255, 'x'));
                    },
                    Concat({0, 255}, Repeat('x', 255))},
        RequestCase{"ChangePasswordOldThenNew",
                    [] {
                        // Each string carries its own length byte, and the second follows the
                        // first without a separator.
                        return std::make_unique<StringPairCommand>(CommandCode::ChangePassword,
                                                                   "old", "nw");
                    },
                    {2, 3, 'o', 'l', 'd', 2, 'n', 'w'}},
        RequestCase{"PowerOffHasNoBody",
                    [] { return std::make_unique<DeviceCommand>(CommandCode::PowerOff); },
                    {1}},
        RequestCase{"ControlRecordLayout",
                    [] { return std::make_unique<ControlCommand>(SampleRecord()); },
                    {5, 0x81, 0x7F, 0x00, 0xFF, 0x34, 0x12, 0x01}}),
    [](const auto& info) { return info.param.name; });

struct UnsentCase {
    const char* name;
    std::function<std::unique_ptr<DeviceCommand>()> make;
};

class TooLongString : public testing::TestWithParam<UnsentCase> {};

// A string whose UTF-8 form is over 255 bytes is refused before anything
// reaches the link, so the server never sees half a command.
TEST_P(TooLongString, IsRefusedUnsent) {
    ScriptedPeer peer;
    Socket client = peer.Connect();
    // This needs no second thread, since a refused command returns without waiting for an answer.
    EXPECT_EQ(PerformCommand(client, *GetParam().make()), kLinkFailure);
    client.Close();
    EXPECT_EQ(peer.ReadToEnd(), Bytes{});
}

INSTANTIATE_TEST_SUITE_P(
    Commands, TooLongString,
    testing::Values(UnsentCase{"HundredThreeByteCharacters",
                               [] {
                                   // Each of these characters takes three bytes in UTF-8, so 100
                                   // of them make 300 bytes. A limit that counted characters would
                                   // let this string through.
                                   return std::make_unique<StringCommand>(
                                       CommandCode::Password, QString(100, QChar(0x20AC)));
                               }},
                    UnsentCase{"TwoHundredFiftySixAscii",
                               [] {
                                   return std::make_unique<StringCommand>(CommandCode::Password,
                                                                          QString(256, 'x'));
                               }},
                    UnsentCase{"SecondOfAPair",
                               [] {
                                   // The first string fits and only the second is too long, so
                                   // both must be checked before the code byte goes out.
                                   return std::make_unique<StringPairCommand>(
                                       CommandCode::ChangePassword, "old", QString(256, 'x'));
                               }}),
    [](const auto& info) { return info.param.name; });

struct AnswerCase {
    const char* name;
    Bytes answer; // empty: the server closes instead of answering
    int result;
};

class ResultByte : public testing::TestWithParam<AnswerCase> {};

TEST_P(ResultByte, IsReadAsSignedOrFailure) {
    ScriptedPeer peer;
    Socket client = peer.Connect();
    auto result = std::async(std::launch::async, [&] {
        return PerformCommand(client, DeviceCommand(CommandCode::PowerOff));
    });
    // The request is taken first, so that in the closing case the command fails while it waits for
    // its answer and not while it sends.
    EXPECT_EQ(peer.Read(1), Bytes{1});
    if (GetParam().answer.empty())
        peer.Close();
    else
        ASSERT_TRUE(peer.Send(GetParam().answer));
    EXPECT_EQ(result.get(), GetParam().result);
}

// The byte is widened with its sign: 0x7F stays 127, while 0x80 becomes -128 and 0xFF becomes -1.
INSTANTIATE_TEST_SUITE_P(Answers, ResultByte,
                         testing::Values(AnswerCase{"Zero", {0x00}, 0},
                                         AnswerCase{"One", {0x01}, 1},
                                         AnswerCase{"Largest", {0x7F}, 127},
                                         AnswerCase{"Smallest", {0x80}, -128},
                                         AnswerCase{"AllOnesIsMinusOne", {0xFF}, -1},
                                         AnswerCase{"ServerClosesInstead", {}, kLinkFailure}),
                         [](const auto& info) { return info.param.name; });

// A server that stays silent costs the caller the time-out, not its thread;
// the connection is then shut, so a late answer can never be taken for the
// next command's result.
TEST(CommandTimeout, FailsAndShutsTheConnection) {
    ScriptedPeer peer;
    Socket client = peer.Connect();
    EXPECT_EQ(PerformCommand(client, DeviceCommand(CommandCode::PowerOff), 100ms), kLinkFailure);
    // The client socket has not been closed by the test, so the end of stream seen here can come
    // only from PerformCommand itself.
    EXPECT_EQ(peer.ReadToEnd(), Bytes{1}) << "the client must shut the connection after a time-out";
    peer.Send({0}); // the late answer
    // Were the connection still usable, the late 0 would be read as this command's result and the
    // call would return success.
    EXPECT_EQ(PerformCommand(client, DeviceCommand(CommandCode::PowerOff), 100ms), kLinkFailure);
}

// Two threads share one connection: every exchange stays whole, so each
// thread gets the answer to its own command. The peer answers every Control
// command with its first axis, which differs between the threads.
TEST(CommandLock, KeepsExchangesOfTwoThreadsApart) {
    constexpr int kRounds = 300;
    ScriptedPeer peer;
    Socket client = peer.Connect();
    std::thread server([&] {
        for (int i = 0; i < 2 * kRounds; ++i) {
            const Bytes request = peer.Read(1 + ControlRecord::kSize);
            // Both threads send requests of the same size and code, so a short one or a wrong
            // first byte means that the stream is out of step. The server then stops answering.
            if (request.size() != 1 + ControlRecord::kSize || request[0] != 5)
                return;
            peer.Send({request[1]});
        }
    });
    const auto run = [&](int sign) {
        int wrong = 0;
        for (int i = 0; i < kRounds; ++i) {
            ControlRecord record;
            // The values run from 1 to 100 in one thread and from -1 to -100 in the other. They
            // fit a signed byte and are never 0, and an answer that went to the wrong thread has
            // the wrong sign and is counted.
            record.axes[0] = static_cast<std::int8_t>(sign * (1 + i % 100));
            if (PerformCommand(client, ControlCommand(record)) != record.axes[0])
                ++wrong;
        }
        return wrong;
    };
    auto plus = std::async(std::launch::async, run, 1);
    auto minus = std::async(std::launch::async, run, -1);
    EXPECT_EQ(plus.get(), 0);
    EXPECT_EQ(minus.get(), 0);
    // If requests went missing, the server thread may still be waiting in Read. The shutdown ends
    // its stream, so that join returns.
    client.Shutdown();
    server.join();
}

struct IdCase {
    const char* name;
    Bytes sent;
    ConnectionId id;
};

class ConnectionIdBytes : public testing::TestWithParam<IdCase> {};

TEST_P(ConnectionIdBytes, AreKeptAsReceived) {
    ScriptedPeer peer;
    Socket client = peer.Connect();
    ASSERT_TRUE(peer.Send(GetParam().sent));
    // In the short cases the end of stream is what tells the client that the remaining bytes will
    // not come.
    peer.Close();
    EXPECT_EQ(ReceiveConnectionId(client), GetParam().id);
}

// Bytes that arrived are kept in their places and the rest stay zero, so {0x11, 0x22} is read as
// {0x11, 0x22, 0, 0}. The 0x00 and 0xFF in the first case must pass through like other values.
INSTANTIATE_TEST_SUITE_P(
    Login, ConnectionIdBytes,
    testing::Values(IdCase{"FourBytes", {0x9A, 0x00, 0xFF, 0x07}, {0x9A, 0x00, 0xFF, 0x07}},
                    IdCase{"ShortStreamLeavesZeros", {0x11, 0x22}, {0x11, 0x22, 0, 0}},
                    IdCase{"NothingAtAll", {}, {0, 0, 0, 0}}),
    [](const auto& info) { return info.param.name; });

} // namespace
} // namespace zelk
