#pragma once

// Motion JPEG decoding into planar 4:2:2. Pictures with other chroma layouts
// (4:2:0, 4:4:4, greyscale, …) are converted with libswscale; the converted
// planes live in buffers allocated once, on the first such picture.

#include "video/FrameQueue.h"
#include "video/ImageFilters.h"

#include <cstdint>
#include <memory>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace zelk {

class MjpegDecoder {
public:
    MjpegDecoder();
    ~MjpegDecoder();
    MjpegDecoder(const MjpegDecoder&) = delete;
    MjpegDecoder& operator=(const MjpegDecoder&) = delete;

    bool IsOpen() const { return context_ != nullptr; }

    // Decodes the packet's JPEG, which must be a width × height picture, as
    // a 4:2:2 picture valid until the next call. False when the JPEG is
    // rejected or of another size; one that claims more than width × height
    // pixels is refused before anything is allocated for it.
    bool Decode(const FramePacket& packet, std::int32_t width, std::int32_t height,
                PlanarPicture& picture);

private:
    bool ConvertTo422(std::int32_t width, std::int32_t height, PlanarPicture& picture);

    AVCodecContext* context_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    SwsContext* converter_ = nullptr;
    // The converted planes (one av_malloc block) and their geometry.
    std::uint8_t* converted_ = nullptr;
    std::int32_t convertedWidth_ = 0;
    std::int32_t convertedHeight_ = 0;
    int convertedPitch_[3] = {};
    std::uint8_t* convertedPlanes_[3] = {};
};

} // namespace zelk
