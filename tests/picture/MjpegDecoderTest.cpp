// The decoder against libavcodec alone: the same pictures from clean JPEGs of
// every chroma layout, and libavcodec's verdict on damaged ones.
#include "picture/MjpegDecoder.h"
#include "SceneJpeg.h"
#include "VideoScene.h"

#include <gtest/gtest.h>

#include <turbojpeg.h>

#include <cstdio> // jpeglib.h needs FILE
#include <jpeglib.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace zelk {
namespace {

// A 4:2:2 picture in tight planes (chroma lines of width/2).
struct Planes {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> y, cb, cr;

    Planes(int w, int h)
        : width(w), height(h), y(static_cast<std::size_t>(w) * h),
          cb(static_cast<std::size_t>(w / 2) * h), cr(cb.size()) {}

    // Copies the picture's width/2 chroma samples per line.
    static Planes Of(const PlanarPicture& picture) {
        Planes planes(picture.width, picture.height);
        const int n = picture.width / 2;
        for (int line = 0; line < picture.height; ++line) {
            std::memcpy(&planes.y[static_cast<std::size_t>(line * picture.width)],
                        picture.y + line * picture.yPitch, static_cast<std::size_t>(picture.width));
            std::memcpy(&planes.cb[static_cast<std::size_t>(line * n)],
                        picture.cb + line * picture.chromaPitch, static_cast<std::size_t>(n));
            std::memcpy(&planes.cr[static_cast<std::size_t>(line * n)],
                        picture.cr + line * picture.chromaPitch, static_cast<std::size_t>(n));
        }
        return planes;
    }
};

int LargestDifference(const Planes& a, const Planes& b) {
    int largest = 0;
    const auto compare = [&](const std::vector<std::uint8_t>& p,
                             const std::vector<std::uint8_t>& q) {
        for (std::size_t i = 0; i < p.size(); ++i)
            largest = std::max(largest, std::abs(int(p[i]) - int(q[i])));
    };
    compare(a.y, b.y);
    compare(a.cb, b.cb);
    compare(a.cr, b.cr);
    return largest;
}

// libavcodec alone, its picture resampled to 4:2:2 by swscale; nothing when
// it rejects the JPEG.
std::optional<Planes> DecodeWithAvcodec(const std::vector<std::uint8_t>& jpeg, int width,
                                        int height) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    std::optional<Planes> result;
    if (avcodec_open2(context, codec, nullptr) == 0 &&
        av_new_packet(packet, static_cast<int>(jpeg.size())) == 0) {
        std::memcpy(packet->data, jpeg.data(), jpeg.size());
        if (avcodec_send_packet(context, packet) == 0 &&
            avcodec_receive_frame(context, frame) == 0 && frame->width == width &&
            frame->height == height) {
            AVPixelFormat format = static_cast<AVPixelFormat>(frame->format);
            if (format == AV_PIX_FMT_YUVJ420P)
                format = AV_PIX_FMT_YUV420P;
            else if (format == AV_PIX_FMT_YUVJ422P)
                format = AV_PIX_FMT_YUV422P;
            else if (format == AV_PIX_FMT_YUVJ444P)
                format = AV_PIX_FMT_YUV444P;
            SwsContext* sws =
                sws_getContext(width, height, format, width, height, AV_PIX_FMT_YUV422P,
                               SWS_BILINEAR, nullptr, nullptr, nullptr);
            const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
            sws_setColorspaceDetails(sws, coefficients, 1, coefficients, 1, 0, 1 << 16, 1 << 16);
            const int chromaPitch = (width + 1) / 2;
            std::vector<std::uint8_t> y(static_cast<std::size_t>(width) * height);
            std::vector<std::uint8_t> cb(static_cast<std::size_t>(chromaPitch) * height);
            std::vector<std::uint8_t> cr(cb.size());
            std::uint8_t* target[4] = {y.data(), cb.data(), cr.data(), nullptr};
            const int pitches[4] = {width, chromaPitch, chromaPitch, 0};
            sws_scale(sws, frame->data, frame->linesize, 0, height, target, pitches);
            sws_freeContext(sws);
            const PlanarPicture picture{y.data(),    cb.data(), cr.data(), width,
                                        chromaPitch, width,     height};
            result = Planes::Of(picture);
        }
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
    return result;
}

// A smooth scene with edges, as libjpeg-turbo's encoder makes it for a
// chroma subsampling (progressive with TJFLAG_PROGRESSIVE), its edge shifted
// by shift samples.
std::vector<std::uint8_t> TurboJpeg(int width, int height, int subsampling, int flags = 0,
                                    int shift = 0) {
    std::array<std::vector<std::uint8_t>, 3> planes;
    std::array<unsigned char*, 3> pointers{};
    std::array<int, 3> pitches{};
    const int count = subsampling == TJSAMP_GRAY ? 1 : 3;
    for (int p = 0; p < count; ++p) {
        const int w = tjPlaneWidth(p, width, subsampling);
        const int h = tjPlaneHeight(p, height, subsampling);
        auto& plane = planes[static_cast<std::size_t>(p)];
        plane.resize(static_cast<std::size_t>(w) * h);
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i)
                plane[static_cast<std::size_t>(j * w + i)] =
                    static_cast<std::uint8_t>(128 + 90 * std::sin((i * (p + 1) + 2 * j) / 17.0) +
                                              (i > w / 2 + shift ? 30 : -30));
        pointers[static_cast<std::size_t>(p)] = plane.data();
        pitches[static_cast<std::size_t>(p)] = w;
    }
    tjhandle encoder = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    std::vector<std::uint8_t> result;
    std::array<const unsigned char*, 3> constPointers{pointers[0], pointers[1], pointers[2]};
    if (tjCompressFromYUVPlanes(encoder, constPointers.data(), width, pitches.data(), height,
                                subsampling, &jpeg, &size, 90, flags) == 0)
        result.assign(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(encoder);
    return result;
}

// A YCCK picture, as libjpeg-turbo writes CMYK: libavcodec decodes it.
std::vector<std::uint8_t> YcckJpeg(int width, int height) {
    std::vector<std::uint8_t> cmyk(static_cast<std::size_t>(width) * height * 4);
    for (std::size_t i = 0; i < cmyk.size(); ++i)
        cmyk[i] = static_cast<std::uint8_t>(i * 13 / 7);
    tjhandle encoder = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    std::vector<std::uint8_t> result;
    if (tjCompress2(encoder, cmyk.data(), width, width * 4, height, TJPF_CMYK, &jpeg, &size,
                    TJSAMP_444, 90, 0) == 0)
        result.assign(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(encoder);
    return result;
}

// jpeg with segment inserted after its start of image.
std::vector<std::uint8_t> WithSegment(std::vector<std::uint8_t> jpeg,
                                      const std::vector<std::uint8_t>& segment) {
    jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
    return jpeg;
}

// A segment of this marker code and body.
std::vector<std::uint8_t> Segment(std::uint8_t code, const std::vector<std::uint8_t>& body) {
    const std::size_t length = body.size() + 2;
    std::vector<std::uint8_t> segment{0xFF, code, static_cast<std::uint8_t>(length >> 8),
                                      static_cast<std::uint8_t>(length)};
    segment.insert(segment.end(), body.begin(), body.end());
    return segment;
}

// An ICC profile of this many bytes, an FF DA pair in every 2 KiB of it, in
// APP2 segments of at most 65,519 bytes of profile each.
std::vector<std::uint8_t> IccProfileSegments(std::size_t bytes) {
    constexpr std::size_t kChunk = 65'519;
    const std::size_t chunks = (bytes + kChunk - 1) / kChunk;
    std::vector<std::uint8_t> segments;
    for (std::size_t chunk = 0; chunk < chunks; ++chunk) {
        const std::string tag = "ICC_PROFILE";
        std::vector<std::uint8_t> body(tag.begin(), tag.end());
        body.push_back(0);
        body.push_back(static_cast<std::uint8_t>(chunk + 1));
        body.push_back(static_cast<std::uint8_t>(chunks));
        for (std::size_t i = chunk * kChunk; i < std::min(bytes, (chunk + 1) * kChunk); ++i)
            body.push_back(i % 2048 == 0   ? 0xFF
                           : i % 2048 == 1 ? 0xDA
                                           : static_cast<std::uint8_t>(i * 31 % 251));
        const std::vector<std::uint8_t> segment = Segment(0xE2, body);
        segments.insert(segments.end(), segment.begin(), segment.end());
    }
    return segments;
}

// An arithmetic-coded 4:2:0 picture, a kind only libjpeg-turbo reads
// (libavcodec does not), through libjpeg's own interface.
std::vector<std::uint8_t> ArithmeticJpeg(int width, int height) {
    jpeg_compress_struct compressor{};
    jpeg_error_mgr errors{};
    compressor.err = jpeg_std_error(&errors);
    jpeg_create_compress(&compressor);
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&compressor, &jpeg, &size);
    compressor.image_width = static_cast<JDIMENSION>(width);
    compressor.image_height = static_cast<JDIMENSION>(height);
    compressor.input_components = 3;
    compressor.in_color_space = JCS_RGB;
    jpeg_set_defaults(&compressor);
    compressor.arith_code = TRUE;
    jpeg_start_compress(&compressor, TRUE);
    std::vector<std::uint8_t> line(static_cast<std::size_t>(width) * 3);
    while (compressor.next_scanline < compressor.image_height) {
        for (std::size_t i = 0; i < line.size(); ++i)
            line[i] = static_cast<std::uint8_t>(i * 7 + compressor.next_scanline * 3);
        JSAMPROW row = line.data();
        jpeg_write_scanlines(&compressor, &row, 1);
    }
    jpeg_finish_compress(&compressor);
    jpeg_destroy_compress(&compressor);
    std::vector<std::uint8_t> result(jpeg, jpeg + size);
    std::free(jpeg);
    return result;
}

// The offset of the first marker FF code in jpeg (its FF byte), or the size.
std::size_t MarkerAt(const std::vector<std::uint8_t>& jpeg, std::uint8_t code) {
    const std::uint8_t marker[] = {0xFF, code};
    return static_cast<std::size_t>(
        std::search(jpeg.begin(), jpeg.end(), std::begin(marker), std::end(marker)) - jpeg.begin());
}

// libjpeg-turbo's progressive picture with the luma's AC scan repeated
// before its end: each repeat is a few bytes, end-of-band runs over all luma
// blocks (width/8 × height/8, a power of 2 up to 2^15), and sends the
// decoders over the luma once more. Such a picture of 2048 × 2048 and
// thousands of scans costs seconds.
std::vector<std::uint8_t> ProgressiveWithRepeatedScans(int width, int height, int repeats) {
    std::vector<std::uint8_t> jpeg = TurboJpeg(width, height, TJSAMP_422, TJFLAG_PROGRESSIVE);
    int log2Blocks = 0;
    while ((1 << log2Blocks) < (width / 8) * (height / 8))
        ++log2Blocks;
    // Runs of 2^category blocks (at most 2^14), one code "0" and its extra
    // bits, all 0, for each.
    const int category = std::min(log2Blocks, 14);
    const int runs = 1 << (log2Blocks - category);
    // An AC table whose one code, "0", is such a run.
    const std::vector<std::uint8_t> table{
        0xFF, 0xC4, 0x00, 0x14, 0x11, 0x01, 0, 0, 0, 0, 0,
        0,    0,    0,    0,    0,    0,    0, 0, 0, 0, static_cast<std::uint8_t>(category << 4)};
    // Component 1, that table, coefficients 1 to 63; the runs' bits padded
    // with ones.
    std::vector<std::uint8_t> scan{0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x01, 0x01, 0x3F, 0x00};
    const int bits = runs * (1 + category);
    scan.resize(scan.size() + static_cast<std::size_t>(bits / 8), 0);
    scan.push_back(static_cast<std::uint8_t>(0xFF >> (bits % 8)));
    std::vector<std::uint8_t> added = table;
    for (int i = 0; i < repeats; ++i)
        added.insert(added.end(), scan.begin(), scan.end());
    jpeg.insert(jpeg.end() - 2, added.begin(), added.end()); // before the end of image
    return jpeg;
}

// A picture of zelk-sim's scene, encoded by FFmpeg as the simulator sends it.
std::vector<std::uint8_t> SceneJpeg(int width, int height) {
    sim::VideoScene scene(width, height);
    scene.Render(5);
    return test::EncodeScene(scene);
}

struct Case {
    std::string name;
    std::vector<std::uint8_t> jpeg;
    int width;
    int height;
    bool intoTarget = true; // decoded or resampled straight into the target, no copy
};

std::vector<Case> CleanJpegs() {
    return {
        {"the simulator's 4:2:2 stream", SceneJpeg(1280, 720), 1280, 720},
        {"4:2:2", TurboJpeg(320, 240, TJSAMP_422), 320, 240},
        {"4:2:2 of an odd width", TurboJpeg(161, 120, TJSAMP_422), 161, 120, false},
        {"4:2:0", TurboJpeg(320, 240, TJSAMP_420), 320, 240},
        {"greyscale", TurboJpeg(320, 240, TJSAMP_GRAY), 320, 240},
        {"4:4:4", TurboJpeg(320, 240, TJSAMP_444), 320, 240},
    };
}

FramePacketPtr Packet(const std::vector<std::uint8_t>& jpeg) {
    FramePacketPtr packet = FramePacket::Create(static_cast<std::int32_t>(jpeg.size()), 1);
    if (!jpeg.empty())
        std::memcpy(packet->Data(), jpeg.data(), jpeg.size());
    return packet;
}

TEST(MjpegDecoder, CleanJpegsOfEveryLayoutDecodeAsLibavcodecDecodesThem) {
    MjpegDecoder decoder;
    ASSERT_TRUE(decoder.IsOpen());
    for (const Case& c : CleanJpegs()) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.jpeg.empty());
        const std::optional<Planes> reference = DecodeWithAvcodec(c.jpeg, c.width, c.height);
        ASSERT_TRUE(reference.has_value());
        // Tight planes, as the video source gives them.
        Planes target(c.width, c.height);
        const PictureBuffers buffers{target.y.data(), target.cb.data(), target.cr.data(), c.width,
                                     c.width / 2,     c.width,          c.height};
        PlanarPicture picture;
        ASSERT_TRUE(decoder.Decode(*Packet(c.jpeg), c.width, c.height, picture, &buffers));
        EXPECT_LE(LargestDifference(Planes::Of(picture), *reference), 3);
        EXPECT_EQ(picture.y == target.y.data(), c.intoTarget);
        // Without a target, into the decoder's own planes.
        PlanarPicture own;
        ASSERT_TRUE(decoder.Decode(*Packet(c.jpeg), c.width, c.height, own));
        EXPECT_EQ(LargestDifference(Planes::Of(own), Planes::Of(picture)), 0);
    }
}

