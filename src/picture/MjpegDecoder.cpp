#include "picture/MjpegDecoder.h"

#include "picture/FfmpegLog.h"
#include "picture/JpegLayout.h"
#include "picture/StreamLimits.h"

#include <turbojpeg.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

namespace zelk {
namespace {

// The largest alignment, in pixels, to which FFmpeg rounds up a picture
// buffer's lines (its widest SIMD registers).
constexpr std::int64_t kLineAlignment = 64;
// A JPEG's tallest picture.
constexpr std::int64_t kTallestJpeg = 65'535;

// libjpeg-turbo's own bound on the scans of a progressive picture, 500 like
// kMaxJpegScans; the count that Decode makes first is tighter for large
// pictures, and this library's interface offers no limit of our choosing.
constexpr int kTurboFlags = TJFLAG_LIMITSCANS;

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

// The planar format of libjpeg-turbo's planes for a chroma subsampling other
// than 4:2:2; none for a layout it names but FFmpeg has no format for.
AVPixelFormat FormatOfSubsampling(int subsampling) {
    switch (subsampling) {
    case TJSAMP_444:
        return AV_PIX_FMT_YUV444P;
    case TJSAMP_420:
        return AV_PIX_FMT_YUV420P;
    case TJSAMP_GRAY:
        return AV_PIX_FMT_GRAY8;
    case TJSAMP_440:
        return AV_PIX_FMT_YUV440P;
    case TJSAMP_411:
        return AV_PIX_FMT_YUV411P;
    default:
        return AV_PIX_FMT_NONE;
    }
}

std::span<const std::uint8_t> Bytes(const FramePacket& packet) {
    return {packet.Data(), static_cast<std::size_t>(packet.Length())};
}

// A copy of the packet without the byte ranges (in order, inside it); null
// when the memory cannot be had.
FramePacketPtr WithoutRanges(const FramePacket& packet, const std::vector<ByteRange>& ranges) {
    std::size_t removed = 0;
    for (const ByteRange& range : ranges)
        removed += range.end - range.begin;
    const std::span<const std::uint8_t> bytes = Bytes(packet);
    FramePacketPtr copy =
        FramePacket::Create(static_cast<std::int32_t>(bytes.size() - removed), packet.Duration());
    if (copy == nullptr)
        return nullptr;
    std::uint8_t* to = copy->Data();
    std::size_t from = 0;
    for (const ByteRange& range : ranges) {
        to = std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                       bytes.begin() + static_cast<std::ptrdiff_t>(range.begin), to);
        from = range.end;
    }
    std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(), to);
    return copy;
}

// Whether decoding the scans would cost more than a picture may: a frame
// larger than the video source holds is refused before its scans are.
bool ScansCostTooMuch(const JpegClaims& claims) {
    const std::int64_t frame = std::clamp<std::int64_t>(claims.largestFrame, 1, kLumaBufferBytes);
    return claims.scans > kMaxJpegScans || claims.scans * frame > kMaxJpegScanPixels;
}

// One field's lines of an interlaced picture's buffers: every other line,
// from the first (field 0) or the second (field 1).
PictureBuffers FieldOf(const PictureBuffers& picture, int field) {
    return {picture.y + std::ptrdiff_t{field} * picture.yPitch,
            picture.cb + std::ptrdiff_t{field} * picture.chromaPitch,
            picture.cr + std::ptrdiff_t{field} * picture.chromaPitch,
            2 * picture.yPitch,
            2 * picture.chromaPitch,
            picture.width,
            picture.height / 2};
}

} // namespace

void MjpegDecoder::TurboDestroy::operator()(void* handle) const {
    tjDestroy(handle);
}

MjpegDecoder::MjpegDecoder() : turbo_(tjInitDecompress()) {
    // libavcodec writes a few lines about every JPEG it refuses.
    LimitFfmpegLogLines();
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
    av_free(own_);
    av_free(scratch_);
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    avcodec_free_context(&context_);
}

DecodeOutcome MjpegDecoder::Decode(const FramePacket& packet, std::int32_t streamWidth,
                                   std::int32_t streamHeight, PlanarPicture& picture,
                                   const PictureBuffers* target) {
    if (context_ == nullptr || packet.Length() <= 0)
        return {};
    const std::span<const std::uint8_t> jpeg = Bytes(packet);
    // libjpeg-turbo skips the large metadata by its lengths, and libavcodec
    // is given the JPEG without it: scans that the bytes of an EXIF block or
    // a profile seem to hold reach neither decoder, and are not counted.
    const JpegSegments segments = WalkJpegSegments(jpeg);
    FramePacketPtr withoutMetadata;
    if (!segments.metadata.empty()) {
        withoutMetadata = WithoutRanges(packet, segments.metadata);
        if (withoutMetadata == nullptr || withoutMetadata->Length() <= 0)
            return {};
    }
    const FramePacket& lean = withoutMetadata != nullptr ? *withoutMetadata : packet;
    // Refused before either decoder sees it: each scan costs a pass over
    // the picture.
    if (ScansCostTooMuch(ReadJpegClaims(Bytes(lean))))
        return {};

    TurboHeader header;
    if (ReadHeader(jpeg, header)) {
        const bool fields =
            IsSecondField(jpeg, segments.secondPicture, header, streamWidth, streamHeight);
        const std::int32_t height = fields ? 2 * header.height : header.height;
        if (!PictureFitsBuffers(header.width, height))
            return {DecodeRefusal::TooLarge, header.width, height};
        PictureBuffers out;
        if (!BuffersFor(header.width, height, target, out))
            return {DecodeRefusal::Undecodable, header.width, height};
        const bool decoded =
            fields
                ? DecodeWithTurbo(jpeg.first(segments.secondPicture), header, FieldOf(out, 0)) &&
                      DecodeWithTurbo(jpeg.subspan(segments.secondPicture), header, FieldOf(out, 1))
                : DecodeWithTurbo(jpeg, header, out);
        if (decoded) {
            picture = PlanarPicture{out.y,           out.cb,       out.cr, out.yPitch,
                                    out.chromaPitch, header.width, height};
            return {DecodeRefusal::None, header.width, height};
        }
    }
    return DecodeWithAvcodec(lean, target, picture);
}

