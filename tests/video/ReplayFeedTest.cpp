// The replay feed against a frame queue whose consumer is the test: which
// frames it hands, in which order and with which durations, against a
// renderer clock the test sets. The pace is judged by the durations handed
// over, never by the time taken.
#include "video/ReplayFeed.h"

#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace zelk {
namespace {

constexpr std::int32_t kFrame = 400'000; // 40 ms: 25 frames a second
constexpr std::int64_t kFrames = 100;
constexpr std::uint64_t kGeneration = 7;

// Frames of kFrame each whose payload is their number.
class CountedVideo final : public RecordedVideo {
public:
    StreamFormat Format() const override { return {int(StreamKind::Mjpeg), 16, 16}; }
    std::int64_t FrameCount() const override { return kFrames; }
    std::int64_t FrameTime(std::int64_t frame) const override { return frame * kFrame; }
    std::int64_t FrameAt(std::int64_t time) const override {
        return std::clamp<std::int64_t>(time / kFrame, 0, kFrames - 1);
    }
    FramePacketPtr ReadFrame(std::int64_t frame) override {
        FramePacketPtr packet = FramePacket::Create(sizeof(std::int32_t), kFrame);
        const auto number = static_cast<std::int32_t>(frame);
        std::memcpy(packet->Data(), &number, sizeof number);
        return packet;
    }
};

struct Handed {
    std::int32_t frame = -1; // -1: an empty packet
    std::int64_t duration = 0;
    friend bool operator==(const Handed&, const Handed&) = default;
};

std::ostream& operator<<(std::ostream& out, const Handed& handed) {
    return out << "{frame " << handed.frame << ", " << handed.duration << "}";
}

class ReplayFeedTest : public ::testing::Test {
protected:
    void SetUp() override {
        queue->Start(CountedVideo().Format(), kGeneration);
        ASSERT_TRUE(feed.Start([this] { return clock.load(); }));
    }
    void TearDown() override {
        queue->StopAndDrain();
        {
            std::lock_guard lock(watchMutex);
            watchEnds = true;
        }
        watchChanged.notify_all();
        watchdog.join();
    }

    // What the source takes next, as the video source would, asking for it.
    // A packet is tagged with its frame; the test does not present it.
    Handed TakeUnshown() {
        const FramePacketPtr packet = TakeWithinBound();
        if (packet == nullptr)
            return {-2, 0};
        Handed handed{-1, packet->Duration()};
        if (packet->Length() == sizeof(std::int32_t)) {
            std::memcpy(&handed.frame, packet->Data(), sizeof handed.frame);
            EXPECT_EQ(packet->Tag(), handed.frame);
        }
        lastTag = packet->Tag();
        return handed;
    }
    // The queue's Take, bounded: a frame that never comes fails the test
    // (as -2) rather than hanging it. One watchdog for the whole test, so
    // that a take costs no more than the source's own.
    FramePacketPtr TakeWithinBound() {
        {
            std::lock_guard lock(watchMutex);
            takeDeadline = std::chrono::steady_clock::now() + test::kBound;
        }
        watchChanged.notify_all();
        FramePacketPtr packet = queue->Take(cancel, kGeneration);
        {
            std::lock_guard lock(watchMutex);
            takeDeadline.reset();
        }
        return packet;
    }
    void Watch() {
        std::unique_lock lock(watchMutex);
        while (!watchEnds) {
            if (!takeDeadline) {
                watchChanged.wait(lock);
            } else if (watchChanged.wait_until(lock, *takeDeadline) == std::cv_status::timeout &&
                       takeDeadline && std::chrono::steady_clock::now() >= *takeDeadline) {
                cancel = true;
                queue->Interrupt();
                takeDeadline.reset();
            }
        }
    }
    std::mutex watchMutex;
    std::condition_variable watchChanged;
    std::optional<std::chrono::steady_clock::time_point> takeDeadline; // watchMutex
    bool watchEnds = false;                                            // watchMutex
    std::thread watchdog{[this] { Watch(); }};

    // Takes the next packet and presents its picture, as the renderer would.
    Handed Take() {
        const Handed handed = TakeUnshown();
        if (handed.frame >= 0)
            feed.Presented(lastTag);
        return handed;
    }

    // The feed tells where it is once the frame was presented.
    bool Shows(std::int64_t frame, bool paused) {
        return test::WaitUntil([&] {
            const ReplayPosition position = feed.Position();
            return position.frame == frame && position.paused == paused;
        });
    }

