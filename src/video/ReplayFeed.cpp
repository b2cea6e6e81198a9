#include "video/ReplayFeed.h"

#include <algorithm>
#include <limits>
#include <system_error>

namespace zelk {
namespace {

// The longest duration one packet holds.
constexpr std::int64_t kLongestDuration = std::numeric_limits<std::int32_t>::max();
// How far the stream may fall behind the renderer's clock before the next
// frame takes up the time lost: less, and the frames behind are shown as
// fast as they come until the stream has caught up, a burst too short to see.
constexpr std::int64_t kLateness = 1'000'000; // 100 ms

} // namespace

ReplayFeed::ReplayFeed(std::unique_ptr<RecordedVideo> video, std::shared_ptr<FrameQueue> queue,
                       std::uint64_t generation, Moved moved)
    : video_(std::move(video)), queue_(std::move(queue)), generation_(generation),
      moved_(std::move(moved)), frames_(video_->FrameCount()) {}

ReplayFeed::~ReplayFeed() {
    RequestStop();
    if (thread_.joinable())
        thread_.join();
}

bool ReplayFeed::Start(StreamClock clock) {
    if (thread_.joinable())
        return false;
    clock_ = std::move(clock);
    try {
        thread_ = std::thread(&ReplayFeed::Run, this);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

template <typename Change> void ReplayFeed::Command(Change change) {
    {
        std::lock_guard lock(mutex_);
        change();
        wake_ = true;
    }
    changed_.notify_all();
    queue_->Interrupt(); // a wait for the source's demand looks again
}

void ReplayFeed::RequestStop() {
    Command([this] { stop_ = true; });
}

void ReplayFeed::SetPaused(bool paused) {
    ReplayPosition position;
    Command([this, paused, &position] {
        paused_ = paused;
        playAsked_ = !paused;
        if (!paused && next_ >= frames_ && !seek_)
            next_ = 0; // played to the end: again from the start
        position = PositionLocked();
    });
    Tell(position);
}

void ReplayFeed::Seek(std::int64_t frame) {
    Command([this, frame] { seek_ = Clamp(frame); });
}

void ReplayFeed::Step(std::int64_t frames) {
    Command([this, frames] { seek_ = Clamp(BaseLocked() + frames); });
}

void ReplayFeed::Jump(std::int64_t delta) {
    Command([this, delta] {
        // Saturated: a video's times may lie near the ends of the range.
        std::int64_t time = 0;
        if (__builtin_add_overflow(video_->FrameTime(BaseLocked()), delta, &time))
            time = delta > 0 ? std::numeric_limits<std::int64_t>::max()
                             : std::numeric_limits<std::int64_t>::min();
        seek_ = Clamp(video_->FrameAt(time));
    });
}

void ReplayFeed::SetSpeed(ReplaySpeed speed) {
    if (speed.numerator < 1 || speed.denominator < 1)
        return;
    // The frame already handed keeps its duration; the next one takes the speed.
    ReplayPosition position;
    {
        std::lock_guard lock(mutex_);
        speed_ = speed;
        position = PositionLocked();
    }
    Tell(position);
}

void ReplayFeed::Tell(const ReplayPosition& position) const {
    if (moved_)
        moved_(position);
}

std::int64_t ReplayFeed::Clamp(std::int64_t frame) const {
    return std::clamp<std::int64_t>(frame, 0, frames_ - 1);
}

void ReplayFeed::Presented(std::int64_t frame) {
    if (frame < 0 || frame >= frames_)
        return;
    ReplayPosition position;
    {
        std::lock_guard lock(mutex_);
        if (asked_ == frame)
            asked_.reset();
        if (shown_ == frame)
            return; // the same picture again (an empty packet moved the time on)
        shown_ = frame;
        position = PositionLocked();
    }
    Tell(position);
}

std::int64_t ReplayFeed::BaseLocked() const {
    if (seek_)
        return *seek_;
    if (asked_)
        return *asked_;
    return std::max<std::int64_t>(shown_, 0);
}

ReplayPosition ReplayFeed::Position() const {
    std::lock_guard lock(mutex_);
    return PositionLocked();
}

ReplayPosition ReplayFeed::PositionLocked() const {
    ReplayPosition position;
    position.frame = std::max<std::int64_t>(shown_, 0);
    position.frames = frames_;
    position.time = video_->FrameTime(position.frame);
    position.length = video_->FrameTime(frames_);
    position.paused = paused_;
    position.speed = speed_;
    return position;
}

void ReplayFeed::Run() {
    FramePacketPtr held; // read ahead, not handed yet
    std::int64_t heldFrame = -1;
    for (;;) {
        std::int64_t frame = 0;
        bool urgent = false;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return stop_ || seek_ || (!paused_ && next_ < frames_); });
            if (stop_)
                return;
            wake_ = false; // a command from here on wakes the waits below
            playAsked_ = false;
            urgent = seek_.has_value();
            frame = urgent ? *seek_ : next_;
        }
        if (frame != heldFrame) {
            held = video_->ReadFrame(frame);
            heldFrame = frame;
        }
        if (!queue_->WaitForDemand(wake_, generation_, urgent)) {
            if (wake_)
                continue; // a command came: it may ask for another frame
            // The stream ended: the source was released. Nothing is handed
            // any more; the owner stops this thread.
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return stop_; });
            return;
        }
        ReplaySpeed speed;
        {
            // The speed of the moment the frame goes.
            std::lock_guard lock(mutex_);
            speed = speed_;
        }
        const bool readable = held != nullptr;
        if (!Hand(held, frame, urgent, speed))
            continue;
        held.reset();
        heldFrame = -1;
        ReplayPosition position;
        {
            std::lock_guard lock(mutex_);
            if (urgent && seek_ == frame)
                seek_.reset();
            // One that could not be read leaves the picture before it, and
            // a step goes on from there.
            asked_.reset();
            if (urgent && readable)
                asked_ = frame;
            if (!seek_)
                next_ = frame + 1;
            if (next_ >= frames_ && !seek_) {
                // Played to the end; but a Play given while this last frame
                // went found next_ not yet moved on, and begins again here.
                if (playAsked_ && !paused_)
                    next_ = 0;
                else
                    paused_ = true;
            }
            position = PositionLocked();
        }
        Tell(position);
    }
}

