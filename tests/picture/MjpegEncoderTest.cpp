#include "picture/MjpegEncoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace zelk {
namespace {

// A picture with detail in both directions: luma slopes across and rises
// in a ripple down, Cb slopes down, Cr slopes across.
struct Picture {
    int width;
    int height;
    std::vector<std::uint8_t> y, cb, cr;

    Picture(int w, int h) : width(w), height(h), y(w * h), cb(w / 2 * h), cr(w / 2 * h) {
        for (int row = 0; row < h; ++row) {
            for (int x = 0; x < w; ++x)
                y[row * w + x] = static_cast<std::uint8_t>(x * 200 / w + row % 16 * 3);
            for (int x = 0; x < w / 2; ++x) {
                cb[row * (w / 2) + x] = static_cast<std::uint8_t>(40 + row * 160 / h);
                cr[row * (w / 2) + x] = static_cast<std::uint8_t>(220 - x * 120 / w);
            }
        }
    }
    std::uint8_t Y(int x, int row) const { return y[row * width + x]; }
    // An odd width's last column takes its neighbour's chroma; a picture one
    // sample wide has none, and is grey.
    std::uint8_t Chroma(const std::vector<std::uint8_t>& plane, int x, int row) const {
        const int given = width / 2;
        return given == 0 ? 128 : plane[row * given + std::min(x, given - 1)];
    }
};

std::string Bytes(const EncodedPicture& jpeg) {
    return jpeg ? std::string(reinterpret_cast<const char*>(jpeg->data),
                              static_cast<std::size_t>(jpeg->size))
                : std::string();
}

// Decodes one JPEG with libavcodec; a null frame when it is not one.
AVFrame* Decode(const AVPacket& packet) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    AVFrame* frame = av_frame_alloc();
    const bool ok = avcodec_open2(context, codec, nullptr) == 0 &&
                    avcodec_send_packet(context, &packet) == 0 &&
                    avcodec_receive_frame(context, frame) == 0;
    avcodec_free_context(&context);
    if (!ok)
        av_frame_free(&frame);
    return frame;
}

struct Errors {
    double mean = 0;
    int largest = 0;
};

// How far a decoded plane lies from the expected values.
template <typename Expected>
Errors ErrorsOf(const AVFrame& frame, int plane, int width, int height, Expected expected) {
    long sum = 0;
    Errors errors;
    for (int row = 0; row < height; ++row)
        for (int x = 0; x < width; ++x) {
            const int error =
                std::abs(frame.data[plane][row * frame.linesize[plane] + x] - expected(x, row));
            sum += error;
            errors.largest = std::max(errors.largest, error);
        }
    errors.mean = static_cast<double>(sum) / (width * height);
    return errors;
}

class MjpegEncoderSizeTest : public testing::TestWithParam<std::pair<int, int>> {};

// The picture decodes back, at its size, as full-range 4:2:2, close to
// what was encoded to the last column and line: sizes that fill whole
// blocks, odd ones, and ones that end inside a block of luma or chroma.
TEST_P(MjpegEncoderSizeTest, DecodesBackToThePicture) {
    const Picture in(GetParam().first, GetParam().second);
    MjpegEncoder encoder;
    ASSERT_TRUE(encoder.Open(in.width, in.height));
    const EncodedPicture jpeg = encoder.Encode(in.y.data(), in.cb.data(), in.cr.data());
    ASSERT_NE(jpeg, nullptr);

    AVFrame* out = Decode(*jpeg);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->width, in.width);
    EXPECT_EQ(out->height, in.height);
    EXPECT_EQ(out->format, AV_PIX_FMT_YUVJ422P);
    const int chromaWidth = (in.width + 1) / 2;
    const Errors luma =
        ErrorsOf(*out, 0, in.width, in.height, [&](int x, int row) { return in.Y(x, row); });
    const Errors cb = ErrorsOf(*out, 1, chromaWidth, in.height,
                               [&](int x, int row) { return in.Chroma(in.cb, x, row); });
    const Errors cr = ErrorsOf(*out, 2, chromaWidth, in.height,
                               [&](int x, int row) { return in.Chroma(in.cr, x, row); });
    av_frame_free(&out);
    for (const Errors& plane : {luma, cb, cr}) {
        EXPECT_LT(plane.mean, 2.5);
        EXPECT_LE(plane.largest, 8);
    }

    // The same picture gives the same bytes.
    EXPECT_EQ(Bytes(encoder.Encode(in.y.data(), in.cb.data(), in.cr.data())), Bytes(jpeg));
}

