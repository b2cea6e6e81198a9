#include "video/MjpegDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace zelk {
namespace {

// The largest alignment, in pixels, to which FFmpeg rounds up a picture
// buffer's lines (its widest SIMD registers).
constexpr std::int64_t kLineAlignment = 64;

// swscale wants the range told apart from the format: the JPEG formats are
// their plain twins with full-range samples.
AVPixelFormat PlainFormat(AVPixelFormat format, bool& fullRange) {
    fullRange = true;
    switch (format) {
    case AV_PIX_FMT_YUVJ420P:
        return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P:
        return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P:
        return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P:
        return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P:
        return AV_PIX_FMT_YUV411P;
    default:
        return format;
    }
}

} // namespace

MjpegDecoder::MjpegDecoder() {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    if (codec == nullptr)
        return;
    context_ = avcodec_alloc_context3(codec);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (context_ == nullptr || frame_ == nullptr || packet_ == nullptr ||
        avcodec_open2(context_, codec, nullptr) < 0)
        avcodec_free_context(&context_);
}

MjpegDecoder::~MjpegDecoder() {
    sws_freeContext(converter_);
    av_free(converted_);
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    avcodec_free_context(&context_);
}

bool MjpegDecoder::Decode(const FramePacket& packet, std::int32_t width, std::int32_t height,
                          PlanarPicture& picture) {
    if (context_ == nullptr)
        return false;
    // A frame header that claims more pixels than the stream's pictures is
    // refused before the decoder allocates for it: a few bytes could
    // otherwise claim gigabytes. The decoder checks its buffers' lines
    // rounded up to its memory alignment, so the bound leaves room for that.
    context_->max_pixels = (std::int64_t{width} + kLineAlignment) * height;
    // The packet lends its buffer; the decoder takes its own reference.
    packet_->buf = packet.Buffer();
    packet_->data = packet.Data();
    packet_->size = packet.Length();
    const int sent = avcodec_send_packet(context_, packet_);
    packet_->buf = nullptr;
    packet_->data = nullptr;
    packet_->size = 0;
    if (sent < 0)
        return false;
    av_frame_unref(frame_);
    if (avcodec_receive_frame(context_, frame_) < 0)
        return false;
    if (frame_->width != width || frame_->height != height)
        return false;

    const auto format = static_cast<AVPixelFormat>(frame_->format);
    if (format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUV422P) {
        picture = PlanarPicture{
            frame_->data[0],     frame_->data[1], frame_->data[2], frame_->linesize[0],
            frame_->linesize[1], width,           height};
        return frame_->linesize[0] >= width && frame_->linesize[1] >= width / 2 &&
               frame_->linesize[1] == frame_->linesize[2];
    }
    return ConvertTo422(width, height, picture);
}

bool MjpegDecoder::ConvertTo422(std::int32_t width, std::int32_t height, PlanarPicture& picture) {
    if (converted_ == nullptr || convertedWidth_ != width || convertedHeight_ != height) {
        av_freep(&converted_);
        const int size = av_image_alloc(convertedPlanes_, convertedPitch_, width, height,
                                        AV_PIX_FMT_YUV422P, 64);
        if (size < 0)
            return false;
        converted_ = convertedPlanes_[0];
        convertedWidth_ = width;
        convertedHeight_ = height;
    }
    bool fullRange = false;
    const AVPixelFormat source = PlainFormat(static_cast<AVPixelFormat>(frame_->format), fullRange);
    fullRange = fullRange || frame_->color_range == AVCOL_RANGE_JPEG;
    // No scaling: only the chroma resampled (and colours converted for the
    // rare RGB JPEG).
    // On a change of format the cached context is freed and replaced.
    converter_ = sws_getCachedContext(converter_, width, height, source, width, height,
                                      AV_PIX_FMT_YUV422P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (converter_ == nullptr)
        return false;
    // The samples keep their range: only their layout changes.
    const int range = fullRange ? 1 : 0;
    sws_setColorspaceDetails(converter_, sws_getCoefficients(SWS_CS_ITU601), range,
                             sws_getCoefficients(SWS_CS_ITU601), range, 0, 1 << 16, 1 << 16);
    if (sws_scale(converter_, frame_->data, frame_->linesize, 0, height, convertedPlanes_,
                  convertedPitch_) != height)
        return false;
    picture = PlanarPicture{convertedPlanes_[0],
                            convertedPlanes_[1],
                            convertedPlanes_[2],
                            convertedPitch_[0],
                            convertedPitch_[1],
                            width,
                            height};
    return true;
}

} // namespace zelk
