/*
 * Compresses one planar picture at a time to JPEG, reusing one codec context, frame and packet.
 * The constructor does the whole setup, and a failure there shows only as a null context, which
 * makes each Encode return an empty vector. The caller's planes are lent to the frame, not copied
 * into it.
 */
#include "VideoMjpegEncoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace zelk::sim {

VideoMjpegEncoder::VideoMjpegEncoder(int width, int height, Chroma chroma, int quality)
    : quality_(quality) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    if (codec == nullptr)
        return;
    context_ = avcodec_alloc_context3(codec);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (context_ == nullptr || frame_ == nullptr || packet_ == nullptr) {
        // Freeing also nulls context_, the mark of failure that Encode tests. The destructor frees
        // the frame and packet.
        avcodec_free_context(&context_);
        return;
    }
    context_->width = width;
    context_->height = height;
    // The J formats are the full-range ones, matching the pictures Encode is given.
    context_->pix_fmt = chroma == Chroma::Yuv422 ? AV_PIX_FMT_YUVJ422P : AV_PIX_FMT_YUVJ420P;
    context_->time_base = AVRational{1, 25};
    // Selects a fixed quantiser instead of a target bit rate. FFmpeg expects it in lambda units,
    // hence the FF_QP2LAMBDA factor here and on the frame.
    context_->flags |= AV_CODEC_FLAG_QSCALE;
    context_->global_quality = FF_QP2LAMBDA * quality;
    if (avcodec_open2(context_, codec, nullptr) < 0)
        avcodec_free_context(&context_);
    frame_->width = width;
    frame_->height = height;
    frame_->format = context_ != nullptr ? context_->pix_fmt : AV_PIX_FMT_NONE;
}

VideoMjpegEncoder::~VideoMjpegEncoder() {
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    avcodec_free_context(&context_);
}

std::vector<std::uint8_t> VideoMjpegEncoder::Encode(const std::uint8_t* y, const std::uint8_t* cb,
                                                    const std::uint8_t* cr, int yPitch,
                                                    int chromaPitch) {
    if (context_ == nullptr)
        return {};
    // The encoder only reads the planes during the call.
    frame_->data[0] = const_cast<std::uint8_t*>(y);
    frame_->data[1] = const_cast<std::uint8_t*>(cb);
    frame_->data[2] = const_cast<std::uint8_t*>(cr);
    frame_->linesize[0] = yPitch;
    frame_->linesize[1] = chromaPitch;
    frame_->linesize[2] = chromaPitch;
    frame_->quality = FF_QP2LAMBDA * quality_;
    std::vector<std::uint8_t> jpeg;
    // Each JPEG stands alone, so one frame sent gives one packet to receive, with no delay to
    // drain.
    if (avcodec_send_frame(context_, frame_) >= 0 &&
        avcodec_receive_packet(context_, packet_) >= 0) {
        jpeg.assign(packet_->data, packet_->data + packet_->size);
        av_packet_unref(packet_);
    }
    return jpeg;
}

} // namespace zelk::sim
