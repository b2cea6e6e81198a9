#include "recording/FrameMaker.h"

#include "picture/StreamLimits.h"
#include "recording/Caption.h"

#include <QString>

#include <algorithm>
#include <cstring>

#include <memory>

extern "C" {
#include <libavcodec/packet.h>
}

namespace zelk {
namespace {

// Lets go of the received packet a frame's buffer kept alive.
void ReleaseReceived(void* received, std::uint8_t* /*data*/) {
    delete static_cast<FramePacketPtr*>(received);
}

// A packet that references the received payload: the muxer writes it from
// the receiver's own buffer, without a copy. Its buffer is one of its own
// that holds the received packet: libavutil's count of references, which
// ThreadSanitizer cannot see, is never shared with the video source's
// thread; the received packet's own count orders its release.
EncodedPicture ReferenceTo(const FramePacketPtr& received) {
    if (received->Length() <= 0)
        return nullptr;
    EncodedPicture frame(av_packet_alloc());
    if (frame == nullptr)
        return nullptr;
    auto holder = std::make_unique<FramePacketPtr>(received);
    frame->buf = av_buffer_create(received->Data(), received->Length(), &ReleaseReceived,
                                  holder.get(), AV_BUFFER_FLAG_READONLY);
    if (frame->buf == nullptr)
        return nullptr;
    static_cast<void>(holder.release()); // the buffer owns it now
    frame->data = received->Data();
    frame->size = received->Length();
    return frame;
}

} // namespace

bool RecordsAsReceived(RecordedPictures choice, std::int32_t streamKind) {
    return choice == RecordedPictures::AsReceived &&
           streamKind == static_cast<std::int32_t>(StreamKind::Mjpeg);
}

FrameMaker::FrameMaker(VideoSourcePin& pin, RecordedPictures choice)
    : pin_(&pin), choice_(choice), asReceived_(RecordsAsReceived(choice, pin.Kind())) {}

void FrameMaker::Follow(VideoSourcePin& pin) {
    pin_ = &pin;
    asReceived_ = RecordsAsReceived(choice_, pin.Kind());
}

bool FrameMaker::Open(VideoFormat size) {
    size_ = size;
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
        const FramePacketPtr received = pin_->ReceivedPacket(&size);
        if (received == nullptr)
            return nullptr;
        latest_ = size;
        return SameSize(size) ? ReferenceTo(received) : nullptr;
    }
    const PictureCopy copy = pin_->CopyPicture(y_.data(), cb_.data(), cr_.data(), withCaption);
    if (!copy.copied)
        return nullptr;
    latest_ = {copy.width, copy.height};
    return SameSize(latest_) ? encoder_.Encode(y_.data(), cb_.data(), cr_.data()) : nullptr;
}

EncodedPicture FrameMaker::TakeLost() {
    constexpr std::uint8_t kBlack = 0;
    constexpr std::uint8_t kNoColour = 128;
    const std::size_t width = static_cast<std::size_t>(size_.width);
    const std::size_t height = static_cast<std::size_t>(size_.height);
    const PictureCopy copy = pin_->CopyPicture(y_.data(), cb_.data(), cr_.data(), false);
    if (!copy.copied || !SameSize({copy.width, copy.height})) {
        std::fill_n(y_.begin(), width * height, kBlack);
        std::fill_n(cb_.begin(), width / 2 * height, kNoColour);
        std::fill_n(cr_.begin(), width / 2 * height, kNoColour);
    }
    // The caption's strip, its bottom line on the picture's.
    const std::size_t lines = std::min<std::size_t>(kCaptionLines, height);
    const std::size_t top = height - lines;
    const std::vector<std::uint8_t> mask =
        RenderCaptionMask(QStringLiteral("NO VIDEO"), size_.width);
    if (mask.size() == width * kCaptionLines)
        std::memcpy(y_.data() + top * width, mask.data() + (kCaptionLines - lines) * width,
                    lines * width);
    else
        std::fill_n(y_.begin() + static_cast<std::ptrdiff_t>(top * width), lines * width, kBlack);
    std::fill_n(cb_.begin() + static_cast<std::ptrdiff_t>(top * width / 2), lines * width / 2,
                kNoColour);
    std::fill_n(cr_.begin() + static_cast<std::ptrdiff_t>(top * width / 2), lines * width / 2,
                kNoColour);
    return encoder_.Encode(y_.data(), cb_.data(), cr_.data());
}

bool FrameMaker::SameSize(VideoFormat size) const {
    return size.width == size_.width && size.height == size_.height;
}

} // namespace zelk
