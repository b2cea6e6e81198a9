#pragma once

// The replay of a recorded video: a thread of its own reads the frames and
// hands them to the frame queue, one at a time, when the video source asks
// for the next one, so that the renderer shows each at its time stamp and
// the recording plays at its own rate. Pause, seek, step and speed are
// commands to that thread.
//
// Pacing. The video source stamps each picture with the sum of the
// durations before it (its stream time), and the renderer shows a picture
// when its clock reaches that time, or at once when it is late, or when
// more packets wait behind it. So the feed:
// - hands a frame only when the source waits for one and nothing is queued:
//   a queued packet would make the renderer show the one before it early;
// - scales each frame's duration by the speed;
// - follows the renderer's clock (ReplayFeed::StreamClock): when the stream
//   time has fallen behind it by more than a moment (after a pause, or when
//   the pictures could not be decoded in time), the frame handed next is
//   shown at once and its duration covers the time lost, so that the next
//   one is due a frame's time later rather than all of them at once;
// - hands a frame that was asked for (a seek or a step) at once, with an
//   empty packet behind it, which makes the renderer show it without
//   waiting for its time; the empty packet gives no picture and the frame
//   stays.
// A duration longer than a packet can hold (over three minutes of pause) is
// handed as empty packets first. Nothing handed is ever dropped, so the feed
// knows the source's stream time exactly.
//
// Where the replay is, is the frame whose picture the renderer presented
// last (Presented): each packet is tagged with its frame number, which the
// source gives its picture, so that the readings and the position bar go
// with the picture on the screen, not with the frame handed a picture ahead.
//
// Threads and locks: the commands and Position come from any thread (the
// window thread); mutex_ guards the state below it and is never held while
// the thread reads a frame or calls into the queue or Moved. The destructor
// stops the thread and joins it, which waits for a frame being read.

#include "video/FrameQueue.h"
#include "video/RecordedVideo.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace zelk {

// A replay's speed as a fraction of the recording's own: ¼, ½, 1, 2 or 4.
struct ReplaySpeed {
    int numerator = 1;
    int denominator = 1;

    // A duration at the recording's rate shown at this speed.
    std::int64_t Scale(std::int64_t duration) const { return duration * denominator / numerator; }
    friend bool operator==(const ReplaySpeed&, const ReplaySpeed&) = default;
};

struct ReplayPosition {
    std::int64_t frame = 0;  // the frame shown last, or the first before any
    std::int64_t frames = 0; // in the whole video
    std::int64_t time = 0;   // when frame begins, 100 ns units from the start
    std::int64_t length = 0; // of the whole video, 100 ns units
    bool paused = false;     // paused, or stopped at the last frame
    ReplaySpeed speed;
};

class ReplayFeed {
public:
    // The renderer's clock now, in the stream time of its pictures (100 ns
    // units). Called on the feed's thread.
    using StreamClock = std::function<std::int64_t()>;
    // Where the replay is now: called on the feed's thread after each frame
    // it handed, on the renderer's after each frame presented, and on the
    // caller's after a pause, a play or a change of speed. Returns promptly.
    using Moved = std::function<void(const ReplayPosition&)>;

    // The queue must run for generation already; the feed hands it packets
    // of that generation only.
    ReplayFeed(std::unique_ptr<RecordedVideo> video, std::shared_ptr<FrameQueue> queue,
               std::uint64_t generation, Moved moved = {});
    ~ReplayFeed();
    ReplayFeed(const ReplayFeed&) = delete;
    ReplayFeed& operator=(const ReplayFeed&) = delete;

    // Starts the thread, which plays from the first frame timed against
    // clock. False when the thread cannot be started, or was started before.
    bool Start(StreamClock clock);
    // Tells the thread to end and returns at once.
    void RequestStop();

    // Pauses, or plays on; playing on from the last frame plays from the
    // first. A frame handed before a pause is still shown.
    void SetPaused(bool paused);
    // Shows frame at once (clamped to the video), paused or playing on from
    // there. A later seek replaces one not yet shown.
    void Seek(std::int64_t frame);
    // Seeks frames forward (backward when negative) from the frame shown, or
    // from the one a seek not yet shown asked for.
    void Step(std::int64_t frames);
    // Seeks to the frame that begins at or before the time of the frame
    // shown plus delta (100 ns units; backward when negative).
    void Jump(std::int64_t delta);
    void SetSpeed(ReplaySpeed speed);
    // The renderer presented the picture of the packet tagged frame (any
    // thread; a tag that is no frame of the video is ignored).
    void Presented(std::int64_t frame);

    ReplayPosition Position() const;
    StreamFormat Format() const { return video_->Format(); }
    // When frame begins, from the start of the video (100 ns units).
    std::int64_t FrameTime(std::int64_t frame) const { return video_->FrameTime(frame); }

private:
    void Run();
    // Changes the state under the lock, then wakes the thread.
    template <typename Change> void Command(Change change);
    std::int64_t Clamp(std::int64_t frame) const;
    ReplayPosition PositionLocked() const;
    void Tell(const ReplayPosition& position) const;
    // The frame a step or jump starts from: one asked for and not shown yet,
    // else the one shown; with mutex_ held.
    std::int64_t BaseLocked() const;
    // Hands frame's packet (null when it could not be read), which it takes;
    // false when the frame has to wait for the next demand, and then packet
    // stays.
    bool Hand(FramePacketPtr& packet, std::int64_t frame, bool urgent, ReplaySpeed speed);

    const std::unique_ptr<RecordedVideo> video_;
    const std::shared_ptr<FrameQueue> queue_;
    const std::uint64_t generation_;
    const Moved moved_;
    const std::int64_t frames_;
    StreamClock clock_; // set by Start before the thread exists

    // Set with every command: a wait for the source's demand gives up.
    std::atomic<bool> wake_{false};
    std::int64_t streamTime_ = 0; // the thread's: every duration handed so far

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool stop_ = false;                 // mutex_
    bool paused_ = false;               // mutex_
    std::optional<std::int64_t> seek_;  // mutex_: a frame asked for, not handed yet
    std::optional<std::int64_t> asked_; // mutex_: one asked for, handed, not shown yet
    std::int64_t shown_ = -1;           // mutex_: the frame presented last
    std::int64_t next_ = 0;             // mutex_: the frame to hand while playing
    // mutex_: Play came while the thread handed a frame, before it moved
    // next_ on; if that frame was the last, Play begins again from the start.
    bool playAsked_ = false;
    ReplaySpeed speed_; // mutex_

    std::thread thread_; // the owner's
};

} // namespace zelk