// libjpeg-turbo only warns about a damaged scan and would show a patched
// picture; libavcodec decides about those, as it always did.
TEST(MjpegDecoder, DamagedJpegsGetLibavcodecsVerdict) {
    const std::vector<std::uint8_t> clean = TurboJpeg(320, 240, TJSAMP_422);
    std::vector<std::uint8_t> cut(clean.begin(),
                                  clean.begin() + static_cast<long>(clean.size() / 2));
    std::vector<std::uint8_t> scrambled = clean;
    for (std::size_t i = clean.size() / 2; i < clean.size() / 2 + 64; ++i)
        scrambled[i] = static_cast<std::uint8_t>(i * 37);
    std::vector<std::uint8_t> noEnd(clean.begin(), clean.end() - 2);
    const Case cases[] = {
        {"cut in the middle of its scan", cut, 320, 240},
        {"bytes of its scan scrambled", scrambled, 320, 240},
        {"no end of image marker", noEnd, 320, 240},
    };
    MjpegDecoder decoder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Planes> reference = DecodeWithAvcodec(c.jpeg, c.width, c.height);
        Planes target(c.width, c.height);
        const PictureBuffers buffers{target.y.data(), target.cb.data(), target.cr.data(), c.width,
                                     c.width / 2,     c.width,          c.height};
        PlanarPicture picture;
        const bool decoded = static_cast<bool>(
            decoder.Decode(*Packet(c.jpeg), c.width, c.height, picture, &buffers));
        ASSERT_EQ(decoded, reference.has_value());
        if (decoded) {
            EXPECT_LE(LargestDifference(Planes::Of(picture), *reference), 3);
        }
    }
}