    std::int64_t lastTag = -1;
    std::atomic<std::int64_t> clock{0}; // the renderer's, in stream time
    std::atomic<bool> cancel{false};
    const std::shared_ptr<FrameQueue> queue = std::make_shared<FrameQueue>(FrameQueue::Limits{
        8, std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max()});
    // Every position the feed told, from whichever thread.
    std::mutex toldMutex;
    std::vector<ReplayPosition> told; // toldMutex
    ReplayPosition LastTold() {
        std::lock_guard lock(toldMutex);
        if (told.empty()) {
            ReplayPosition none;
            none.frame = -1;
            return none;
        }
        return told.back();
    }
    ReplayFeed feed{std::make_unique<CountedVideo>(), queue, kGeneration,
                    [this](const ReplayPosition& position) {
                        std::lock_guard lock(toldMutex);
                        told.push_back(position);
                    }};
};

TEST_F(ReplayFeedTest, HandsTheFramesInOrderEachForItsDurationAtTheSpeedChosen) {
    EXPECT_EQ(Take(), (Handed{0, kFrame}));
    EXPECT_EQ(Take(), (Handed{1, kFrame}));
    feed.SetSpeed({1, 4});
    EXPECT_EQ(Take(), (Handed{2, 4 * kFrame}));
    feed.SetSpeed({1, 2});
    EXPECT_EQ(Take(), (Handed{3, 2 * kFrame}));
    feed.SetSpeed({2, 1});
    EXPECT_EQ(Take(), (Handed{4, kFrame / 2}));
    feed.SetSpeed({4, 1});
    EXPECT_EQ(Take(), (Handed{5, kFrame / 4}));
    // Nothing waits in the queue behind the frame handed: the renderer
    // would show that frame early.
    EXPECT_EQ(queue->Size(), 0u);
    EXPECT_TRUE(Shows(5, false));
    EXPECT_EQ(feed.Position().time, 5 * kFrame);
    EXPECT_EQ(feed.Position().length, kFrames * kFrame);
    EXPECT_EQ(feed.Position().speed, (ReplaySpeed{4, 1}));
}

// After a pause the renderer's clock is ahead of the stream: the next frame
// is shown at once, and it stands for the time lost, so that the one after
// it is due a frame later and not all of them at once.
TEST_F(ReplayFeedTest, AStreamBehindTheClockCatchesUpInOneFrame) {
    EXPECT_EQ(Take(), (Handed{0, kFrame}));
    clock = 10 * 10'000'000; // 10 s later
    EXPECT_EQ(Take(), (Handed{1, 10 * 10'000'000}));
    EXPECT_EQ(Take(), (Handed{2, kFrame}));
}

// More lag than a packet's duration holds (over three minutes) goes first
// as empty packets, which show no picture.
TEST_F(ReplayFeedTest, ALongPauseIsCoveredByEmptyPacketsFirst) {
    EXPECT_EQ(Take(), (Handed{0, kFrame}));
    constexpr std::int64_t kLongest = std::numeric_limits<std::int32_t>::max();
    clock = kLongest + 100 * 10'000'000;
    EXPECT_EQ(Take(), (Handed{-1, kLongest}));
    EXPECT_EQ(Take(), (Handed{1, clock.load() + kFrame - kFrame - kLongest}));
    EXPECT_EQ(Take(), (Handed{2, kFrame}));
}

// While paused, nothing goes on; a seek, a step or a jump hands its frame
// at once, with an empty packet behind it that makes the renderer show it
// without waiting for its time, and stays paused.
TEST_F(ReplayFeedTest, SeeksStepsAndJumpsLandOnTheirFramesAtOnce) {
    EXPECT_EQ(Take(), (Handed{0, kFrame}));
    feed.SetPaused(true);
    feed.Seek(40);
    EXPECT_EQ(Take().frame, 40);
    EXPECT_EQ(Take(), (Handed{-1, 0}));
    EXPECT_TRUE(Shows(40, true));

    feed.Step(-1);
    EXPECT_EQ(Take().frame, 39);
    EXPECT_EQ(Take().frame, -1);
    feed.Step(2);
    EXPECT_EQ(Take().frame, 41);
    EXPECT_EQ(Take().frame, -1);
    feed.Jump(-10'000'000); // 1 s: 25 frames
    EXPECT_EQ(Take().frame, 16);
    EXPECT_EQ(Take().frame, -1);
    feed.Seek(-5);
    EXPECT_EQ(Take().frame, 0);
    EXPECT_EQ(Take().frame, -1);
    feed.Seek(kFrames + 5);
    EXPECT_EQ(Take().frame, kFrames - 1);
    EXPECT_EQ(Take().frame, -1);
    EXPECT_TRUE(Shows(kFrames - 1, true));

    // Played on from the last frame, the replay begins again.
    feed.SetPaused(false);
    EXPECT_EQ(Take().frame, 0);
    EXPECT_EQ(Take().frame, 1);
    // A seek while playing plays on from its frame.
    feed.Seek(60);
    EXPECT_EQ(Take().frame, 60);
    EXPECT_EQ(Take().frame, -1);
    EXPECT_EQ(Take().frame, 61);
    EXPECT_TRUE(Shows(61, false));
}

TEST_F(ReplayFeedTest, StopsAtTheLastFrame) {
    feed.Seek(kFrames - 3);
    EXPECT_EQ(Take().frame, kFrames - 3);
    EXPECT_EQ(Take().frame, -1);
    EXPECT_EQ(Take().frame, kFrames - 2);
    EXPECT_EQ(Take().frame, kFrames - 1);
    EXPECT_TRUE(Shows(kFrames - 1, true));
}

// Where the replay is, is the picture presented, not the frame handed to the
// queue a picture ahead of it: the readings and the position bar go with the
// picture on the screen. A step goes from the frame asked for, even before
// its picture is presented.
TEST_F(ReplayFeedTest, ThePositionIsTheFramePresentedNotTheFrameHanded) {
    EXPECT_EQ(Take().frame, 0);
    EXPECT_EQ(TakeUnshown().frame, 1);
    EXPECT_EQ(feed.Position().frame, 0) << "frame 1 is handed, not shown";
    feed.Presented(1);
    EXPECT_EQ(feed.Position().frame, 1);
    feed.Presented(kFrames); // no frame of the video
    feed.Presented(-1);
    EXPECT_EQ(feed.Position().frame, 1);

    feed.SetPaused(true);
    feed.Seek(40);
    EXPECT_EQ(TakeUnshown().frame, 40);
    EXPECT_EQ(TakeUnshown().frame, -1);
    EXPECT_EQ(feed.Position().frame, 1);
    feed.Step(1);
    EXPECT_EQ(TakeUnshown().frame, 41);
    EXPECT_EQ(TakeUnshown().frame, -1);
    feed.Presented(41);
    EXPECT_TRUE(Shows(41, true));
    feed.Step(-1);
    EXPECT_EQ(Take().frame, 40);
    EXPECT_TRUE(Shows(40, true));
}

// Each notice carries where the replay is at the moment it is told, so that
// its owner need not ask: the frame presented, the pause and the speed.
TEST_F(ReplayFeedTest, EveryNoticeCarriesThePositionItTellsOf) {
    EXPECT_EQ(Take().frame, 0);
    EXPECT_TRUE(test::WaitUntil([&] { return LastTold().frame == 0; }));
    EXPECT_EQ(TakeUnshown().frame, 1);
    feed.Presented(1);
    ReplayPosition position = LastTold();
    EXPECT_EQ(position.frame, 1);
    EXPECT_EQ(position.time, kFrame);
    EXPECT_EQ(position.frames, kFrames);
    EXPECT_EQ(position.length, kFrames * kFrame);
    EXPECT_FALSE(position.paused);

    feed.SetPaused(true);
    EXPECT_TRUE(LastTold().paused);
    feed.SetSpeed({2, 1});
    position = LastTold();
    EXPECT_EQ(position.speed, (ReplaySpeed{2, 1}));
    EXPECT_TRUE(position.paused);
    EXPECT_EQ(position.frame, 1);
}

// Four frames whose times lie far apart: the video's end (the time after its
// last frame) is the end of the range.
class FarApartVideo final : public RecordedVideo {
public:
    static constexpr std::int64_t kApart = std::numeric_limits<std::int64_t>::max() / 4;
    StreamFormat Format() const override { return {int(StreamKind::Mjpeg), 16, 16}; }
    std::int64_t FrameCount() const override { return 4; }
    std::int64_t FrameTime(std::int64_t frame) const override { return frame * kApart; }
    std::int64_t FrameAt(std::int64_t time) const override {
        return std::clamp<std::int64_t>(time / kApart, 0, 3);
    }
    FramePacketPtr ReadFrame(std::int64_t) override { return FramePacket::Create(4, kFrame); }
};

// A jump from a time near the end of the range past it stays at the last
// frame rather than wrapping round to the first.
TEST(ReplayFeed, AJumpPastTheRangeOfTimesStaysAtTheEnd) {
    const auto queue = std::make_shared<FrameQueue>(FrameQueue::Limits{
        8, std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max()});
    queue->Start(FarApartVideo().Format(), kGeneration);
    ReplayFeed feed(std::make_unique<FarApartVideo>(), queue, kGeneration);
    ASSERT_TRUE(feed.Start([] { return std::int64_t{0}; }));
    std::atomic<bool> cancel{false};
    const auto take = [&] {
        const FramePacketPtr packet = queue->Take(cancel, kGeneration);
        if (packet != nullptr && packet->Length() > 0)
            feed.Presented(packet->Tag());
        return packet != nullptr ? packet->Tag() : -2;
    };
    feed.SetPaused(true);
    feed.Seek(2);
    EXPECT_EQ(take(), 2);
    EXPECT_EQ(take(), -1) << "the empty packet behind it";
    feed.Jump(3 * FarApartVideo::kApart); // from frame 2's time, past the range
    EXPECT_EQ(take(), 3);
    EXPECT_EQ(take(), -1);
    queue->StopAndDrain();
}

} // namespace
} // namespace zelk
