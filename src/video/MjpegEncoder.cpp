/*
 * Wraps one libavcodec context and one reusable frame that describes the picture's layout. Open
 * sets both up, and each Encode points the frame at the caller's planes, sends it and takes back
 * one packet. Odd widths pass through two extra chroma buffers, whose being empty or not tells
 * Widened whether copying is needed.
 */
#include "video/MjpegEncoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <algorithm>

namespace zelk {

void PacketDeleter::operator()(AVPacket* packet) const {
    av_packet_free(&packet);
}

MjpegEncoder::~MjpegEncoder() {
    Close();
}

void MjpegEncoder::Close() {
    // Both free calls accept null and reset the pointer, so this also serves a half-built encoder
    // and may run twice. Clearing the buffers matters as well: left filled, they would make a
    // later even width look odd.
    avcodec_free_context(&context_);
    av_frame_free(&frame_);
    widenedCb_.clear();
    widenedCr_.clear();
}

bool MjpegEncoder::Open(int width, int height, int framesPerSecond) {
    MjpegSettings settings;
    settings.framesPerSecond = framesPerSecond;
    return Open(width, height, settings);
}

bool MjpegEncoder::Open(int width, int height, const MjpegSettings& settings) {
    Close();
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    if (codec == nullptr || width <= 0 || height <= 0 || settings.framesPerSecond <= 0 ||
        settings.quantiser < 0)
        return false;
    context_ = avcodec_alloc_context3(codec);
    frame_ = av_frame_alloc();
    if (context_ == nullptr || frame_ == nullptr) {
        Close();
        return false;
    }
    context_->width = width;
    context_->height = height;
    context_->pix_fmt = AV_PIX_FMT_YUVJ422P;
    context_->color_range = AVCOL_RANGE_JPEG;
    context_->time_base = {1, settings.framesPerSecond};
    // The encoder expects quality in lambda units, hence the factor: FF_QP2LAMBDA is 118, so
    // quantiser 2 becomes 236. These fields must be set before avcodec_open2 reads them.
    if (settings.quantiser > 0) {
        context_->flags |= AV_CODEC_FLAG_QSCALE;
        context_->global_quality = FF_QP2LAMBDA * settings.quantiser;
    } else {
        context_->qmax = 8;
    }
    if (settings.bitExact)
        context_->flags |= AV_CODEC_FLAG_BITEXACT;
    if (avcodec_open2(context_, codec, nullptr) < 0) {
        Close();
        return false;
    }
    frame_->width = width;
    frame_->height = height;
    frame_->format = AV_PIX_FMT_YUVJ422P;
    // Rounded up: a width of 5 needs 3 chroma samples a line, a width of 4 needs 2.
    const int chromaWidth = (width + 1) / 2;
    frame_->linesize[0] = width;
    frame_->linesize[1] = chromaWidth;
    frame_->linesize[2] = chromaWidth;
    // A fixed quantiser is taken from each picture.
    frame_->quality = context_->global_quality;
    if (width % 2 != 0) {
        widenedCb_.resize(static_cast<std::size_t>(chromaWidth) * height);
        widenedCr_.resize(widenedCb_.size());
    }
    return true;
}

// Copies line by line, repeating the last sample. At width 5 the caller gives 2 samples a line and
// 3 are wanted, so a, b becomes a, b, b.
const std::uint8_t* MjpegEncoder::Widened(const std::uint8_t* chroma,
                                          std::vector<std::uint8_t>& widened) const {
    if (widened.empty())
        return chroma; // an even width: the planes serve as they are
    const std::size_t given = static_cast<std::size_t>(context_->width / 2);
    const std::size_t wanted = given + 1;
    for (std::size_t line = 0; line < static_cast<std::size_t>(context_->height); ++line) {
        const std::uint8_t* from = chroma + line * given;
        std::uint8_t* to = widened.data() + line * wanted;
        std::copy(from, from + given, to);
        // A picture one pixel wide has no chroma at all: grey.
        to[given] = given > 0 ? from[given - 1] : 128;
    }
    return widened.data();
}

EncodedPicture MjpegEncoder::Encode(const std::uint8_t* y, const std::uint8_t* cb,
                                    const std::uint8_t* cr) {
    if (context_ == nullptr)
        return nullptr;
    // The encoder only reads the planes.
    frame_->data[0] = const_cast<std::uint8_t*>(y);
    frame_->data[1] = const_cast<std::uint8_t*>(Widened(cb, widenedCb_));
    frame_->data[2] = const_cast<std::uint8_t*>(Widened(cr, widenedCr_));
    // Owned from the start, so the early returns below free it. The frame holds no buffer
    // references, so libavcodec copies the planes when it is sent, and the caller may reuse them
    // after the call.
    EncodedPicture packet(av_packet_alloc());
    if (packet == nullptr || avcodec_send_frame(context_, frame_) < 0)
        return nullptr;
    // Motion JPEG has no delay: each picture comes out at once.
    if (avcodec_receive_packet(context_, packet.get()) < 0 || packet->size <= 0)
        return nullptr;
    return packet;
}

} // namespace zelk
