#include "picture/JpegLayout.h"

#include <algorithm>
#include <cstring>

namespace zelk {
namespace {

constexpr std::uint8_t kStartOfImage = 0xD8;
constexpr std::uint8_t kEndOfImage = 0xD9;
constexpr std::uint8_t kStartOfScan = 0xDA;
constexpr std::uint8_t kComment = 0xFE;

bool IsRestart(std::uint8_t code) {
    return code >= 0xD0 && code <= 0xD7;
}

bool IsMetadata(std::uint8_t code) {
    return (code >= 0xE0 && code <= 0xEF) || code == kComment;
}

// The frame headers of every coding (SOF0 to SOF15 but DHT, JPG and DAC,
// which share their range, and JPEG-LS's SOF55).
bool IsFrameHeader(std::uint8_t code) {
    return (code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC) ||
           code == 0xF7;
}

std::size_t BigEndian16(std::span<const std::uint8_t> jpeg, std::size_t at) {
    return std::size_t{jpeg[at]} << 8 | jpeg[at + 1];
}

// The offset of the next FF from at that has a byte after it; jpeg.size()
// when there is none.
std::size_t NextFF(std::span<const std::uint8_t> jpeg, std::size_t at) {
    if (at + 1 >= jpeg.size())
        return jpeg.size();
    const void* ff = std::memchr(jpeg.data() + at, 0xFF, jpeg.size() - 1 - at);
    return ff == nullptr
               ? jpeg.size()
               : static_cast<std::size_t>(static_cast<const std::uint8_t*>(ff) - jpeg.data());
}

// The next marker from at that ends entropy-coded data or stands between
// segments (not a stuffed FF 00, a fill byte or a restart marker), as the
// decoders find it.
std::size_t NextMarker(std::span<const std::uint8_t> jpeg, std::size_t at) {
    for (at = NextFF(jpeg, at); at < jpeg.size(); at = NextFF(jpeg, at + 1)) {
        const std::uint8_t code = jpeg[at + 1];
        if (code >= 0xC0 && code != 0xFF && !IsRestart(code))
            return at;
    }
    return jpeg.size();
}

} // namespace

JpegSegments WalkJpegSegments(std::span<const std::uint8_t> jpeg) {
    JpegSegments segments;
    bool ended = false;
    std::size_t at = 0;
    while ((at = NextMarker(jpeg, at)) < jpeg.size()) {
        const std::uint8_t code = jpeg[at + 1];
        if (code == kStartOfImage || code == kEndOfImage) {
            if (code == kStartOfImage && ended && segments.secondPicture == 0)
                segments.secondPicture = at;
            ended = ended || code == kEndOfImage;
            at += 2;
            continue;
        }
        const std::size_t length = at + 4 <= jpeg.size() ? BigEndian16(jpeg, at + 2) : 0;
        const std::size_t end = at + 2 + length;
        if (length < 2 || end > jpeg.size()) {
            // A length past the end: the decoders give up on the segment
            // or look for a marker inside it, byte by byte.
            at += 2;
            continue;
        }
        if (IsMetadata(code) && length - 2 > kKeptMetadataBytes)
            segments.metadata.push_back({at, end});
        // A scan's header; its entropy-coded data runs to the next marker.
        at = end;
    }
    return segments;
}

JpegClaims ReadJpegClaims(std::span<const std::uint8_t> jpeg) {
    JpegClaims claims;
    for (std::size_t at = NextFF(jpeg, 0); at < jpeg.size(); at = NextFF(jpeg, at + 1)) {
        const std::uint8_t code = jpeg[at + 1];
        if (code == kStartOfScan) {
            ++claims.scans;
        } else if (IsFrameHeader(code) && at + 9 <= jpeg.size()) {
            const auto pixels =
                static_cast<std::int64_t>(BigEndian16(jpeg, at + 5) * BigEndian16(jpeg, at + 7));
            claims.largestFrame = std::max(claims.largestFrame, pixels);
        }
    }
    return claims;
}

} // namespace zelk
