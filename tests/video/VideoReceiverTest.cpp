/*
 * Feeds a VideoReceiver from a far end under the test's control and checks what it counts, what it
 * queues and when it gives up. Bytes go from a socket pair or the simulator's server through the
 * receiver's own thread into its FrameQueue, from which a test takes packets itself or through a
 * VideoSourcePin. Because that thread runs beside the test, its results are waited for with
 * WaitUntil before they are checked. A started receiver holds, so a test that wants packets queued
 * calls SetHold(false) before it sends them. The queue and the packet reader are also tested
 * alone, without a thread.
 */
#include "video/VideoReceiver.h"
#include "VideoServer.h"
#include "link/LinkTransport.h"
#include "link/PipeTransport.h"
#include "picture/StreamLimits.h"
#include "support/WaitUntil.h"
#include "video/VideoSettings.h"
#include "video/VideoSourcePin.h"

#include <QCommandLineParser>
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <limits>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

namespace zelk {
namespace {

using namespace std::chrono_literals;
using test::WaitUntil;

// A link whose far end the test holds: one end of a socket pair.
class PairTransport final : public StreamTransport {
public:
    // The two ends are connected from the start, so no port or listening server is needed.
    PairTransport() {
        int ends[2];
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends);
        near_ = Socket(ends[0]);
        far = Socket(ends[1]);
    }
    // Gives the near end away, so a link of this kind connects only once; each start in these
    // tests has a PairTransport of its own.
    bool Connect() override { return Adopt(std::move(near_)); }

    Socket far; // the server's end

private:
    Socket near_;
};

// Writes each value as four bytes, lowest first, as the stream carries them: 400'000 (0x00061A80)
// becomes 80 1A 06 00. The cast to unsigned before the shift makes a negative value come out as
// its two's complement bytes, -5 as FB FF FF FF.
std::vector<std::uint8_t> Int32s(std::initializer_list<std::int32_t> values) {
    std::vector<std::uint8_t> bytes;
    for (std::int32_t value : values)
        for (int i = 0; i < 4; ++i)
            bytes.push_back(
                static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * i)));
    return bytes;
}

const ConnectionId kId{0x11, 0x22, 0x33, 0x44};
constexpr int kSmallAndFast = 0;
constexpr int kLargeAndSlow = 1;
constexpr std::uint64_t kGeneration = 1; // the number of the start, where one will do

TEST(VideoReceiver, SendsTheIdentifierAndTheLowByteOfTheVideoMode) {
    // 0x105 does not fit into the request's single mode byte; only 05 may arrive.
    for (const int mode : {kLargeAndSlow, 0x105}) {
        PairTransport link;
        VideoReceiver receiver;
        ASSERT_TRUE(receiver.Start(link, kId, mode, kGeneration));
        std::uint8_t request[5] = {};
        ASSERT_TRUE(link.far.ReceiveAll(request, sizeof request));
        EXPECT_EQ(std::vector<std::uint8_t>(request, request + 4),
                  std::vector<std::uint8_t>(kId.begin(), kId.end()));
        EXPECT_EQ(request[4], mode & 0xFF);
        receiver.Stop();
        // Checked without waiting: Stop returns only when the thread has ended.
        EXPECT_FALSE(receiver.IsThreadRunning());
    }
}

TEST(VideoReceiver, HeaderThenCloseEndsTheStreamCleanly) {
    PairTransport link;
    VideoReceiver receiver;
    ASSERT_TRUE(receiver.Start(link, kId, kSmallAndFast, kGeneration));
    const auto header = Int32s({1, 64, 48});
    ASSERT_TRUE(link.far.SendAll(header.data(), header.size()));
    // A running queue proves that the header was read. Closing before that would test a refused
    // start instead of a stream that ended.
    ASSERT_TRUE(WaitUntil([&] { return receiver.Queue().IsRunning(); }));
    link.far.Close();
    ASSERT_TRUE(WaitUntil([&] { return !receiver.IsThreadRunning(); }));
    EXPECT_FALSE(receiver.IsReceiving());
    EXPECT_FALSE(receiver.VideoPresent());
    EXPECT_FALSE(receiver.Queue().IsRunning());
    EXPECT_EQ(receiver.Queue().Size(), 0u);
}

