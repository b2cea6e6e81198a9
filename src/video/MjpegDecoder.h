#pragma once

// Motion JPEG decoding into planar 4:2:2. libjpeg-turbo decodes what it can,
// 4:2:2 straight into the caller's planes; libavcodec decodes what it
// refuses, and its verdict on a bad JPEG stands. Pictures with other chroma
// layouts (4:2:0, 4:4:4, greyscale, …) are converted with libswscale.

#include "video/FrameQueue.h"
#include "video/PlanarPicture.h"

#include <cstdint>
#include <memory>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace zelk {

// The most scans a picture may have. Cameras write 1 (baseline) to about 10
// (progressive); every scan sends the decoder over the picture once more, so
// a picture of thousands of scans of a few bytes each would keep it busy for
// seconds.
inline constexpr int kMaxJpegScans = 64;

// Writable planes of a 4:2:2 picture: chroma planes of width/2 samples per
// line (rounded up when the pitch allows it).
struct PictureBuffers {
    std::uint8_t* y = nullptr;
    std::uint8_t* cb = nullptr;
    std::uint8_t* cr = nullptr;
    std::int32_t yPitch = 0;
    std::int32_t chromaPitch = 0;
};

class MjpegDecoder {
public:
    MjpegDecoder();
    ~MjpegDecoder();
    MjpegDecoder(const MjpegDecoder&) = delete;
    MjpegDecoder& operator=(const MjpegDecoder&) = delete;

    bool IsOpen() const { return context_ != nullptr; }

    // Decodes the packet's JPEG, which must be a width × height picture, as
    // a 4:2:2 picture valid until the next call: into target when one is
    // given and its chroma lines are long enough (then picture points at
    // it), else into buffers of the decoder's own. False when the JPEG is
    // rejected or of another size, and then target may hold anything; one
    // that claims more than width × height pixels is refused before
    // anything is allocated for it, one of more than kMaxJpegScans scans
    // before it is decoded.
    bool Decode(const FramePacket& packet, std::int32_t width, std::int32_t height,
                PlanarPicture& picture, const PictureBuffers* target = nullptr);

private:
    bool DecodeWithTurbo(const FramePacket& packet, std::int32_t width, std::int32_t height,
                         const PictureBuffers& out);
    bool DecodeWithAvcodec(const FramePacket& packet, std::int32_t width, std::int32_t height,
                           const PictureBuffers& out, PlanarPicture& picture);
    // The decoder's own 4:2:2 planes for pictures of this size.
    bool OwnBuffers(std::int32_t width, std::int32_t height, PictureBuffers& out);
    // Resamples planes of another layout (an FFmpeg pixel format) into out.
    bool ConvertTo422(const std::uint8_t* const planes[], const int pitches[], int format,
                      bool fullRange, std::int32_t width, std::int32_t height,
                      const PictureBuffers& out);

    void* turbo_ = nullptr; // a TurboJPEG decompressor
    AVCodecContext* context_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    SwsContext* converter_ = nullptr;
    // The decoder's own planes (one av_malloc block) and their geometry.
    std::uint8_t* own_ = nullptr;
    std::int32_t ownWidth_ = 0;
    std::int32_t ownHeight_ = 0;
    PictureBuffers ownBuffers_;
    // libjpeg-turbo's planes of a layout other than 4:2:2 (one av_malloc block).
    std::uint8_t* scratch_ = nullptr;
    std::int64_t scratchSize_ = 0;
};

} // namespace zelk
