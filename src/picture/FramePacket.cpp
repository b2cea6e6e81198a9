/*
 * Allocates packet payloads as reference-counted FFmpeg buffers, and rewraps an existing payload
 * in a new packet with another duration and tag.
 */
#include "picture/FramePacket.h"

#include <cstring>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace zelk {

std::shared_ptr<FramePacket> FramePacket::Create(std::int32_t length, std::int32_t duration) {
    if (length < 0)
        return nullptr;
    AVBufferRef* payload =
        av_buffer_alloc(static_cast<std::size_t>(length) + AV_INPUT_BUFFER_PADDING_SIZE);
    if (payload == nullptr)
        return nullptr;
    // av_buffer_alloc leaves the memory uninitialised, and FFmpeg's readers may run past the data
    // into this padding.
    std::memset(payload->data + length, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    return std::shared_ptr<FramePacket>(new FramePacket(payload, length, duration));
}

std::shared_ptr<FramePacket> FramePacket::Retimed(std::shared_ptr<FramePacket>&& packet,
                                                  std::int32_t duration, std::int64_t tag) {
    // Empties the caller's pointer on the failure paths too.
    const std::shared_ptr<FramePacket> taken = std::move(packet);
    if (taken == nullptr)
        return nullptr;
    // After release() the old packet holds no payload, so destroying it drops no reference.
    AVBufferRef* payload =
        taken.use_count() == 1 ? taken->payload_.release() : av_buffer_ref(taken->payload_.get());
    if (payload == nullptr)
        return nullptr;
    return std::shared_ptr<FramePacket>(new FramePacket(payload, taken->length_, duration, tag));
}

} // namespace zelk
