#pragma once

// What the video source can hold, and so what the receiver accepts from the
// server before it allocates anything.

#include "video/FrameQueue.h"

#include <cstdint>

namespace zelk {

inline constexpr std::int32_t kMaxPictureWidth = 4096;      // the caption mask's width
inline constexpr std::int64_t kLumaBufferBytes = 4'194'304; // 4 MiB
inline constexpr std::int64_t kChromaBufferBytes = kLumaBufferBytes / 2;
inline constexpr int kCaptionLines = 20;
// A JPEG never needs more than the uncompressed picture, plus room for its
// headers and tables on tiny pictures.
inline constexpr std::int32_t kJpegHeadroomBytes = 65'536;

// The longest a picture is shown, in 100 ns units: 10 s. A packet that
// claims more (up to 2^31 - 1, over three minutes) is cut to this.
inline constexpr std::int32_t kMaxFrameDuration = 100'000'000;

// Sizes the picture buffers can hold: positive, at most 4096 wide, and at
// most 4 MiB of luma (so 2 MiB of each chroma plane).
inline bool PictureFitsBuffers(std::int32_t width, std::int32_t height) {
    return width > 0 && height > 0 && width <= kMaxPictureWidth &&
           std::int64_t{width} * height <= kLumaBufferBytes;
}

// The largest payload accepted for a packet of a stream of this (usable)
// format; an uncompressed picture is always exactly 2 × W × H bytes.
inline std::int32_t MaxPayloadBytes(const StreamFormat& format) {
    const std::int64_t raw = 2 * std::int64_t{format.width} * format.height;
    if (format.kind == static_cast<std::int32_t>(StreamKind::RawYuv422))
        return static_cast<std::int32_t>(raw);
    return static_cast<std::int32_t>(raw + kJpegHeadroomBytes);
}

} // namespace zelk
