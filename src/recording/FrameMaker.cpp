#include "recording/FrameMaker.h"

#include "video/StreamLimits.h"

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

bool FrameMaker::Open(VideoFormat size) {
    size_ = size;
    if (asReceived_)
        return true;
    // Room for any picture the pin makes: the copy comes before its size is known.
    y_.resize(kLumaBufferBytes);
    cb_.resize(kChromaBufferBytes);
    cr_.resize(kChromaBufferBytes);
    return encoder_.Open(size.width, size.height);
}

EncodedPicture FrameMaker::Take(bool withCaption) {
    latest_ = {};
    if (asReceived_) {
        VideoFormat size;
        const FramePacketPtr received = pin_.ReceivedPacket(&size);
        if (received == nullptr)
            return nullptr;
        latest_ = size;
        return SameSize(size) ? ReferenceTo(*received) : nullptr;
    }
    const PictureCopy copy = pin_.CopyPicture(y_.data(), cb_.data(), cr_.data(), withCaption);
    if (!copy.copied)
        return nullptr;
    latest_ = {copy.width, copy.height};
    return SameSize(latest_) ? encoder_.Encode(y_.data(), cb_.data(), cr_.data()) : nullptr;
}

bool FrameMaker::SameSize(VideoFormat size) const {
    return size.width == size_.width && size.height == size_.height;
}

} // namespace zelk
