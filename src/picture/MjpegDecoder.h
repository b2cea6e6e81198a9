#pragma once

// Motion JPEG decoding into planar 4:2:2. libjpeg-turbo decodes what it can,
// 4:2:2 straight into the caller's planes; libavcodec decodes what it
// refuses, and its verdict on a bad JPEG stands. Pictures with other chroma
// layouts (4:2:0, 4:4:4, greyscale, …) are converted with libswscale.

#include "picture/FramePacket.h"
#include "picture/PlanarPicture.h"
#include "picture/StreamLimits.h"

#include <cstdint>
#include <memory>
#include <span>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace zelk {

// The most scans a picture may have: libjpeg-turbo's own bound. Cameras
// write 1 (baseline) to about 10 (progressive), but a valid picture may have
// hundreds (one band of coefficients, one bit of them, in each).
inline constexpr int kMaxJpegScans = 500;
// Every scan sends the decoder over the picture once more, so all the scans
// of a picture together may cover at most as many pixels as 64 scans of the
// largest picture the video source holds: about 25 ms of libjpeg-turbo's
// time on a small machine, a frame's time at 25 f/s. A picture of thousands
// of scans of a few bytes each would keep it busy for seconds.
inline constexpr std::int64_t kMaxJpegScanPixels = 64 * kLumaBufferBytes;

// Writable planes of a width × height 4:2:2 picture: chroma planes of
// width/2 samples per line (rounded up when the pitch allows it).
struct PictureBuffers {
    std::uint8_t* y = nullptr;
    std::uint8_t* cb = nullptr;
    std::uint8_t* cr = nullptr;
    std::int32_t yPitch = 0;
    std::int32_t chromaPitch = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// Why a JPEG gave no picture.
enum class DecodeRefusal {
    None,        // decoded
    TooLarge,    // it claims a size beyond what the video source holds
    Undecodable, // damaged, of a kind no decoder here reads, or of too many scans
};

struct DecodeOutcome {
    DecodeRefusal refusal = DecodeRefusal::Undecodable;
    // The size the JPEG claims, when its header could be read (0 × 0 else).
    std::int32_t width = 0;
    std::int32_t height = 0;

    explicit operator bool() const { return refusal == DecodeRefusal::None; }
};

class MjpegDecoder {
public:
    MjpegDecoder();
    ~MjpegDecoder();
    MjpegDecoder(const MjpegDecoder&) = delete;
    MjpegDecoder& operator=(const MjpegDecoder&) = delete;

    bool IsOpen() const { return context_ != nullptr; }

    // Decodes the packet's JPEG, of whatever size it is that the video
    // source can hold (PictureFitsBuffers), as a 4:2:2 picture valid until
    // the next call; picture.width and picture.height give its size. The
    // picture goes into target when one is given for that size and its
    // chroma lines are long enough (then picture points at it), else into
    // buffers of the decoder's own. streamWidth × streamHeight is the size
    // the stream's header announced: a packet of two JPEGs of its width and
    // about half its height is an interlaced picture's two fields, woven
    // into one picture of twice their height (the first field on the even
    // lines). On a refusal target may hold anything; a JPEG that claims a
    // size beyond the bound is refused before anything is allocated for it,
    // one of more scans than kMaxJpegScans and kMaxJpegScanPixels allow
    // before it is decoded.
    DecodeOutcome Decode(const FramePacket& packet, std::int32_t streamWidth,
                         std::int32_t streamHeight, PlanarPicture& picture,
                         const PictureBuffers* target = nullptr);

private:
    // The JPEG's frame header as libjpeg-turbo reads it.
    struct TurboHeader {
        int width = 0;
        int height = 0;
        int subsampling = 0;
        int colourspace = 0;

        bool operator==(const TurboHeader&) const = default;
    };
    // False when libjpeg-turbo cannot read the header (libavcodec may still
    // decode the JPEG).
    bool ReadHeader(std::span<const std::uint8_t> jpeg, TurboHeader& header);
    // Whether a second JPEG, from secondField on, is the second field of an
    // interlaced picture whose first field has this header.
    bool IsSecondField(std::span<const std::uint8_t> jpeg, std::size_t secondField,
                       const TurboHeader& first, std::int32_t streamWidth,
                       std::int32_t streamHeight);
    // Whether a call of libjpeg-turbo succeeded (result 0). A handle that
    // failed keeps the state it failed in and refuses every JPEG after it,
    // so it is replaced by a new one.
    bool TurboSucceeded(int result);
    bool DecodeWithTurbo(std::span<const std::uint8_t> jpeg, const TurboHeader& header,
                         const PictureBuffers& out);
    DecodeOutcome DecodeWithAvcodec(const FramePacket& packet, const PictureBuffers* target,
                                    PlanarPicture& picture);
    // The buffers a width × height picture is decoded into: target when it fits.
    bool BuffersFor(std::int32_t width, std::int32_t height, const PictureBuffers* target,
                    PictureBuffers& out);
    // The decoder's own 4:2:2 planes for pictures of this size.
    bool OwnBuffers(std::int32_t width, std::int32_t height, PictureBuffers& out);
    // Resamples planes of another layout (an FFmpeg pixel format) into out.
    bool ConvertTo422(const std::uint8_t* const planes[], const int pitches[], int format,
                      bool fullRange, std::int32_t width, std::int32_t height,
                      const PictureBuffers& out);

    struct TurboDestroy {
        void operator()(void* handle) const;
    };
    std::unique_ptr<void, TurboDestroy> turbo_; // a TurboJPEG decompressor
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