TEST(VideoReceiver, CountsEveryPacketButQueuesOnlyWhileNotHolding) {
    PairTransport link;
    VideoReceiver receiver;
    ASSERT_TRUE(receiver.Start(link, kId, kSmallAndFast, kGeneration));
    auto bytes = Int32s({1, 64, 48});
    // A zero-length packet is complete; then two of 3 bytes.
    for (const auto& packet : {Int32s({0, 400'000}), Int32s({3, 400'000}), Int32s({3, 400'000})}) {
        bytes.insert(bytes.end(), packet.begin(), packet.end());
        // Lengths go out lowest byte first, so the first byte alone tells the packets of 3 bytes,
        // which need a payload, from the empty one.
        if (packet[0] == 3)
            bytes.insert(bytes.end(), {0xFF, 0xD8, 0xFF});
    }
    ASSERT_TRUE(link.far.SendAll(bytes.data(), bytes.size()));
    ASSERT_TRUE(WaitUntil([&] { return receiver.VideoPresent(); }));
    VideoReceiver::Counts counts;
    // TakeCounts hands over what has come since the last call and starts again at zero, so the
    // parts are added up until all three packets are in.
    ASSERT_TRUE(WaitUntil([&] {
        const auto taken = receiver.TakeCounts();
        counts.frames += taken.frames;
        counts.bytes += taken.bytes;
        return counts.frames >= 3;
    }));
    EXPECT_EQ(counts.frames, 3);
    // Payload only: the 8 bytes of length and duration before each packet are not counted.
    EXPECT_EQ(counts.bytes, 6);
    // Nobody has called SetHold yet: holding is how a receiver starts.
    EXPECT_TRUE(receiver.IsHolding());
    EXPECT_EQ(receiver.Queue().Size(), 0u);

    // Only what arrives from now on is queued. The three packets counted before do not come back,
    // so the size becomes 1 and not 4.
    receiver.SetHold(false);
    const auto more = Int32s({0, 400'000});
    ASSERT_TRUE(link.far.SendAll(more.data(), more.size()));
    ASSERT_TRUE(WaitUntil([&] { return receiver.Queue().Size() == 1; }));
    receiver.Stop();
    EXPECT_FALSE(receiver.VideoPresent());
    EXPECT_FALSE(receiver.Queue().IsRunning());
}

TEST(VideoReceiver, QueueKeepsAboutOneSecondAndCountsWhatItDrops) {
    // At most 30 packets and 10,000,000 units of 100 ns, which is one second. At 400,000 units (40
    // ms) each, 25 packets fill the second, so 15 of the 40 are dropped.
    FrameQueue queue(FrameQueue::Limits{30, 10'000'000});
    queue.Start({1, 2, 2}, kGeneration);
    for (int i = 0; i < 40; ++i)
        queue.Append(FramePacket::Create(0, 400'000)); // 25 pictures a second
    EXPECT_EQ(queue.Size(), 25u);
    EXPECT_EQ(queue.Dropped(), 15);
    for (int i = 0; i < 40; ++i)
        queue.Append(FramePacket::Create(0, 0)); // no time at all: the count bounds it
    EXPECT_EQ(queue.Size(), 30u);
}

// However large the packets a server sends, the queue holds no more than its
// bytes allow, and always the newest packet.
TEST(VideoReceiver, QueueHoldsNoMoreBytesThanItsBound) {
    constexpr std::int32_t kPacket = 1'000;
    // The third limit is in bytes: 3010 holds three packets of 1000 but not a fourth, so 7 of the
    // 10 are dropped.
    FrameQueue queue(FrameQueue::Limits{30, 10'000'000, 3 * kPacket + 10});
    queue.Start({1, 2, 2}, kGeneration);
    for (int i = 0; i < 10; ++i)
        queue.Append(FramePacket::Create(kPacket, 0));
    EXPECT_EQ(queue.Size(), 3u);
    EXPECT_EQ(queue.Dropped(), 7);
    // Everything older has to go and the bound is still exceeded, yet the newest packet stays.
    queue.Append(FramePacket::Create(10 * kPacket, 0)); // larger than the bound alone
    EXPECT_EQ(queue.Size(), 1u);
    // What was taken leaves the count.
    const std::atomic<bool> never{false};
    // If the 10,000 bytes taken here stayed in the count, the queue would still seem over its
    // bound and keep only one of the next three packets.
    ASSERT_NE(queue.Take(never, kGeneration), nullptr);
    for (int i = 0; i < 3; ++i)
        queue.Append(FramePacket::Create(kPacket, 0));
    EXPECT_EQ(queue.Size(), 3u);
}

// Each start of the video runs the queue for a generation of its own.
TEST(VideoReceiver, QueueHandsPacketsOnlyToAConsumerOfItsOwnStart) {
    FrameQueue queue;
    const std::atomic<bool> never{false};
    queue.Start({1, 2, 2}, 1);
    queue.Append(FramePacket::Create(0, 1)); // left over when the next start begins...
    queue.Start({1, 4, 4}, 2);
    EXPECT_EQ(queue.Size(), 0u); // ...and gone
    const FramePacketPtr second = FramePacket::Create(0, 2);
    queue.Append(second);
    // The wrong generation gets nothing and also removes nothing: the next line still finds the
    // same packet.
    EXPECT_EQ(queue.Take(never, 1), nullptr);
    EXPECT_EQ(queue.Take(never, 2), second);

    // A consumer of the second start that waits sees its stream end as soon
    // as the third begins.
    std::atomic<bool> giveUp{false};
    // The queue is empty by now, so this take has to wait. It runs on a thread of its own to let
    // the test begin the third start meanwhile.
    auto late = std::async(std::launch::async, [&] { return queue.Take(giveUp, 2); });
    EXPECT_EQ(late.wait_for(50ms), std::future_status::timeout); // it does wait
    queue.Start({1, 4, 4}, 3);
    // Noted before the take is released by force, so that it tells only what Start did.
    const bool returned = late.wait_for(10s) == std::future_status::ready;
    // The flag goes first, so that a take woken by Interrupt finds it set. Without both, a take
    // that missed the new start would hold up late.get() for good.
    giveUp = true; // a take still waiting ends now
    queue.Interrupt();
    EXPECT_TRUE(returned);
    EXPECT_EQ(late.get(), nullptr);
}

// The picture rate is of the pictures shown, which the caller counts: a
// packet that shows nothing is no picture.
TEST(VideoReceiver, MeasureRatesOncePerMillisecondAndOnlyWithVideo) {
    PairTransport link;
    VideoReceiver receiver;
    RateMeter meter;
    std::atomic<std::int32_t> shown{2};
    // Values that Measure cannot produce, so that a refused call which writes to them is noticed.
    double fps = -1, mbps = -1;
    EXPECT_FALSE(meter.Measure(receiver, shown, 1000, fps, mbps)); // no video: nothing touched
    EXPECT_EQ(shown, 2);

    ASSERT_TRUE(receiver.Start(link, kId, kSmallAndFast, kGeneration));
    const auto header = Int32s({1, 512, 512});
    ASSERT_TRUE(link.far.SendAll(header.data(), header.size()));
    ASSERT_TRUE(WaitUntil([&] { return receiver.Queue().IsRunning(); }));
    receiver.SetHold(false);
    std::vector<std::uint8_t> bytes;
    // Four packets of 262,144 bytes are exactly 1 MiB, which gives a round rate below. Each is
    // within the 2 × 512 × 512 bytes of a picture of this size.
    for (int i = 0; i < 4; ++i) {
        const auto packet = Int32s({262'144, 400'000});
        bytes.insert(bytes.end(), packet.begin(), packet.end());
        bytes.insert(bytes.end(), 262'144, 0);
    }
    ASSERT_TRUE(link.far.SendAll(bytes.data(), bytes.size()));
    ASSERT_TRUE(WaitUntil([&] { return receiver.Queue().Size() == 4; }));

    // Neither this call nor the next may take the counts: everything so far belongs to the first
    // real span.
    EXPECT_FALSE(meter.Measure(receiver, shown, 5000, fps, mbps)); // sets the time base
    EXPECT_FALSE(meter.Measure(receiver, shown, 5000, fps, mbps)); // the same millisecond
    EXPECT_EQ(fps, -1);
    ASSERT_TRUE(meter.Measure(receiver, shown, 5500, fps, mbps)); // the counts were left for it
    EXPECT_DOUBLE_EQ(fps, 4.0); // 2 pictures shown of the 4 packets
    // In units of 2^20 bytes: 1 MiB in half a second is 2.
    EXPECT_DOUBLE_EQ(mbps, 2.0);
    // A successful measure uses up the count of shown pictures, so the next span starts from zero.
    EXPECT_EQ(shown, 0);

    receiver.Stop();
    EXPECT_FALSE(meter.Measure(receiver, shown, 6000, fps, mbps));
}

// A packet's duration is how long its picture is shown: none below 0, and
// none longer than a picture can sensibly last.
TEST(VideoReceiver, PacketDurationsAreKeptWithinBounds) {
    PairTransport link;
    // The queue's limit on time is lifted as far as it goes, so that the long durations below
    // cannot push earlier packets out before they are checked.
    VideoReceiver receiver({}, FrameQueue::Limits{30, std::numeric_limits<std::int64_t>::max()});
    ASSERT_TRUE(receiver.Start(link, kId, kSmallAndFast, kGeneration));
    // Pairs with kept by position: what is below 0 becomes 0, and what is above kMaxFrameDuration
    // becomes that maximum, even one unit more.
    const std::int32_t sent[] = {-5, 400'000, kMaxFrameDuration + 1,
                                 std::numeric_limits<std::int32_t>::max()};
    const std::int32_t kept[] = {0, 400'000, kMaxFrameDuration, kMaxFrameDuration};
    const auto header = Int32s({1, 16, 8});
    ASSERT_TRUE(link.far.SendAll(header.data(), header.size()));
    ASSERT_TRUE(WaitUntil([&] { return receiver.Queue().IsRunning(); }));
    receiver.SetHold(false);
    std::vector<std::uint8_t> bytes;
    for (const std::int32_t duration : sent) {
        const auto packet = Int32s({0, duration});
        bytes.insert(bytes.end(), packet.begin(), packet.end());
    }
    ASSERT_TRUE(link.far.SendAll(bytes.data(), bytes.size()));
    ASSERT_TRUE(WaitUntil([&] { return receiver.Queue().Size() == std::size(kept); }));
    const std::atomic<bool> never{false};
    // Packets come out in the order they were sent. All four are known to be queued, so no take
    // waits.
    for (const std::int32_t duration : kept)
        EXPECT_EQ(receiver.Queue().Take(never, kGeneration)->Duration(), duration);
    receiver.Stop();
}

// One stream as the server would send it, and how it must end. For HeaderRefused the thread ends
// and the queue never runs, so the packets are not even sent.
struct ScriptedCase {
    const char* name;
    std::vector<std::int32_t> header; // kind, width, height
    std::vector<std::uint8_t> packets;
    enum { HeaderRefused, Ends, GoesOn } outcome; // Ends: the receiver gives up by itself
    int frames = 0;                               // GoesOn: packets counted
    std::size_t queued = 0;                       // and queued
};

// The announced length and the number of bytes that follow are separate, so a packet can lie about
// itself: Packet(100, 50) announces 100 bytes and sends 50.
std::vector<std::uint8_t> Packet(std::int32_t length, std::size_t sent) {
    auto bytes = Int32s({length, 400'000});
    bytes.insert(bytes.end(), sent, 0x80);
    return bytes;
}

std::vector<std::uint8_t> Join(std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A link that delivers these bytes and then ends.
class BytesLink final : public LinkTransport {
public:
    explicit BytesLink(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    bool Connect() override { return true; }
    bool Send(const void*, std::int32_t) override { return true; }
    // Hands out at most what is left, and 0 once everything has been read, which is how the reader
    // sees the end. With no thread and no socket, ReadStreamPacket can be called directly.
    std::int32_t Receive(void* buffer, std::int32_t count) override {
        const std::size_t n = std::min(static_cast<std::size_t>(count), bytes_.size() - at_);
        std::memcpy(buffer, bytes_.data() + at_, n);
        at_ += n;
        return static_cast<std::int32_t>(n);
    }
    void Close() override {}
    void Reopen() override {}

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

// Noise of 4 bytes a pixel at quality 100 as libjpeg-turbo writes it, in a
// pixel format and chroma subsampling.
std::vector<std::uint8_t> NoiseJpeg(int width, int height, int pixelFormat, int subsampling) {
    // A fixed seed makes the same noise in each run, so the sizes of the JPEGs do not change from
    // run to run.
    std::minstd_rand random(7);
    // Four bytes a pixel is what RGBX and CMYK need. Greyscale reads only the first quarter, since
    // the row length passed below follows the pixel format.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    for (std::uint8_t& sample : pixels)
        sample = static_cast<std::uint8_t>(random());
    tjhandle encoder = tjInitCompress();
    // A null buffer lets the library allocate one of the right size, which is why it is released
    // with tjFree after the copy.
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    std::vector<std::uint8_t> result;
    // When compression fails the result stays empty, and the caller's check of the size fails.
    if (tjCompress2(encoder, pixels.data(), width, width * tjPixelSize[pixelFormat], height,
                    pixelFormat, &jpeg, &size, subsampling, 100, 0) == 0)
        result.assign(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(encoder);
    return result;
}

// Legal JPEGs of the stream's size that are larger than the uncompressed
// picture (2 × W × H): they reach the decoder, and the stream goes on.
TEST(VideoReceiver, TakesLegalJpegsLargerThanTheUncompressedPicture) {
    const StreamFormat format{1, 320, 240};
    std::vector<std::uint8_t> withMetadata = NoiseJpeg(320, 240, TJPF_GRAY, TJSAMP_GRAY);
    // An EXIF block and a profile of 431 KB, in segments of the largest size.
    for (int segment = 0; segment < 8; ++segment) {
        // Each segment is put in right behind the two bytes of the start marker, ahead of those
        // put in before. The 0xE1 segment of the first round therefore ends up last.
        const std::uint8_t app = segment == 0 ? 0xE1 : 0xE2;
        const std::vector<std::uint8_t> header{0xFF, app, 0xFF, 0xFF};
        // The length field FF FF is 65,535 and counts its own two bytes, which leaves 65,533 for
        // the content. The content goes in first and the header then in front of it, as both are
        // inserted at the same place.
        withMetadata.insert(withMetadata.begin() + 2, 65'535 - 2, 0x20);
        withMetadata.insert(withMetadata.begin() + 2, header.begin(), header.end());
    }
    const struct {
        const char* name;
        std::vector<std::uint8_t> jpeg;
    } cases[] = {
        {"noise in 4:4:4", NoiseJpeg(320, 240, TJPF_RGBX, TJSAMP_444)},
        {"noise in CMYK", NoiseJpeg(320, 240, TJPF_CMYK, TJSAMP_444)},
        {"greyscale noise beside 512 KB of metadata", withMetadata},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Makes sure that the case tests what it claims: 2 × 320 × 240 is 153,600 bytes, and a
        // smaller JPEG would prove nothing.
        ASSERT_GT(c.jpeg.size(), 2u * 320 * 240);
        std::vector<std::uint8_t> bytes = Int32s({static_cast<std::int32_t>(c.jpeg.size()), 1});
        bytes.insert(bytes.end(), c.jpeg.begin(), c.jpeg.end());
        // Length 0 and duration 1, lowest byte first. Reading it afterwards shows that the reader
        // left the link at the start of the next packet.
        bytes.insert(bytes.end(), {0, 0, 0, 0, 1, 0, 0, 0}); // and an empty packet after it
        BytesLink link(bytes);
        StreamPacket read;
        ASSERT_TRUE(ReadStreamPacket(link, format, read));
        ASSERT_NE(read.packet, nullptr);
        EXPECT_TRUE(std::equal(c.jpeg.begin(), c.jpeg.end(), read.packet->Data(),
                               read.packet->Data() + read.packet->Length()));
        EXPECT_TRUE(ReadStreamPacket(link, format, read));
    }
}

TEST(VideoReceiver, BadStreamsEndCleanlyOrLoseOnlyTheBadPacket) {
    const std::int32_t jpegCap = MaxPayloadBytes(StreamFormat{1, 16, 8});
    // A raw picture of 16 × 8 has exactly 256 bytes. A length of 257 is above the cap and ends the
    // stream; 255 is read and counted but not queued, and the 256 after it is both, hence 2
    // counted and 1 queued. After the negative length the next packet is still read correctly,
    // because no payload was expected for it, and the bad one is not counted.
    const ScriptedCase cases[] = {
        {"unknown kind: received, no picture",
         {7, 16, 8},
         Packet(10, 10),
         ScriptedCase::GoesOn,
         1,
         1},
        {"width 0", {1, 0, 8}, {}, ScriptedCase::HeaderRefused},
        {"negative height", {1, 16, -1}, {}, ScriptedCase::HeaderRefused},
        {"wider than 4096", {1, 4097, 8}, {}, ScriptedCase::HeaderRefused},
        {"larger than the picture buffers", {1, 4096, 1025}, {}, ScriptedCase::HeaderRefused},
        {"negative length: nothing read, packet dropped",
         {1, 16, 8},
         Join({Packet(-5, 0), Packet(10, 10)}),
         ScriptedCase::GoesOn,
         1,
         1},
        {"JPEG length above the cap", {1, 16, 8}, Packet(jpegCap + 1, 0), ScriptedCase::Ends},
        {"JPEG length at the cap",
         {1, 16, 8},
         Packet(jpegCap, jpegCap),
         ScriptedCase::GoesOn,
         1,
         1},
        {"raw length above 2 x W x H", {0, 16, 8}, Packet(257, 0), ScriptedCase::Ends},
        {"raw payload of the wrong size: counted, not queued",
         {0, 16, 8},
         Join({Packet(255, 255), Packet(256, 256)}),
         ScriptedCase::GoesOn,
         2,
         1},
        {"close in the middle of a packet", {1, 16, 8}, Packet(100, 50), ScriptedCase::Ends},
    };
    for (const ScriptedCase& c : cases) {
        SCOPED_TRACE(c.name);
        PairTransport link;
        VideoReceiver receiver;
        ASSERT_TRUE(receiver.Start(link, kId, kSmallAndFast, kGeneration));
        const auto header = Int32s({c.header[0], c.header[1], c.header[2]});
        ASSERT_TRUE(link.far.SendAll(header.data(), header.size()));
        if (c.outcome == ScriptedCase::HeaderRefused) {
            ASSERT_TRUE(WaitUntil([&] { return !receiver.IsThreadRunning(); }));
            EXPECT_FALSE(receiver.Queue().IsRunning());
            continue;
        }
        ASSERT_TRUE(WaitUntil([&] { return receiver.Queue().IsRunning(); }));
        receiver.SetHold(false);
        ASSERT_TRUE(link.far.SendAll(c.packets.data(), c.packets.size()));
        if (c.outcome == ScriptedCase::Ends) {
            // Here the receiver rightly waits for the 50 bytes still to come, so only the end of
            // the connection can finish it.
            if (c.name == std::string("close in the middle of a packet"))
                link.far.Shutdown(); // other streams end with the peer still there
            ASSERT_TRUE(WaitUntil([&] { return !receiver.IsThreadRunning(); }));
            EXPECT_FALSE(receiver.VideoPresent());
            EXPECT_FALSE(receiver.Queue().IsRunning());
            continue;
        }
        int frames = 0;
        // The sum is kept in the condition because each TakeCounts empties the counter. The exact
        // comparison after it catches a packet counted too often.
        ASSERT_TRUE(
            WaitUntil([&] { return (frames += receiver.TakeCounts().frames) >= c.frames; }));
        EXPECT_EQ(frames, c.frames);
        EXPECT_EQ(receiver.Queue().Size(), c.queued);
        EXPECT_TRUE(receiver.IsThreadRunning());
        if (c.header[0] == 7) { // the source makes no picture of it, and says why
            // The pin takes from the receiver's own queue, where the packet of the unknown kind is
            // the only one.
            VideoSourcePin pin(receiver.Queue(), FilterSettings{});
            VideoSample sample;
            ASSERT_EQ(pin.FillBuffer(sample), FillResult::Filled);
            EXPECT_EQ(sample.picture, nullptr);
            EXPECT_EQ(pin.LatestRefusal().reason, DecodeRefusal::Undecodable);
        }
        receiver.Stop();
    }
}

// The same faults, as zelk-sim sends them.
TEST(VideoReceiver, SurvivesEveryFaultOfTheSimulator) {
    using sim::VideoFault;
    const struct {
        VideoFault fault;
        bool ends;
    } cases[] = {
        {VideoFault::None, false},           {VideoFault::BadKind, false},
        {VideoFault::ZeroWidth, true},       {VideoFault::TooWide, true},
        {VideoFault::TooLarge, true},        {VideoFault::HeaderThenClose, true},
        {VideoFault::NegativeLength, false}, {VideoFault::OversizedLength, true},
        {VideoFault::WrongRawSize, false},   {VideoFault::CorruptJpeg, false},
        {VideoFault::CloseMidPacket, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.fault));
        sim::VideoServerOptions options;
        options.smallAndFast = {64, 48, 200};
        // The list tells which faults end the stream. After the others it must go on, so the test
        // waits for 6 packets, well beyond the 2 set in faultAfter.
        options.fault = c.fault;
        options.faultAfter = 2;
        options.raw = c.fault == VideoFault::WrongRawSize;
        // Port 0 lets the system choose a free one, which server.Port() then tells.
        options.port = 0;
        options.localSocketName.clear();
        sim::VideoServer server(options);
        QString error;
        ASSERT_TRUE(server.Start(error)) << qPrintable(error);
        SocketTransport link(MakeIpv4(127, 0, 0, 1), server.Port());
        VideoReceiver receiver;
        ASSERT_TRUE(receiver.Start(link, kId, kSmallAndFast, kGeneration));
        if (c.ends) {
            ASSERT_TRUE(WaitUntil([&] { return !receiver.IsThreadRunning(); }));
            EXPECT_FALSE(receiver.VideoPresent());
        } else {
            int frames = 0;
            ASSERT_TRUE(WaitUntil([&] { return (frames += receiver.TakeCounts().frames) >= 6; }));
            EXPECT_TRUE(receiver.IsReceiving());
        }
        receiver.Stop();
        server.Stop();
    }
}

TEST(VideoReceiver, LargeAndSlowModeThroughTheLocalSocketOfTheSimulator) {
    sim::VideoServerOptions options;
    options.largeAndSlow = {96, 64, 50};
    Endpoints endpoints;
    // The process number keeps test runs at the same time from meeting on one socket name.
    endpoints.localSocketName = "zelk-test-" + std::to_string(::getpid());
    options.port = 0;
    options.localSocketName = endpoints.localSocketName;
    sim::VideoServer server(options);
    QString error;
    ASSERT_TRUE(server.Start(error)) << qPrintable(error);
    // The TCP port the system chose is not passed on here, so the local name is what leads to this
    // server.
    const auto link = MakeVideoTransport(MakeIpv4(127, 0, 0, 1), endpoints);
    VideoReceiver receiver;
    ASSERT_TRUE(receiver.Start(*link, kId, kLargeAndSlow, kGeneration));
    ASSERT_TRUE(WaitUntil([&] { return receiver.Queue().IsRunning(); }));
    EXPECT_EQ(receiver.Queue().Format().width, 96);
    EXPECT_EQ(receiver.Queue().Format().height, 64);
    receiver.SetHold(false);
    VideoSourcePin pin(receiver.Queue(), FilterSettings{});
    VideoSample sample;
    ASSERT_EQ(pin.FillBuffer(sample), FillResult::Filled);
    // At 50 pictures a second one lasts 20 ms, which is 200,000 units of 100 ns.
    EXPECT_EQ(sample.end, 200'000);
    // 128 is the neutral chroma value, which a grey or blank picture would have here.
    EXPECT_NE(sample.picture->Cb()[0], 128); // the scene's colour arrived
    ASSERT_TRUE(server.LastRequest().has_value());
    EXPECT_EQ(server.LastRequest()->connectionId, kId);
    EXPECT_EQ(server.LastRequest()->mode, 1);
    receiver.Stop();
}

// Disconnect, closing the window and the camera panel all stop the video,
// often right after it started: the stop must win whether it comes before,
// during or after the connect, over TCP and over the local socket alike.
TEST(VideoReceiver, AStopRightAfterAStartAlwaysEndsTheThread) {
    sim::VideoServerOptions options;
    options.smallAndFast = {64, 48, 200};
    Endpoints endpoints;
    endpoints.localSocketName = "zelk-stop-test-" + std::to_string(::getpid());
    options.port = 0;
    options.localSocketName = endpoints.localSocketName;
    sim::VideoServer server(options);
    QString error;
    ASSERT_TRUE(server.Start(error)) << qPrintable(error);
    SocketTransport tcp(MakeIpv4(127, 0, 0, 1), server.Port());
    PipeTransport local(endpoints.localSocketName, endpoints.localSocketSystemFolder);
    for (LinkTransport* link : std::initializer_list<LinkTransport*>{&tcp, &local}) {
        VideoReceiver receiver;
        // Nothing is timed exactly: the many rounds let the stop fall at different moments of the
        // connect. Receiver and link are used again each time, so a stop must also leave both fit
        // for the next start.
        for (int attempt = 0; attempt < 300; ++attempt) {
            SCOPED_TRACE(attempt);
            ASSERT_TRUE(receiver.Start(*link, kId, kSmallAndFast, kGeneration));
            // Attempts 3, 7, 11 and so on, a quarter of them, stop a stream that is already being
            // received.
            if (attempt % 4 == 3) { // now and then once the stream runs
                ASSERT_TRUE(WaitUntil([&] { return receiver.IsReceiving(); }));
            }
            // On a thread of its own, so that a stop that hangs becomes a failure after 10 s
            // instead of blocking the whole run.
            auto stopped = std::async(std::launch::async, [&] { receiver.Stop(); });
            if (stopped.wait_for(10s) != std::future_status::ready) {
                // FAIL leaves the function, and the future's destructor then waits for the stop to
                // finish. The server has to end the stream first, or that wait would not end.
                server.Stop(); // ends the stream, and so the hung stop
                FAIL() << "the stop did not end the receiver";
            }
            EXPECT_FALSE(receiver.IsThreadRunning());
            EXPECT_FALSE(receiver.IsReceiving());
        }
    }
}

TEST(VideoServerOptions, ReadFromTheCommandLine) {
    const auto read = [](QStringList arguments, sim::VideoServerOptions& options, QString& error) {
        QCommandLineParser parser;
        sim::AddVideoOptions(parser);
        // The parser takes the first entry for the program's name and skips it, so without this
        // the first option would be lost.
        arguments.prepend(QStringLiteral("zelk-sim"));
        return parser.parse(arguments) && sim::ReadVideoOptions(parser, options, &error);
    };
    sim::VideoServerOptions options;
    QString error;
    ASSERT_TRUE(read({"--video-small", "320x240@30", "--video-fault", "wrong-raw-size",
                      "--video-fault-after", "3", "--video-unpaced"},
                     options, error))
        << error.toStdString();
    EXPECT_EQ(options.smallAndFast.width, 320);
    EXPECT_EQ(options.smallAndFast.framesPerSecond, 30);
    EXPECT_EQ(options.fault, sim::VideoFault::WrongRawSize);
    EXPECT_TRUE(options.raw); // that fault needs the raw stream
    EXPECT_EQ(options.faultAfter, 3);
    EXPECT_FALSE(options.paced);
    // One bad value for each option: a fault that does not exist, an odd width and a file that is
    // not there. Each must be refused with a message.
    for (const QStringList& bad :
         {QStringList{"--video-fault", "melt"}, QStringList{"--video-large", "321x240@10"},
          QStringList{"--video-file", "/nonexistent.avi"}}) {
        sim::VideoServerOptions ignored;
        EXPECT_FALSE(read(bad, ignored, error)) << bad.join(' ').toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
}

} // namespace
} // namespace zelk
