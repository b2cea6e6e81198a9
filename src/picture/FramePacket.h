#pragma once

// A received video packet and the stream header that says what the packets
// of its stream hold: what the receiver reads, the queue carries, the
// decoder decodes and a replay reads back from a recording.

extern "C" {
#include <libavutil/buffer.h>
}

#include <chrono>
#include <cstdint>
#include <memory>

namespace zelk {

enum class StreamKind : std::int32_t { RawYuv422 = 0, Mjpeg = 1 };

// The stream header: what every packet of the stream holds.
struct StreamFormat {
    std::int32_t kind = 0; // a StreamKind, or any other value the server sent
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// One received packet. The payload is an FFmpeg buffer with zeroed padding
// after it, so the decoder reads it in place.
class FramePacket {
public:
    // Null when the memory cannot be had. length must not be negative.
    static std::shared_ptr<FramePacket> Create(std::int32_t length, std::int32_t duration);

    std::uint8_t* Data() const { return payload_->data; }
    std::int32_t Length() const { return length_; }
    // Display duration in 100 ns units.
    std::int32_t Duration() const { return duration_; }
    // The number of the recorded frame a replay handed in it; -1 otherwise.
    std::int64_t Tag() const { return tag_; }
    AVBufferRef* Buffer() const { return payload_.get(); }
    // When its last byte came off the link, on the monotonic clock; the
    // clock's epoch for a packet that came from no link (a replay's).
    std::chrono::steady_clock::time_point ArrivedAt() const { return arrivedAt_; }
    // The receiver's, before it hands the packet to another thread.
    void SetArrivedAt(std::chrono::steady_clock::time_point at) { arrivedAt_ = at; }
    // The same payload, not copied, shown for another duration: a replay
    // hands a recorded frame on at the speed chosen. The payload moves over
    // when no one else holds packet, so that it never has two references
    // that two threads drop (libavutil's count of them is one that
    // ThreadSanitizer cannot see); otherwise it is shared. Null when packet
    // is, or the memory cannot be had. The new packet carries tag.
    // packet is empty afterwards.
    static std::shared_ptr<FramePacket> Retimed(std::shared_ptr<FramePacket>&& packet,
                                                std::int32_t duration, std::int64_t tag = -1);

private:
    struct Unref {
        void operator()(AVBufferRef* buffer) const { av_buffer_unref(&buffer); }
    };
    FramePacket(AVBufferRef* payload, std::int32_t length, std::int32_t duration,
                std::int64_t tag = -1)
        : payload_(payload), length_(length), duration_(duration), tag_(tag) {}

    std::unique_ptr<AVBufferRef, Unref> payload_;
    std::int32_t length_;
    std::int32_t duration_;
    std::int64_t tag_;
    std::chrono::steady_clock::time_point arrivedAt_{};
};

using FramePacketPtr = std::shared_ptr<FramePacket>;

} // namespace zelk
