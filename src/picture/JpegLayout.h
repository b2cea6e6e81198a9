#pragma once

// Where a JPEG holds what its decoders look at, read before either decoder
// sees it: its large metadata, its scans, the frame sizes it claims and
// whether a second picture follows the first (the second field of an
// interlaced picture, as analogue capture cards write them).

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zelk {

// Metadata segments (APPn, COM) of more bytes than this are set apart: an
// EXIF block or an ICC profile. The decoders read only smaller ones for the
// picture's sake (the Adobe colour transform, JFIF, AVI1, a comment naming
// the colour range).
inline constexpr std::size_t kKeptMetadataBytes = 64;

struct ByteRange {
    std::size_t begin = 0;
    std::size_t end = 0;
};

struct JpegSegments {
    // The large metadata segments, whole (marker, length and body), in order.
    std::vector<ByteRange> metadata;
    // Where a second picture starts after the first one's end; 0 when none.
    std::size_t secondPicture = 0;
};

// Walks the JPEG from segment to segment by their lengths, as libjpeg-turbo
// does, and over the entropy-coded data to the next marker.
JpegSegments WalkJpegSegments(std::span<const std::uint8_t> jpeg);

// What the bytes claim wherever they stand: libavcodec looks for the next
// marker byte by byte from where its reading of a segment ended, which is
// not always where the segment's length says.
struct JpegClaims {
    int scans = 0;                 // FF DA pairs
    std::int64_t largestFrame = 0; // the most pixels a frame header claims
};

JpegClaims ReadJpegClaims(std::span<const std::uint8_t> jpeg);

} // namespace zelk
