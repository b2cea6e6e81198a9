#pragma once

// The video receiver: a thread, started anew for every start of the video,
// that connects the video link, asks for the camera mode, reads the stream
// header and then queues one packet after another until the link ends.
//
// Threads: the receiver thread writes the flags and counters; the GUI thread
// starts and stops it, reads the flags, sets hold and takes the counters; the
// streaming thread consumes the queue. Flags and counters are atomics; the
// queue guards itself. The thread's owner is this object: Stop() and the
// destructor join it.

#include "link/Connection.h"
#include "link/LinkTransport.h"
#include "video/FrameQueue.h"
#include "video/StreamStatistics.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace zelk {

// The stream's own framing, apart from the thread that runs it: a header of
// three little-endian 32-bit values (kind, width, height), then packets of a
// 32-bit length, a 32-bit duration and the payload.

// Reads the header; false when the link ends first or the picture size is
// one the video source cannot hold.
bool ReadStreamHeader(LinkTransport& link, StreamFormat& format);

// One packet as read: none for a packet the server marked as dropped (a
// negative length); wholePicture is false for a part of an uncompressed
// picture, which is counted but never shown.
struct StreamPacket {
    FramePacketPtr packet;
    bool wholePicture = false;
};

// Reads the next packet of a stream of this (usable) format; false when the
// stream has to end: the link ended, or the length is larger than any picture
// of the format.
bool ReadStreamPacket(LinkTransport& link, const StreamFormat& format, StreamPacket& read);

class VideoReceiver {
public:
    // Called on the receiver thread with a message for the operator and the
    // number of the start that failed; the owner shows it on the GUI thread.
    using FailureHandler =
        std::function<void(const std::string& message, std::uint64_t generation)>;
    // Called on the receiver thread as its last step when the thread ends by
    // itself rather than by Stop: the link failed, closed, or was refused.
    // streamed tells whether the stream header had come, so that the link
    // had been up.
    using EndHandler = std::function<void(std::uint64_t generation, bool streamed)>;

    // Every packet read is noted in statistics, when given, which must
    // outlive the receiver.
    explicit VideoReceiver(FailureHandler onFailure = {},
                           FrameQueue::Limits limits = FrameQueue::Limits{}, EndHandler onEnd = {},
                           StreamStatistics* statistics = nullptr);
    ~VideoReceiver();
    VideoReceiver(const VideoReceiver&) = delete;
    VideoReceiver& operator=(const VideoReceiver&) = delete;

    // Reopens link and starts the receiver thread on it; the link must
    // outlive the thread. The server is asked for the camera mode in the low
    // byte of videoMode; the queue runs for generation, the number of this
    // start. False, and nothing done, while a receiver thread is still
    // running.
    bool Start(LinkTransport& link, const ConnectionId& connectionId, int videoMode,
               std::uint64_t generation);
    // Clears receiving, closes the link so that a blocked read fails, and
    // waits for the thread to end. It wins whenever it comes: the closed
    // link refuses a connect that has not begun yet.
    void Stop();

    bool IsThreadRunning() const { return threadRunning_.load(); }
    bool IsReceiving() const { return receiving_.load(); }
    bool IsHolding() const { return hold_.load(); }
    // While holding, packets are counted but not queued.
    void SetHold(bool hold) { hold_ = hold; }
    bool VideoPresent() const { return videoPresent_.load(); }
    FrameQueue& Queue() { return *queue_; }
    // For a consumer that may outlive this receiver.
    std::shared_ptr<FrameQueue> SharedQueue() const { return queue_; }

    struct Counts {
        std::int32_t frames = 0;
        std::int64_t bytes = 0;
    };
    // The packets and payload bytes received since the last take, zeroed.
    Counts TakeCounts();

private:
    void ReceiveVideo(LinkTransport* link, ConnectionId connectionId, std::uint8_t videoMode,
                      std::uint64_t generation);
    void TellEnd(std::uint64_t generation, bool streamed);
    // Reads one packet; false when the stream has to end.
    bool ReceivePacket(LinkTransport& link, const StreamFormat& format);

    const FailureHandler onFailure_;
    const EndHandler onEnd_;
    const std::shared_ptr<FrameQueue> queue_;
    StreamStatistics* const statistics_;
    std::atomic<bool> receiving_{false};
    std::atomic<bool> hold_{false};
    std::atomic<bool> videoPresent_{false};
    std::atomic<std::int32_t> frames_{0};
    std::atomic<std::int64_t> bytes_{0};
    std::atomic<bool> threadRunning_{false};
    std::atomic<bool> stopRequested_{false};
    std::atomic<LinkTransport*> link_{nullptr}; // while the thread may use it
    std::thread thread_;                        // GUI thread only
};

// Picture and data rate since the previous measurement, against a
// millisecond tick: the pictures shown (counted by the caller, taken and
// zeroed here), not the packets received, of which some may show nothing.
// One meter serves the whole program (see MeasureRates).
class RateMeter {
public:
    // False, touching nothing, without video present; false as well on the
    // first call and when no millisecond has passed since the last one.
    bool Measure(VideoReceiver& receiver, std::atomic<std::int32_t>& picturesShown,
                 std::uint32_t nowMs, double& framesPerSecond, double& megabytesPerSecond);

private:
    bool started_ = false;
    std::uint32_t timeBase_ = 0;
};

// The camera panel's rates, on the program's single time base. GUI thread only.
bool MeasureRates(VideoReceiver& receiver, std::atomic<std::int32_t>& picturesShown,
                  double& framesPerSecond, double& megabytesPerSecond);

} // namespace zelk
