#include "video/VideoReceiver.h"

#include "picture/StreamLimits.h"
#include "video/VideoSettings.h"

#include <algorithm>
#include <chrono>

namespace zelk {
namespace {

const char kConnectFailed[] = "Can not connect to the video port";

// Header fields arrive one byte per receive call, little-endian.
bool ReceiveInt32(LinkTransport& link, std::int32_t& value) {
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) {
        std::uint8_t byte = 0;
        if (link.Receive(&byte, 1) != 1)
            return false;
        bits |= std::uint32_t{byte} << (8 * i);
    }
    value = static_cast<std::int32_t>(bits);
    return true;
}

bool ReceiveExactly(LinkTransport& link, std::uint8_t* buffer, std::int32_t count) {
    while (count > 0) {
        const std::int32_t got = link.Receive(buffer, count);
        if (got < 1)
            return false;
        buffer += got;
        count -= got;
    }
    return true;
}

} // namespace

bool ReadStreamHeader(LinkTransport& link, StreamFormat& format) {
    return ReceiveInt32(link, format.kind) && ReceiveInt32(link, format.width) &&
           ReceiveInt32(link, format.height) && PictureFitsBuffers(format.width, format.height);
}

bool ReadStreamPacket(LinkTransport& link, const StreamFormat& format, StreamPacket& read) {
    read = StreamPacket{};
    std::int32_t length = 0;
    std::int32_t duration = 0;
    if (!ReceiveInt32(link, length) || !ReceiveInt32(link, duration))
        return false;
    if (length < 0)
        return true; // nothing to read: the packet is dropped, the stream goes on
    if (length > MaxPayloadBytes(format))
        return false; // no picture is that large; the stream is not to be trusted
    // Time never runs backwards in the picture's clock, and no picture is
    // shown for minutes: the sums of durations stay meaningful.
    FramePacketPtr packet = FramePacket::Create(length, std::clamp(duration, 0, kMaxFrameDuration));
    if (packet == nullptr || !ReceiveExactly(link, packet->Data(), length))
        return false;
    read.wholePicture = format.kind != static_cast<std::int32_t>(StreamKind::RawYuv422) ||
                        length == MaxPayloadBytes(format);
    read.packet = std::move(packet);
    return true;
}

VideoReceiver::VideoReceiver(FailureHandler onFailure, FrameQueue::Limits limits, EndHandler onEnd,
                             StreamStatistics* statistics)
    : onFailure_(std::move(onFailure)), onEnd_(std::move(onEnd)),
      queue_(std::make_shared<FrameQueue>(limits)), statistics_(statistics) {}

VideoReceiver::~VideoReceiver() {
    Stop();
    queue_->StopAndDrain();
}

bool VideoReceiver::Start(LinkTransport& link, const ConnectionId& connectionId, int videoMode,
                          std::uint64_t generation) {
    if (threadRunning_)
        return false;
    if (thread_.joinable())
        thread_.join();
    // Reopened here, before the thread exists: a Stop() from now on closes
    // the link for good, however early it comes in the connect.
    link.Reopen();
    link_ = &link;
    stopRequested_ = false;
    threadRunning_ = true;
    thread_ = std::thread(&VideoReceiver::ReceiveVideo, this, &link, connectionId,
                          static_cast<std::uint8_t>(videoMode & 0xFF), generation);
    return true;
}

void VideoReceiver::Stop() {
    stopRequested_ = true;
    receiving_ = false;
    if (LinkTransport* link = link_.load())
        link->Close();
    if (thread_.joinable())
        thread_.join();
}

VideoReceiver::Counts VideoReceiver::TakeCounts() {
    return {frames_.exchange(0), bytes_.exchange(0)};
}

void VideoReceiver::ReceiveVideo(LinkTransport* link, ConnectionId connectionId,
                                 std::uint8_t videoMode, std::uint64_t generation) {
    if (!link->Connect()) {
        if (onFailure_ && !stopRequested_)
            onFailure_(kConnectFailed, generation);
        link_ = nullptr;
        threadRunning_ = false;
        TellEnd(generation, false);
        return;
    }
    // A failed send shows up as a failed header read.
    link->Send(connectionId.data(), static_cast<std::int32_t>(connectionId.size()));
    link->Send(&videoMode, 1);

    StreamFormat format;
    const bool streamed = ReadStreamHeader(*link, format);
    if (streamed) {
        // Held before the queue runs: whoever sees it running and lets the
        // packets through is not overruled by this thread a moment later.
        hold_ = true;
        queue_->Start(format, generation);
        receiving_ = true;
        // Stop() may have cleared receiving_ just before the line above: its
        // own flag is the one that ends the loop.
        while (!stopRequested_ && ReceivePacket(*link, format)) {
        }
    }

    link->Close();
    queue_->StopAndDrain();
    receiving_ = false;
    videoPresent_ = false;
    link_ = nullptr; // the owner may destroy the link from now on
    threadRunning_ = false;
    TellEnd(generation, streamed);
}

void VideoReceiver::TellEnd(std::uint64_t generation, bool streamed) {
    // Last, so that the owner who hears of it may start the next receiver
    // at once; Stop and the destructor still join this thread.
    if (onEnd_ && !stopRequested_)
        onEnd_(generation, streamed);
}

bool VideoReceiver::ReceivePacket(LinkTransport& link, const StreamFormat& format) {
    StreamPacket read;
    if (!ReadStreamPacket(link, format, read))
        return false;
    if (read.packet == nullptr)
        return true;
    read.packet->SetArrivedAt(std::chrono::steady_clock::now());
    if (statistics_ != nullptr)
        statistics_->NotePacket(read.packet->Length());
    frames_ += 1;
    bytes_ += read.packet->Length();
    videoPresent_ = true;
    if (!hold_ && read.wholePicture)
        queue_->Append(read.packet);
    return true;
}

bool RateMeter::Measure(VideoReceiver& receiver, std::atomic<std::int32_t>& picturesShown,
                        std::uint32_t nowMs, double& framesPerSecond, double& megabytesPerSecond) {
    if (!receiver.VideoPresent())
        return false;
    if (!started_) {
        started_ = true;
        timeBase_ = nowMs;
    }
    if (nowMs == timeBase_)
        return false;
    const std::uint32_t elapsed = nowMs - timeBase_;
    const VideoReceiver::Counts counts = receiver.TakeCounts();
    timeBase_ = nowMs;
    framesPerSecond = picturesShown.exchange(0) * 1000.0 / elapsed;
    megabytesPerSecond = static_cast<double>(counts.bytes) * 1000.0 / elapsed / 1024 / 1024;
    return true;
}

bool MeasureRates(VideoReceiver& receiver, std::atomic<std::int32_t>& picturesShown,
                  double& framesPerSecond, double& megabytesPerSecond) {
    static RateMeter meter;
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    return meter.Measure(receiver, picturesShown, static_cast<std::uint32_t>(now.count()),
                         framesPerSecond, megabytesPerSecond);
}

} // namespace zelk
