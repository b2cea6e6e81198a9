// The picture stamp: drawn into a picture, coded as zelk-sim codes its
// pictures, decoded and shown somewhere in a larger screen, it is found and
// reads back whole; what is not one whole stamp never reads as one.
#include "common/PictureStamp.h"
#include "picture/MjpegEncoder.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

extern "C" {
#include <libavcodec/packet.h>
}

#include <cstdint>
#include <vector>

namespace zelk {
namespace {

// A busy colour picture in planar YUV 4:2:2, the stamp's area made grey,
// as zelk-sim's scene is.
struct Picture {
    int width;
    int height;
    std::vector<std::uint8_t> y, cb, cr;

    Picture(int w, int h)
        : width(w), height(h), y(std::size_t(w) * h), cb(std::size_t(w / 2) * h),
          cr(std::size_t(w / 2) * h) {
        for (int row = 0; row < h; ++row)
            for (int x = 0; x < w; ++x) {
                // Stripes and a hash: edges everywhere, both light and dark.
                const unsigned hash = (unsigned(x) * 2654435761u ^ unsigned(row) * 40503u) >> 24;
                y[std::size_t(row) * w + x] =
                    std::uint8_t((x / 3 + row / 5) % 2 ? hash : 255 - hash);
                if (x < w / 2) {
                    cb[std::size_t(row) * (w / 2) + x] = std::uint8_t(x * 5 + row);
                    cr[std::size_t(row) * (w / 2) + x] = std::uint8_t(255 - row * 3);
                }
            }
    }
    bool Stamp(std::uint64_t value) {
        const StampArea area = StampAreaOf(width, height);
        for (int row = area.top; row < area.top + area.Height(); ++row)
            for (int x = area.left / 2; x < (area.left + area.Width()) / 2; ++x)
                cb[std::size_t(row) * (width / 2) + x] = cr[std::size_t(row) * (width / 2) + x] =
                    128;
        return DrawStamp(value, y.data(), width, width, height);
    }
    std::vector<std::uint8_t> Jpeg(int quantiser) const {
        MjpegEncoder encoder;
        MjpegSettings settings;
        settings.quantiser = quantiser;
        EXPECT_TRUE(encoder.Open(width, height, settings));
        const EncodedPicture packet = encoder.Encode(y.data(), cb.data(), cr.data());
        EXPECT_NE(packet, nullptr);
        return packet ? std::vector<std::uint8_t>(packet->data, packet->data + packet->size)
                      : std::vector<std::uint8_t>{};
    }
};

// A dark grey screen of 32-bit BGRX pixels with the JPEG decoded into it
// at an odd place, scaled by 1/divisor, as a window on an X screen shows it.
struct Screen {
    static constexpr int kLeft = 37;
    static constexpr int kTop = 23;
    int width;
    int height;
    std::vector<std::uint8_t> pixels;

    Screen(const std::vector<std::uint8_t>& jpeg, int pictureWidth, int pictureHeight, int divisor)
        : width(pictureWidth / divisor + 2 * kLeft), height(pictureHeight / divisor + 2 * kTop),
          pixels(std::size_t(width) * height * 4, 0x30) {
        tjhandle decoder = tjInitDecompress();
        const int status =
            tjDecompress2(decoder, jpeg.data(), static_cast<unsigned long>(jpeg.size()),
                          pixels.data() + (std::size_t(kTop) * width + kLeft) * 4,
                          pictureWidth / divisor, width * 4, pictureHeight / divisor, TJPF_BGRX, 0);
        EXPECT_EQ(status, 0) << tjGetErrorStr2(decoder);
        tjDestroy(decoder);
    }
    GreyImage Grey() const { return {pixels.data() + 1, width, height, width * 4, 4}; }
};

struct Case {
    int width;
    int height;
    int quantiser;
    int divisor; // the screen shows the picture at 1/divisor of its size
    std::uint64_t value;
};

class StampRoundTrip : public ::testing::TestWithParam<Case> {};

TEST_P(StampRoundTrip, IsFoundWhereThePictureIsAndReadsBackWhole) {
    const Case c = GetParam();
    Picture picture(c.width, c.height);
    ASSERT_TRUE(picture.Stamp(c.value));
    const Screen screen(picture.Jpeg(c.quantiser), c.width, c.height, c.divisor);

    const std::optional<StampPlace> place = FindStamp(screen.Grey());
    ASSERT_TRUE(place);
    const StampArea area = StampAreaOf(c.width, c.height);
    EXPECT_NEAR(place->left, Screen::kLeft + double(area.left) / c.divisor, 2);
    EXPECT_NEAR(place->top, Screen::kTop + double(area.top) / c.divisor, 2);
    EXPECT_NEAR(place->cellWidth, double(area.cell) / c.divisor, 1);
    EXPECT_EQ(ReadStamp(screen.Grey(), *place), c.value);
}

INSTANTIATE_TEST_SUITE_P(
    SizesQualitiesAndScales, StampRoundTrip,
    ::testing::Values(Case{68, 28, 4, 1, 1},                      // the smallest that holds one
                      Case{320, 240, 31, 1, 0xFFFFFFFFFFFFFFFFu}, // the coarsest quantiser
                      Case{640, 480, 16, 1, 0x0123456789ABCDEFu},
                      Case{1280, 720, 4, 1, 1'234'567'890'123u}, // a monotonic time in µs
                      Case{1280, 720, 31, 1, 0},
                      Case{1366, 768, 8, 1, 0x8000000000000001u}, // cells off the width's grid
                      Case{1920, 1080, 2, 1, 987'654'321'000u},
                      Case{1920, 1080, 31, 2, 0x00FF00FF00FF00FFu}, // shown at half size
                      Case{1280, 720, 16, 4, 0xF0F0F0F0F0F0F0F0u}));

TEST(Stamp, APictureTooSmallForOneIsLeftAlone) {
    Picture picture(66, 28);
    const std::vector<std::uint8_t> before = picture.y;
    EXPECT_FALSE(picture.Stamp(5));
    EXPECT_EQ(picture.y, before);
}

TEST(Stamp, APictureWithoutOneHasNone) {
    const Picture picture(1280, 720);
    const Screen screen(picture.Jpeg(4), 1280, 720, 1);
    EXPECT_FALSE(FindStamp(screen.Grey()));
}

// A screen read while one picture replaced another shows the top of one
// stamp above the bottom of the next: here the high bits of one time with
// the low bits and the check of the next, which is no number at all.
TEST(Stamp, TwoHalvesOfTwoStampsReadAsNone) {
    Picture first(640, 480);
    Picture second(640, 480);
    ASSERT_TRUE(first.Stamp(1'000'000'000));
    ASSERT_TRUE(second.Stamp(1'000'040'000));
    const Screen a(first.Jpeg(4), 640, 480, 1);
    const Screen b(second.Jpeg(4), 640, 480, 1);
    const std::optional<StampPlace> place = FindStamp(a.Grey());
    ASSERT_TRUE(place);
    Screen torn = a;
    const int split = int(place->top + 4 * place->cellHeight) * torn.width * 4;
    std::copy(b.pixels.begin() + split, b.pixels.end(), torn.pixels.begin() + split);
    EXPECT_EQ(ReadStamp(b.Grey(), *place), 1'000'040'000u);
    EXPECT_FALSE(ReadStamp(torn.Grey(), *place));
    // Nor outside the screen.
    StampPlace outside = *place;
    outside.left = torn.width - 10;
    EXPECT_FALSE(ReadStamp(torn.Grey(), outside));
}

} // namespace
} // namespace zelk