// A camera may send pictures of another size than its stream announced: they
// are shown at their own size, up to what the video source holds.
TEST(MjpegDecoder, PicturesOfAnotherSizeThanTheStreamsAreDecodedAtTheirOwnSize) {
    MjpegDecoder decoder;
    const std::vector<std::uint8_t> larger = TurboJpeg(320, 240, TJSAMP_422);
    Planes target(160, 120);
    const PictureBuffers buffers{
        target.y.data(), target.cb.data(), target.cr.data(), 160, 80, 160, 120};
    PlanarPicture picture;
    const DecodeOutcome outcome = decoder.Decode(*Packet(larger), 160, 120, picture, &buffers);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome.width, 320);
    EXPECT_EQ(outcome.height, 240);
    EXPECT_EQ(picture.width, 320);
    EXPECT_EQ(picture.height, 240);
    EXPECT_NE(picture.y, target.y.data());

    // The same JPEG claiming 8192 × 8192 in its frame header.
    std::vector<std::uint8_t> huge = larger;
    const std::size_t at = MarkerAt(huge, 0xC0);
    ASSERT_LT(at, huge.size());
    huge[at + 5] = 0x20; // height 0x2000
    huge[at + 6] = 0x00;
    huge[at + 7] = 0x20; // width 0x2000
    huge[at + 8] = 0x00;
    const DecodeOutcome refused = decoder.Decode(*Packet(huge), 160, 120, picture, &buffers);
    EXPECT_EQ(refused.refusal, DecodeRefusal::TooLarge);
    EXPECT_EQ(refused.width, 8192);
    EXPECT_EQ(refused.height, 8192);
}