bool MjpegDecoder::ReadHeader(std::span<const std::uint8_t> jpeg, TurboHeader& header) {
    // The header alone: nothing is allocated for the picture it claims
    // before its size is checked. Tables without a picture leave the header
    // as it was, and succeed.
    header = TurboHeader{};
    return turbo_ != nullptr &&
           TurboSucceeded(tjDecompressHeader3(
               turbo_.get(), jpeg.data(), static_cast<unsigned long>(jpeg.size()), &header.width,
               &header.height, &header.subsampling, &header.colourspace)) &&
           header.width > 0 && header.height > 0;
}

bool MjpegDecoder::IsSecondField(std::span<const std::uint8_t> jpeg, std::size_t secondField,
                                 const TurboHeader& first, std::int32_t streamWidth,
                                 std::int32_t streamHeight) {
    // A field is less than three quarters of the stream's height, as
    // libavcodec tells them apart; both fields are alike.
    TurboHeader second;
    return secondField != 0 && first.width == streamWidth &&
           std::int64_t{first.height} * 4 < std::int64_t{streamHeight} * 3 &&
           ReadHeader(jpeg.subspan(secondField), second) && second == first;
}

bool MjpegDecoder::TurboSucceeded(int result) {
    if (result == 0)
        return true;
    turbo_.reset(tjInitDecompress());
    return false;
}

bool MjpegDecoder::DecodeWithTurbo(std::span<const std::uint8_t> bytes, const TurboHeader& header,
                                   const PictureBuffers& out) {
    if (header.colourspace != TJCS_YCbCr && header.colourspace != TJCS_GRAY)
        return false;
    const unsigned char* jpeg = bytes.data();
    const auto size = static_cast<unsigned long>(bytes.size());
    const int width = header.width;
    const int height = header.height;
    const int subsampling = header.subsampling;
    // A warning (a damaged or cut scan) fails the decoding too: libavcodec
    // then has its say, as for any JPEG libjpeg-turbo refuses.
    if (subsampling == TJSAMP_422) {
        std::array<unsigned char*, 3> planes{out.y, out.cb, out.cr};
        std::array<int, 3> pitches{out.yPitch, out.chromaPitch, out.chromaPitch};
        return TurboSucceeded(tjDecompressToYUVPlanes(turbo_.get(), jpeg, size, planes.data(),
                                                      width, pitches.data(), height,
                                                      kTurboFlags | TJFLAG_FASTDCT));
    }

    const AVPixelFormat format = FormatOfSubsampling(subsampling);
    if (format == AV_PIX_FMT_NONE)
        return false;
    const int planeCount = subsampling == TJSAMP_GRAY ? 1 : 3;
    std::array<int, 4> pitches{};
    std::array<std::int64_t, 4> offsets{};
    std::int64_t size422 = 0;
    for (int p = 0; p < planeCount; ++p) {
        const int planeWidth = tjPlaneWidth(p, width, subsampling);
        const int planeHeight = tjPlaneHeight(p, height, subsampling);
        if (planeWidth <= 0 || planeHeight <= 0)
            return false;
        // Lines aligned for swscale's vector code.
        pitches[static_cast<std::size_t>(p)] = (planeWidth + 63) & ~63;
        offsets[static_cast<std::size_t>(p)] = size422;
        size422 += std::int64_t{pitches[static_cast<std::size_t>(p)]} * planeHeight;
    }
    if (scratch_ == nullptr || scratchSize_ < size422) {
        av_freep(&scratch_);
        scratchSize_ = 0;
        scratch_ = static_cast<std::uint8_t*>(av_malloc(static_cast<std::size_t>(size422)));
        if (scratch_ == nullptr)
            return false;
        scratchSize_ = size422;
    }
    std::array<std::uint8_t*, 4> planes{};
    for (int p = 0; p < planeCount; ++p)
        planes[static_cast<std::size_t>(p)] = scratch_ + offsets[static_cast<std::size_t>(p)];
    if (!TurboSucceeded(tjDecompressToYUVPlanes(turbo_.get(), jpeg, size, planes.data(), width,
                                                pitches.data(), height, kTurboFlags)))
        return false;
    const std::array<const std::uint8_t*, 4> source{planes[0], planes[1], planes[2], nullptr};
    return ConvertTo422(source.data(), pitches.data(), format, true, width, height, out);
}

