#pragma once

// What the video source can hold, and so what the receiver accepts from the
// server before it allocates anything.

#include "picture/FramePacket.h"

#include <cstdint>

namespace zelk {

inline constexpr std::int32_t kMaxPictureWidth = 4096;      // the caption mask's width
inline constexpr std::int64_t kLumaBufferBytes = 4'194'304; // 4 MiB
inline constexpr std::int64_t kChromaBufferBytes = kLumaBufferBytes / 2;
inline constexpr int kCaptionLines = 20;
// What a JPEG of W × H pixels may hold: 2 bytes for each sample of up to
// four full-size components (libjpeg-turbo's own bound on what it writes,
// 2 bytes a sample; the noisiest pictures at quality 100 stay below it:
// 1.4 bytes a sample for CMYK noise, 1.6 for lossless 8-bit noise), and
// metadata beside the picture: 64 segments of the largest size, room for an
// EXIF block and an ICC profile of up to 4 MB (print profiles reach 2 to
// 3 MB). A noisy 4:4:4 picture is larger than the uncompressed 4:2:2 one.
inline constexpr std::int32_t kJpegBytesPerPixel = 4 * 2;
inline constexpr std::int32_t kJpegMetadataBytes = 64 * 65'536;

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
    const std::int64_t pixels = std::int64_t{format.width} * format.height;
    if (format.kind == static_cast<std::int32_t>(StreamKind::RawYuv422))
        return static_cast<std::int32_t>(2 * pixels);
    return static_cast<std::int32_t>(kJpegBytesPerPixel * pixels + kJpegMetadataBytes);
}

} // namespace zelk
