#pragma once

// The pictures of a recorded video, read by frame number: what a replay
// needs of a recording. The replay's file reader provides it.
//
// Threads: ReadFrame belongs to the one thread that replays the video. The
// const functions read only what was fixed when the recording was opened,
// and answer any thread.

#include "picture/FramePacket.h"

#include <cstdint>

namespace zelk {

class RecordedVideo {
public:
    virtual ~RecordedVideo() = default;

    // What every frame holds: Motion JPEG pictures of one size.
    virtual StreamFormat Format() const = 0;
    // The whole frames; at least one.
    virtual std::int64_t FrameCount() const = 0;
    // When frame begins, from the start of the video, in 100 ns units;
    // FrameTime(FrameCount()) is the length of the whole video.
    virtual std::int64_t FrameTime(std::int64_t frame) const = 0;
    // The last frame that begins at or before time; the first before it.
    virtual std::int64_t FrameAt(std::int64_t time) const = 0;

    // Reads frame number frame (0 to FrameCount() - 1), with its duration at
    // the recording's own rate. Null when it cannot be read.
    virtual FramePacketPtr ReadFrame(std::int64_t frame) = 0;
};

} // namespace zelk