bool ReplayFeed::Hand(FramePacketPtr& packet, std::int64_t frame, bool urgent, ReplaySpeed speed) {
    const std::int64_t duration = packet ? speed.Scale(packet->Duration()) : 0;
    // Shown at once when the stream is late, or when it was asked for; the
    // next frame is then due a frame's time after now.
    const std::int64_t clock = clock_ ? clock_() : 0;
    std::int64_t handed = duration;
    if (urgent)
        handed = std::max<std::int64_t>(0, clock + duration - streamTime_);
    else if (clock - streamTime_ > kLateness)
        handed = clock + duration - streamTime_;
    if (handed > kLongestDuration) {
        // More than a packet holds: the stream's time moves on by an empty
        // packet first, and the frame waits for the next demand.
        if (FramePacketPtr empty =
                FramePacket::Create(0, static_cast<std::int32_t>(kLongestDuration))) {
            queue_->Append(std::move(empty));
            streamTime_ += kLongestDuration;
        }
        return false;
    }
    if (packet == nullptr)
        return true; // nothing to show: the picture before it stays
    FramePacketPtr timed =
        FramePacket::Retimed(std::move(packet), static_cast<std::int32_t>(handed), frame);
    if (timed == nullptr)
        return true;
    queue_->Append(std::move(timed));
    streamTime_ += handed;
    if (urgent) {
        // Waiting behind the frame, it makes the renderer show the frame now.
        if (FramePacketPtr empty = FramePacket::Create(0, 0))
            queue_->Append(std::move(empty));
    }
    return true;
}

} // namespace zelk