// libjpeg-turbo keeps a handle that failed on a header in the state it failed
// in, and then refuses every later picture: a camera's one damaged picture
// must not stop the pictures after it, of a kind only libjpeg-turbo reads.
TEST(MjpegDecoder, ADamagedHeaderLeavesTheNextPicturesDecodable) {
    const std::vector<std::uint8_t> clean = TurboJpeg(64, 48, TJSAMP_422);
    const std::size_t dht = MarkerAt(clean, 0xC4);
    const std::size_t sof = MarkerAt(clean, 0xC0);
    ASSERT_LT(dht, clean.size());
    ASSERT_LT(sof, clean.size());
    const auto edited = [&](std::size_t at, std::uint8_t value) {
        std::vector<std::uint8_t> jpeg = clean;
        jpeg[at] = value;
        return jpeg;
    };
    std::vector<std::uint8_t> noHeight = edited(sof + 5, 0);
    noHeight[sof + 6] = 0;
    const struct {
        const char* name;
        std::vector<std::uint8_t> jpeg;
    } damaged[] = {
        {"a Huffman table of index 7", edited(dht + 4, 0x07)},
        {"a height of 0", noHeight},
        {"12-bit samples", edited(sof + 4, 12)},
        {"lossless coding", edited(sof + 1, 0xC3)},
    };
    const std::vector<std::uint8_t> arithmetic = ArithmeticJpeg(64, 48);
    MjpegDecoder decoder;
    PlanarPicture picture;
    ASSERT_TRUE(decoder.Decode(*Packet(arithmetic), 64, 48, picture));
    // Tables without a picture claim no size at all.
    std::vector<std::uint8_t> tablesOnly(clean.begin(), clean.begin() + static_cast<long>(sof));
    tablesOnly.insert(tablesOnly.end(), {0xFF, 0xD9});
    EXPECT_EQ(decoder.Decode(*Packet(tablesOnly), 64, 48, picture).refusal,
              DecodeRefusal::Undecodable);
    for (const auto& c : damaged) {
        SCOPED_TRACE(c.name);
        decoder.Decode(*Packet(c.jpeg), 64, 48, picture);
        EXPECT_TRUE(decoder.Decode(*Packet(arithmetic), 64, 48, picture));
        EXPECT_TRUE(decoder.Decode(*Packet(clean), 64, 48, picture));
    }
}

