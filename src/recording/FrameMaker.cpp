/*
 * Turns the pin's current picture into a packet for the muxer in one of two ways, chosen once at
 * construction. As received, Take wraps the camera's payload by reference, and neither the planes
 * nor the encoder are used. Otherwise Open must succeed first, because it sizes the planes that
 * Take has the pin fill and then hands to the encoder.
 */
#include "recording/FrameMaker.h"

#include "video/VideoSourcePin.h"

extern "C" {
#include <libavcodec/packet.h>
}

namespace zelk {
namespace {

// A packet that references the received payload: the muxer writes it from
// the receiver's own buffer, without a copy.
EncodedPicture ReferenceTo(const FramePacket& received) {
    if (received.Length() <= 0)
        return nullptr;
    EncodedPicture frame(av_packet_alloc());
    if (frame == nullptr)
        return nullptr;
    // The packet's own reference keeps the payload alive after Take has let go of the received
    // packet.
    frame->buf = av_buffer_ref(received.Buffer());
    if (frame->buf == nullptr)
        return nullptr;
    frame->data = received.Data();
    frame->size = received.Length();
    return frame;
}

} // namespace

bool RecordsAsReceived(RecordedPictures choice, std::int32_t streamKind) {
    return choice == RecordedPictures::AsReceived &&
           streamKind == static_cast<std::int32_t>(StreamKind::Mjpeg);
}

FrameMaker::FrameMaker(VideoSourcePin& pin, RecordedPictures choice)
    : pin_(pin), asReceived_(RecordsAsReceived(choice, pin.Kind())) {}

bool FrameMaker::Open() {
    if (asReceived_)
        return true;
    const VideoFormat format = pin_.Format();
    const auto lumaSize = static_cast<std::size_t>(format.width) * format.height;
    // Chroma is halved across but not down: 640x480 needs 307200 luma bytes and 153600 for each
    // chroma plane.
    const auto chromaSize = static_cast<std::size_t>(format.width / 2) * format.height;
    y_.resize(lumaSize);
    cb_.resize(chromaSize);
    cr_.resize(chromaSize);
    return encoder_.Open(format.width, format.height);
}

EncodedPicture FrameMaker::Take(bool withCaption) {
    if (asReceived_) {
        const FramePacketPtr received = pin_.ReceivedPacket();
        // Null before a packet has arrived; an empty payload gives null too.
        return received != nullptr ? ReferenceTo(*received) : nullptr;
    }
    pin_.CopyPicture(y_.data(), cb_.data(), cr_.data(), withCaption);
    return encoder_.Encode(y_.data(), cb_.data(), cr_.data());
}

} // namespace zelk