DecodeOutcome MjpegDecoder::DecodeWithAvcodec(const FramePacket& packet,
                                              const PictureBuffers* target,
                                              PlanarPicture& picture) {
    // A frame header that claims more pixels than the video source holds is
    // refused before the decoder allocates for it: a few bytes could
    // otherwise claim gigabytes. The decoder checks its buffers' lines
    // rounded up to its memory alignment, which adds less than
    // kLineAlignment × kTallestJpeg pixels to any picture that fits.
    context_->max_pixels = kLumaBufferBytes + kLineAlignment * kTallestJpeg;
    // The packet lends its buffer; the decoder takes its own reference.
    packet_->buf = packet.Buffer();
    packet_->data = packet.Data();
    packet_->size = packet.Length();
    const int sent = avcodec_send_packet(context_, packet_);
    packet_->buf = nullptr;
    packet_->data = nullptr;
    packet_->size = 0;
    if (sent < 0)
        return {};
    av_frame_unref(frame_);
    if (avcodec_receive_frame(context_, frame_) < 0)
        return {};
    const std::int32_t width = frame_->width;
    const std::int32_t height = frame_->height;
    if (!PictureFitsBuffers(width, height))
        return {DecodeRefusal::TooLarge, width, height};
    const DecodeOutcome decoded{DecodeRefusal::None, width, height};
    const DecodeOutcome undecodable{DecodeRefusal::Undecodable, width, height};

    const auto format = static_cast<AVPixelFormat>(frame_->format);
    if (format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUV422P) {
        picture = PlanarPicture{
            frame_->data[0],     frame_->data[1], frame_->data[2], frame_->linesize[0],
            frame_->linesize[1], width,           height};
        const bool usable = frame_->linesize[0] >= width && frame_->linesize[1] >= width / 2 &&
                            frame_->linesize[1] == frame_->linesize[2];
        return usable ? decoded : undecodable;
    }
    PictureBuffers out;
    bool fullRange = false;
    const AVPixelFormat plain = PlainFormat(format, fullRange);
    fullRange = fullRange || frame_->color_range == AVCOL_RANGE_JPEG;
    if (!BuffersFor(width, height, target, out) ||
        !ConvertTo422(frame_->data, frame_->linesize, plain, fullRange, width, height, out))
        return undecodable;
    picture = PlanarPicture{out.y, out.cb, out.cr, out.yPitch, out.chromaPitch, width, height};
    return decoded;
}

bool MjpegDecoder::BuffersFor(std::int32_t width, std::int32_t height, const PictureBuffers* target,
                              PictureBuffers& out) {
    if (target != nullptr && target->width == width && target->height == height &&
        target->yPitch >= width && target->chromaPitch >= (width + 1) / 2) {
        out = *target;
        return true;
    }
    return OwnBuffers(width, height, out);
}

bool MjpegDecoder::OwnBuffers(std::int32_t width, std::int32_t height, PictureBuffers& out) {
    if (own_ == nullptr || ownWidth_ != width || ownHeight_ != height) {
        av_freep(&own_);
        std::array<std::uint8_t*, 4> planes{};
        std::array<int, 4> pitches{};
        if (av_image_alloc(planes.data(), pitches.data(), width, height, AV_PIX_FMT_YUV422P, 64) <
            0)
            return false;
        own_ = planes[0];
        ownWidth_ = width;
        ownHeight_ = height;
        ownBuffers_ =
            PictureBuffers{planes[0], planes[1], planes[2], pitches[0], pitches[1], width, height};
    }
    out = ownBuffers_;
    return true;
}

bool MjpegDecoder::ConvertTo422(const std::uint8_t* const planes[], const int pitches[], int format,
                                bool fullRange, std::int32_t width, std::int32_t height,
                                const PictureBuffers& out) {
    // No scaling: only the chroma resampled (and colours converted for the
    // rare RGB JPEG).
    // On a change of format the cached context is freed and replaced.
    converter_ =
        sws_getCachedContext(converter_, width, height, static_cast<AVPixelFormat>(format), width,
                             height, AV_PIX_FMT_YUV422P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (converter_ == nullptr)
        return false;
    // The samples keep their range: only their layout changes.
    const int range = fullRange ? 1 : 0;
    sws_setColorspaceDetails(converter_, sws_getCoefficients(SWS_CS_ITU601), range,
                             sws_getCoefficients(SWS_CS_ITU601), range, 0, 1 << 16, 1 << 16);
    const std::array<std::uint8_t*, 4> target{out.y, out.cb, out.cr, nullptr};
    const std::array<int, 4> targetPitches{out.yPitch, out.chromaPitch, out.chromaPitch, 0};
    return sws_scale(converter_, planes, pitches, 0, height, target.data(), targetPitches.data()) ==
           height;
}

} // namespace zelk