// An EXIF block, an ICC profile or a comment may hold bytes that look like
// the start of a scan: neither decoder reads them as one, and they are not
// counted as one. The picture is what it is without them.
TEST(MjpegDecoder, MetadataThatLooksLikeScansLeavesThePictureAsItIs) {
    std::vector<std::uint8_t> scans;
    for (int i = 0; i < 200; ++i)
        scans.insert(scans.end(), {0xFF, 0xDA});
    const std::vector<std::uint8_t> comment = Segment(0xFE, scans);
    const std::vector<std::uint8_t> profile = IccProfileSegments(431'000);
    const std::vector<std::uint8_t> ycbcr = TurboJpeg(320, 240, TJSAMP_422);
    const std::vector<std::uint8_t> ycck = YcckJpeg(320, 240);
    const struct {
        const char* name;
        const std::vector<std::uint8_t>& plain;
        const std::vector<std::uint8_t>& metadata;
    } cases[] = {
        {"a comment of 200 pairs", ycbcr, comment},
        {"a profile of 431 KB", ycbcr, profile},
        {"a profile of 431 KB in a YCCK picture, for libavcodec", ycck, profile},
    };
    MjpegDecoder decoder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlanarPicture picture;
        ASSERT_TRUE(decoder.Decode(*Packet(c.plain), 320, 240, picture));
        const Planes plain = Planes::Of(picture);
        ASSERT_TRUE(decoder.Decode(*Packet(WithSegment(c.plain, c.metadata)), 320, 240, picture));
        EXPECT_EQ(LargestDifference(Planes::Of(picture), plain), 0);
    }
}