INSTANTIATE_TEST_SUITE_P(Sizes, MjpegEncoderSizeTest,
                         testing::Values(std::pair{64, 32}, std::pair{65, 33}, std::pair{1, 1},
                                         std::pair{2, 9}, std::pair{17, 7}, std::pair{1366, 20},
                                         std::pair{1920, 1080}));

// The quantisation table of a JPEG: the bytes of its DQT segment.
std::string QuantisationTables(const std::string& jpeg) {
    const std::size_t at = jpeg.find("\xFF\xDB");
    if (at == std::string::npos || at + 4 > jpeg.size())
        return {};
    const std::size_t length =
        static_cast<std::uint8_t>(jpeg[at + 2]) * 256u + static_cast<std::uint8_t>(jpeg[at + 3]);
    return jpeg.substr(at, 2 + length);
}

// libavcodec's Motion JPEG encoder at a fixed quantiser.
std::string LibavcodecJpeg(const Picture& in, int quantiser) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    context->width = in.width;
    context->height = in.height;
    context->pix_fmt = AV_PIX_FMT_YUVJ422P;
    context->time_base = {1, 25};
    context->flags |= AV_CODEC_FLAG_QSCALE | AV_CODEC_FLAG_BITEXACT;
    context->global_quality = FF_QP2LAMBDA * quantiser;
    frame->width = in.width;
    frame->height = in.height;
    frame->format = AV_PIX_FMT_YUVJ422P;
    frame->quality = context->global_quality;
    frame->data[0] = const_cast<std::uint8_t*>(in.y.data());
    frame->data[1] = const_cast<std::uint8_t*>(in.cb.data());
    frame->data[2] = const_cast<std::uint8_t*>(in.cr.data());
    frame->linesize[0] = in.width;
    frame->linesize[1] = frame->linesize[2] = in.width / 2;
    std::string jpeg;
    if (avcodec_open2(context, codec, nullptr) == 0 && avcodec_send_frame(context, frame) == 0 &&
        avcodec_receive_packet(context, packet) == 0)
        jpeg.assign(reinterpret_cast<const char*>(packet->data),
                    static_cast<std::size_t>(packet->size));
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
    return jpeg;
}

// The pictures keep the quality libavcodec gave them: the same table for
// the same quantiser, from the finest to the coarsest; a finer one costs
// more bytes.
TEST(MjpegEncoder, QuantisesAsLibavcodecDidAtTheSameQuantiser) {
    const Picture in(64, 32);
    std::size_t previousSize = 0;
    for (const int quantiser : {31, 8, 4, 2}) {
        SCOPED_TRACE(quantiser);
        MjpegSettings settings;
        settings.quantiser = quantiser;
        MjpegEncoder encoder;
        ASSERT_TRUE(encoder.Open(in.width, in.height, settings));
        const std::string ours = Bytes(encoder.Encode(in.y.data(), in.cb.data(), in.cr.data()));
        const std::string theirs = QuantisationTables(LibavcodecJpeg(in, quantiser));
        ASSERT_FALSE(theirs.empty());
        EXPECT_EQ(QuantisationTables(ours), theirs);
        EXPECT_GT(ours.size(), previousSize);
        previousSize = ours.size();
    }
    EXPECT_EQ(MjpegSettings{}.quantiser, 8) << "where libavcodec's rate control held recordings";
}

// zelk-sim's stream names its encoder in a comment; snapshots and
// recordings carry none.
TEST(MjpegEncoder, NamesTheEncoderOnlyWhenAsked) {
    const Picture in(64, 32);
    const auto encode = [&](bool named) {
        MjpegSettings settings;
        settings.nameEncoder = named;
        MjpegEncoder encoder;
        EXPECT_TRUE(encoder.Open(in.width, in.height, settings));
        return Bytes(encoder.Encode(in.y.data(), in.cb.data(), in.cr.data()));
    };
    EXPECT_NE(encode(true).find("libjpeg-turbo"), std::string::npos);
    EXPECT_EQ(encode(false).find("\xFF\xFE"), std::string::npos);
}

TEST(MjpegEncoder, RefusesWhatJpegCannotHold) {
    const struct {
        int width, height, quantiser;
    } cases[] = {{0, 480, 8}, {640, 0, 8}, {65501, 2, 8}, {2, 65501, 8}, {64, 32, 1}, {64, 32, 32}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " q" << c.quantiser);
        MjpegSettings settings;
        settings.quantiser = c.quantiser;
        MjpegEncoder encoder;
        EXPECT_FALSE(encoder.Open(c.width, c.height, settings));
        EXPECT_FALSE(encoder.IsOpen());
        const std::uint8_t plane[4]{};
        EXPECT_EQ(encoder.Encode(plane, plane, plane), nullptr);
    }
}

} // namespace
} // namespace zelk