// Analogue capture cards write an interlaced picture as its two fields, one
// JPEG each, in one packet: they are woven into one picture of the stream's
// size, the first field on the even lines.
TEST(MjpegDecoder, TheTwoFieldsOfAnInterlacedPictureMakeOnePicture) {
    // The marker of such fields: AVI1, the field (1 first, 2 second), 0,
    // and two sizes that no decoder reads.
    const auto field = [](int shift, std::uint8_t which) {
        return WithSegment(TurboJpeg(640, 240, TJSAMP_422, 0, shift),
                           Segment(0xE0, {'A', 'V', 'I', '1', which, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    };
    const std::vector<std::uint8_t> first = field(0, 1);
    const std::vector<std::uint8_t> second = field(40, 2);
    std::vector<std::uint8_t> both = first;
    both.insert(both.end(), second.begin(), second.end());

    MjpegDecoder decoder;
    PlanarPicture picture;
    ASSERT_TRUE(decoder.Decode(*Packet(first), 640, 480, picture));
    const Planes top = Planes::Of(picture);
    ASSERT_TRUE(decoder.Decode(*Packet(second), 640, 480, picture));
    const Planes bottom = Planes::Of(picture);
    ASSERT_GT(LargestDifference(top, bottom), 0);

    Planes target(640, 480);
    const PictureBuffers buffers{
        target.y.data(), target.cb.data(), target.cr.data(), 640, 320, 640, 480};
    const DecodeOutcome outcome = decoder.Decode(*Packet(both), 640, 480, picture, &buffers);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome.width, 640);
    EXPECT_EQ(outcome.height, 480);
    ASSERT_EQ(picture.width, 640);
    ASSERT_EQ(picture.height, 480);
    EXPECT_EQ(picture.y, target.y.data());
    const Planes woven = Planes::Of(picture);
    Planes even(640, 240);
    Planes odd(640, 240);
    for (int line = 0; line < 480; ++line) {
        Planes& half = line % 2 == 0 ? even : odd;
        const auto at = [&](const std::vector<std::uint8_t>& plane, int width) {
            return plane.begin() + static_cast<std::ptrdiff_t>(line) * width;
        };
        const auto into = [&](std::vector<std::uint8_t>& plane, int width) {
            return plane.begin() + static_cast<std::ptrdiff_t>(line / 2) * width;
        };
        std::copy(at(woven.y, 640), at(woven.y, 640) + 640, into(half.y, 640));
        std::copy(at(woven.cb, 320), at(woven.cb, 320) + 320, into(half.cb, 320));
        std::copy(at(woven.cr, 320), at(woven.cr, 320) + 320, into(half.cr, 320));
    }
    EXPECT_EQ(LargestDifference(even, top), 0);
    EXPECT_EQ(LargestDifference(odd, bottom), 0);

    // Alone, or in a stream of their own height, they are pictures of their own.
    ASSERT_TRUE(decoder.Decode(*Packet(both), 640, 240, picture));
    EXPECT_EQ(picture.height, 240);
}

// Every scan sends the decoder over the picture once more: a picture of more
// scans than it may cost is refused before decoding, by libjpeg-turbo and by
// libavcodec alike. Small pictures may have as many scans as libjpeg-turbo
// allows; libjpeg-turbo writes 10 scans for a colour picture.
TEST(MjpegDecoder, PicturesOfMoreScansThanTheyMayCostAreRefused) {
    constexpr int kProgressiveScans = 10;
    constexpr int kLargeWidth = 2048;
    constexpr int kLargeHeight = 1024;
    constexpr int kLargeScans = kMaxJpegScanPixels / (kLargeWidth * kLargeHeight);
    static_assert(kLargeScans == 128);
    const struct {
        int width;
        int height;
        int scans;
        bool decoded;
    } cases[] = {
        {64, 64, kProgressiveScans, true},
        {64, 64, 65, true},
        {64, 64, kMaxJpegScans, true},
        {64, 64, kMaxJpegScans + 1, false},
        {64, 64, 5'000, false},
        {kLargeWidth, kLargeHeight, kLargeScans, true},
        {kLargeWidth, kLargeHeight, kLargeScans + 1, false},
    };
    MjpegDecoder decoder;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", " << c.scans);
        const std::vector<std::uint8_t> jpeg =
            ProgressiveWithRepeatedScans(c.width, c.height, c.scans - kProgressiveScans);
        PlanarPicture picture;
        EXPECT_EQ(static_cast<bool>(decoder.Decode(*Packet(jpeg), c.width, c.height, picture)),
                  c.decoded);
    }
}

} // namespace
} // namespace zelk
