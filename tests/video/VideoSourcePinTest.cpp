#include "video/VideoSourcePin.h"
#include "VideoScene.h"
#include "picture/SceneJpeg.h"

#include <gtest/gtest.h>

#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <future>
#include <limits>
#include <random>
#include <unistd.h>
#include <vector>

namespace zelk {
namespace {

using namespace std::chrono_literals;

struct Planes {
    int width;
    int height;
    std::vector<std::uint8_t> y, cb, cr;

    Planes(int w, int h, std::uint32_t seed) : width(w), height(h) {
        y.resize(static_cast<std::size_t>(w) * h);
        cb.resize(static_cast<std::size_t>(w / 2) * h);
        cr.resize(cb.size());
        std::mt19937 random(seed);
        for (auto* plane : {&y, &cb, &cr})
            for (auto& byte : *plane)
                byte = static_cast<std::uint8_t>(random());
    }
    // The raw stream's layout: Cb after W × H, Cr at (3 × W × H) / 2, 2 × W × H in all.
    std::vector<std::uint8_t> Raw() const {
        std::vector<std::uint8_t> raw(2 * y.size(), 0);
        std::memcpy(raw.data(), y.data(), y.size());
        std::memcpy(raw.data() + y.size(), cb.data(), cb.size());
        std::memcpy(raw.data() + 3 * y.size() / 2, cr.data(), cr.size());
        return raw;
    }
};

double MeanDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        sum += std::abs(int(a[i]) - int(b[i]));
    return sum / static_cast<double>(a.size());
}

class VideoSourceTest : public ::testing::Test {
protected:
    void Begin(StreamKind kind, int width, int height) {
        queue.Start({static_cast<std::int32_t>(kind), width, height}, 1);
        filter = std::make_unique<VideoSourceFilter>(queue, FilterSettings{});
    }
    void Send(const std::vector<std::uint8_t>& payload, std::int32_t duration = 400'000) {
        const FramePacketPtr packet =
            FramePacket::Create(static_cast<std::int32_t>(payload.size()), duration);
        if (!payload.empty())
            std::memcpy(packet->Data(), payload.data(), payload.size());
        queue.Append(packet);
    }
    FillResult Fill() {
        sample = VideoSample{};
        return Pin().FillBuffer(sample);
    }
    // The planes of a picture the pin handed out.
    static Planes PlanesOf(const SharedPicture& picture) {
        Planes planes(picture->Width(), picture->Height(), 0);
        const PlanarPicture view = picture->View();
        std::memcpy(planes.y.data(), view.y, planes.y.size());
        std::memcpy(planes.cb.data(), view.cb, planes.cb.size());
        std::memcpy(planes.cr.data(), view.cr, planes.cr.size());
        return planes;
    }
    // The picture of the last filled sample.
    Planes Sampled() const { return PlanesOf(sample.picture); }
    // The latest picture, copied out at its own size.
    Planes Copy(bool withCaption = false, std::int64_t* milliseconds = nullptr) {
        std::vector<std::uint8_t> y(kLumaBufferBytes), cb(kChromaBufferBytes),
            cr(kChromaBufferBytes);
        const PictureCopy copied = Pin().CopyPicture(y.data(), cb.data(), cr.data(), withCaption);
        if (milliseconds != nullptr)
            *milliseconds = copied.milliseconds;
        Planes copy(copied.width, copied.height, 0);
        std::memcpy(copy.y.data(), y.data(), copy.y.size());
        std::memcpy(copy.cb.data(), cb.data(), copy.cb.size());
        std::memcpy(copy.cr.data(), cr.data(), copy.cr.size());
        return copy;
    }
    VideoSourcePin& Pin() { return filter->Pin(); }

    FrameQueue queue;
    std::unique_ptr<VideoSourceFilter> filter;
    VideoSample sample;
};

TEST_F(VideoSourceTest, RawPictureIsDeliveredUnchanged) {
    const Planes in(8, 4, 1);
    Begin(StreamKind::RawYuv422, in.width, in.height);
    EXPECT_EQ(Pin().CurrentFilterSettings(), FilterSettings{}); // nothing on: identity tables
    Send(in.Raw());
    ASSERT_EQ(Fill(), FillResult::Filled);
    const Planes sampled = Sampled();
    EXPECT_EQ(sampled.y, in.y);
    EXPECT_EQ(sampled.cb, in.cb);
    EXPECT_EQ(sampled.cr, in.cr);
    const Planes copy = Copy();
    EXPECT_EQ(copy.y, in.y);
    EXPECT_EQ(copy.cb, in.cb);
    EXPECT_EQ(copy.cr, in.cr);
}

TEST_F(VideoSourceTest, SampleTimesFollowTheDurationsAndCopiesTakeTheMilliseconds) {
    const Planes in(4, 2, 2);
    Begin(StreamKind::RawYuv422, in.width, in.height);
    const std::int64_t expected[][2] = {{0, 400'000}, {400'000, 800'000}, {800'000, 805'000}};
    Send(in.Raw(), 400'000);
    Send(in.Raw(), 400'000);
    Send(in.Raw(), 5'000);
    for (const auto& times : expected) {
        ASSERT_EQ(Fill(), FillResult::Filled);
        EXPECT_EQ(sample.start, times[0]);
        EXPECT_EQ(sample.end, times[1]);
    }
    EXPECT_EQ(Pin().PicturesDelivered(), 3);
    EXPECT_EQ(Pin().TotalMilliseconds(), 80); // 5000 adds 0 ms
    EXPECT_EQ(Pin().AverageFrameDuration(), 26);
    std::int64_t first = -1, second = -1;
    Copy(false, &first);
    Copy(false, &second);
    EXPECT_EQ(first, 80);
    EXPECT_EQ(second, 0);
}

// Long durations must not overflow the sums behind the recording's frame
// rate: ten thousand packets of 2^31 - 1 (214748 ms each) pass 2^31 ms.
TEST_F(VideoSourceTest, MillisecondSumsHoldTheLongestDurations) {
    const Planes in(4, 2, 3);
    Begin(StreamKind::RawYuv422, in.width, in.height);
    const std::vector<std::uint8_t> raw = in.Raw();
    constexpr std::int32_t kLongest = std::numeric_limits<std::int32_t>::max();
    constexpr int kPackets = 10'001;
    for (int i = 0; i < kPackets; ++i) {
        Send(raw, kLongest);
        ASSERT_EQ(Fill(), FillResult::Filled);
    }
    EXPECT_EQ(sample.end, std::int64_t{kLongest} * kPackets);
    EXPECT_EQ(Pin().TotalMilliseconds(), std::int64_t{214'748} * kPackets);
    EXPECT_EQ(Pin().AverageFrameDuration(), 214'748);
    std::int64_t milliseconds = 0;
    Copy(false, &milliseconds);
    EXPECT_EQ(milliseconds, std::int64_t{214'748} * kPackets);
}

TEST_F(VideoSourceTest, StoppingOrANewStartWakesAWaitingFill) {
    const Planes in(4, 2, 5);
    Begin(StreamKind::RawYuv422, in.width, in.height);
    enum class End { PinStopped, QueueStartedAnew, QueueStopped };
    for (const End end : {End::PinStopped, End::QueueStartedAnew, End::QueueStopped}) {
        SCOPED_TRACE(static_cast<int>(end));
        auto waiting = std::async(std::launch::async, [this] { return Fill(); });
        EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout); // it does wait
        const std::uint64_t generation = Pin().Generation();
        switch (end) {
        case End::PinStopped:
            Pin().Stop();
            break;
        case End::QueueStartedAnew:
            queue.Start(queue.Format(), generation + 1);
            Send(in.Raw()); // the next start's picture: never the waiting pin's
            break;
        case End::QueueStopped:
            queue.StopAndDrain();
            break;
        }
        ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
        EXPECT_EQ(waiting.get(), FillResult::Stopped);
        if (end == End::QueueStopped)
            break;
        // A fresh pin on the same, still running queue serves its start.
        filter = std::make_unique<VideoSourceFilter>(queue, FilterSettings{});
        EXPECT_EQ(Pin().Generation(), queue.Generation());
        if (end == End::QueueStartedAnew) {
            EXPECT_GT(Pin().Generation(), generation);
            ASSERT_EQ(Fill(), FillResult::Filled);
            EXPECT_EQ(Copy().y, in.y);
        }
    }
    EXPECT_EQ(Fill(), FillResult::Stopped); // at once on a stopped queue
}

TEST_F(VideoSourceTest, CaptionChangesOnlyTheBottomTwentyLinesOfTheCopy) {
    const Planes in(32, 24, 3);
    Begin(StreamKind::RawYuv422, in.width, in.height);
    Send(in.Raw());
    ASSERT_EQ(Fill(), FillResult::Filled);
    std::vector<std::uint8_t> mask(32 * 20, 0);
    for (std::size_t j = 0; j < mask.size(); j += 3)
        mask[j] = 255;
    Pin().WriteCaptionMask(mask, 32);

    const Planes captioned = Copy(true);
    const Planes plain = Copy(false);
    EXPECT_EQ(plain.y, in.y); // the picture buffers are untouched
    EXPECT_EQ(captioned.cb, in.cb);
    EXPECT_EQ(captioned.cr, in.cr);
    const std::size_t top = 4 * 32;
    for (std::size_t j = 0; j < in.y.size(); ++j) {
        const std::uint8_t want = j < top ? in.y[j] : (in.y[j] | mask[j - top]);
        ASSERT_EQ(captioned.y[j], want) << j;
    }
}

// A sample shares the picture instead of copying it: the pictures after it
// must never be made in its planes while it is held.
TEST_F(VideoSourceTest, SamplesKeepTheirPictureWhileHeld) {
    const Planes first(5, 3, 9); // an odd width: two chroma samples a line
    Begin(StreamKind::RawYuv422, first.width, first.height);
    Send(first.Raw());
    ASSERT_EQ(Fill(), FillResult::Filled);
    const SharedPicture held = sample.picture;
    ASSERT_NE(held, nullptr);
    for (std::uint32_t seed = 10; seed < 16; ++seed) {
        const Planes next(first.width, first.height, seed);
        Send(next.Raw());
        ASSERT_EQ(Fill(), FillResult::Filled);
        const Planes shown = Sampled();
        EXPECT_EQ(shown.y, next.y);
        EXPECT_EQ(shown.cr, next.cr);
        EXPECT_EQ(Copy().y, next.y);
    }
    const Planes kept = PlanesOf(held);
    EXPECT_EQ(kept.y, first.y);
    EXPECT_EQ(kept.cb, first.cb);
    EXPECT_EQ(kept.cr, first.cr);
}

enum class Chroma { Yuv422, Yuv420 };

// The scene as libjpeg-turbo encodes it in 4:2:0, from every other chroma
// line, as a camera may send it.
std::vector<std::uint8_t> TurboJpeg420(const sim::VideoScene& scene) {
    const int n = scene.Width() / 2;
    std::vector<std::uint8_t> cb, cr;
    for (int line = 0; line < scene.Height(); line += 2) {
        cb.insert(cb.end(), scene.Cb() + line * n, scene.Cb() + (line + 1) * n);
        cr.insert(cr.end(), scene.Cr() + line * n, scene.Cr() + (line + 1) * n);
    }
    const unsigned char* planes[3] = {scene.Y(), cb.data(), cr.data()};
    const int pitches[3] = {scene.Width(), n, n};
    tjhandle encoder = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    std::vector<std::uint8_t> result;
    if (tjCompressFromYUVPlanes(encoder, planes, scene.Width(), pitches, scene.Height(), TJSAMP_420,
                                &jpeg, &size, 95, 0) == 0)
        result.assign(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(encoder);
    return result;
}

// A scene picture of the simulator, encoded and decoded again.
struct SceneJpeg {
    Planes source{320, 240, 0};
    std::vector<std::uint8_t> jpeg;

    explicit SceneJpeg(Chroma chroma) {
        sim::VideoScene scene(source.width, source.height);
        scene.Render(17);
        std::memcpy(source.y.data(), scene.Y(), source.y.size());
        std::memcpy(source.cb.data(), scene.Cb(), source.cb.size());
        std::memcpy(source.cr.data(), scene.Cr(), source.cr.size());
        jpeg = chroma == Chroma::Yuv422 ? test::EncodeScene(scene, 2) : TurboJpeg420(scene);
    }
};

TEST_F(VideoSourceTest, JpegsDecodeCloseToTheirSourceWhateverTheirChroma) {
    for (const auto chroma : {Chroma::Yuv422, Chroma::Yuv420}) {
        SCOPED_TRACE(chroma == Chroma::Yuv422 ? "4:2:2" : "4:2:0");
        const SceneJpeg scene(chroma);
        ASSERT_FALSE(scene.jpeg.empty());
        queue.StopAndDrain();
        Begin(StreamKind::Mjpeg, scene.source.width, scene.source.height);
        Send(scene.jpeg);
        ASSERT_EQ(Fill(), FillResult::Filled);
        const Planes decoded = Copy();
        EXPECT_LT(MeanDifference(decoded.y, scene.source.y), 1.5);
        EXPECT_LT(MeanDifference(decoded.cb, scene.source.cb), 2.5);
        EXPECT_LT(MeanDifference(decoded.cr, scene.source.cr), 2.5);
        // The sample carries the same picture.
        EXPECT_EQ(Sampled().y, decoded.y);
        EXPECT_EQ(Sampled().cb, decoded.cb);
    }
}

// A scene picture of the simulator as a 4:2:2 JPEG of width × height.
std::vector<std::uint8_t> SceneJpegOfSize(int width, int height) {
    sim::VideoScene scene(width, height);
    scene.Render(1);
    return test::EncodeScene(scene);
}

// A progressive JPEG that claims a picture of width × height but carries a
// few bytes of scan only: a few kilobytes that would have the decoder
// allocate for the whole claimed picture.
std::vector<std::uint8_t> ProgressiveJpegClaiming(int width, int height) {
    const auto high = [](int value) { return static_cast<std::uint8_t>(value >> 8); };
    const auto low = [](int value) { return static_cast<std::uint8_t>(value & 0xFF); };
    std::vector<std::uint8_t> jpeg = {0xFF, 0xD8,                    // start of image
                                      0xFF, 0xDB, 0x00, 0x43, 0x00}; // quantiser table 0
    jpeg.insert(jpeg.end(), 64, 1);
    jpeg.insert(jpeg.end(), {0xFF, 0xC2, 0x00, 0x0B, 8, high(height), low(height), high(width),
                             low(width), 1, 1, 0x11, 0});       // progressive frame, one component
    jpeg.insert(jpeg.end(), {0xFF, 0xC4, 0x00, 0x14, 0x00, 1}); // DC table 0: one 1-bit code
    jpeg.insert(jpeg.end(), 15, 0);
    jpeg.push_back(0);
    jpeg.insert(jpeg.end(), {0xFF, 0xDA, 0x00, 0x08, 1, 1, 0x00, 0, 0, 0x00}); // first DC scan
    jpeg.insert(jpeg.end(), 16, 0);
    jpeg.insert(jpeg.end(), {0xFF, 0xD9}); // end of image
    return jpeg;
}

// The process's resident memory now, in bytes.
std::int64_t ResidentBytes() {
    std::int64_t pages = 0;
    std::int64_t resident = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%" SCNd64 " %" SCNd64, &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return resident * ::sysconf(_SC_PAGESIZE);
}

// A packet that gives no picture is no picture shown: its sample has none
// (the renderer keeps the one it shows), the copies keep the last picture,
// and the pin tells why it refused it.
TEST_F(VideoSourceTest, PacketsWithoutAUsablePictureGiveASampleWithoutOne) {
    const SceneJpeg scene(Chroma::Yuv422);
    std::vector<std::uint8_t> noise(scene.jpeg.size());
    for (std::size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<std::uint8_t>(i * 131 + 7);
    std::vector<std::uint8_t> truncated(scene.jpeg.begin(), scene.jpeg.begin() + 20);
    const struct {
        const char* name;
        std::vector<std::uint8_t> payload;
        DecodeRefusal refusal;
        VideoFormat claimed;
    } cases[] = {
        {"noise in place of a JPEG", noise, DecodeRefusal::Undecodable, {}},
        {"the first 20 bytes of a JPEG", truncated, DecodeRefusal::Undecodable, {}},
        {"a JPEG claiming a huge picture",
         ProgressiveJpegClaiming(16000, 16000),
         DecodeRefusal::TooLarge,
         {16000, 16000}},
        {"an empty packet", {}, DecodeRefusal::None, {}},
    };
    Begin(StreamKind::Mjpeg, scene.source.width, scene.source.height);
    EXPECT_EQ(Pin().LatestRefusal().reason, DecodeRefusal::None);
    Send(scene.jpeg);
    ASSERT_EQ(Fill(), FillResult::Filled);
    ASSERT_NE(sample.picture, nullptr);
    const Planes good = Copy();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = std::chrono::steady_clock::now();
        Send(c.payload);
        ASSERT_EQ(Fill(), FillResult::Filled);
        EXPECT_EQ(sample.picture, nullptr);
        EXPECT_EQ(Copy().y, good.y);
        EXPECT_EQ(Pin().PicturesDelivered(), 1);
        const PictureRefusal refusal = Pin().LatestRefusal();
        if (c.refusal == DecodeRefusal::None) {
            EXPECT_LT(refusal.at, before) << "an empty packet refuses nothing";
            continue;
        }
        EXPECT_EQ(refusal.reason, c.refusal);
        EXPECT_GE(refusal.at, before);
        if (c.claimed.width > 0) {
            EXPECT_EQ(refusal.width, c.claimed.width);
            EXPECT_EQ(refusal.height, c.claimed.height);
        }
    }
}

// Cameras send JPEGs of other sizes than their stream's header says, and
// change the size mid-stream: each picture is shown at its own size, in
// every chroma layout, and the pin's pictures and copies follow it.
TEST_F(VideoSourceTest, JpegsOfAnotherSizeThanTheStreamsAreShownAtTheirOwnSize) {
    const struct {
        int width;
        int height;
        Chroma chroma;
    } cases[] = {
        {640, 480, Chroma::Yuv422}, // a first picture larger than the header
        {640, 480, Chroma::Yuv420}, {64, 48, Chroma::Yuv422},     {336, 240, Chroma::Yuv420},
        {240, 320, Chroma::Yuv422}, {4096, 1024, Chroma::Yuv420}, {320, 240, Chroma::Yuv422},
    };
    Begin(StreamKind::Mjpeg, 320, 240);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) +
                     (c.chroma == Chroma::Yuv422 ? " 4:2:2" : " 4:2:0"));
        sim::VideoScene scene(c.width, c.height);
        scene.Render(c.width);
        Send(c.chroma == Chroma::Yuv422 ? test::EncodeScene(scene) : TurboJpeg420(scene));
        ASSERT_EQ(Fill(), FillResult::Filled);
        ASSERT_NE(sample.picture, nullptr);
        EXPECT_EQ(sample.picture->Width(), c.width);
        EXPECT_EQ(sample.picture->Height(), c.height);
        const Planes shown = Sampled();
        const std::vector<std::uint8_t> luma(scene.Y(), scene.Y() + shown.y.size());
        EXPECT_LT(MeanDifference(shown.y, luma), 2.0);
        EXPECT_EQ(Copy().y, shown.y);
        EXPECT_EQ(Pin().PictureSize().width, c.width);
        EXPECT_EQ(Pin().PictureSize().height, c.height);
    }
    EXPECT_EQ(Pin().LatestRefusal().reason, DecodeRefusal::None);
    EXPECT_EQ(Pin().Format().width, 320) << "the stream's header stays what it said";
}

// A server that sends a JPEG claiming a huge picture, twice a second, once
// drove the client to gigabytes: the decoder must refuse it from its frame
// header, before it allocates for the picture.
TEST_F(VideoSourceTest, AJpegClaimingAHugePictureIsRefusedBeforeItsMemoryIsTaken) {
    // A width that is no multiple of the decoder's line alignment: the
    // bound must still let the stream's own pictures through.
    Begin(StreamKind::Mjpeg, 100, 50);
    Send(SceneJpegOfSize(100, 50));
    ASSERT_EQ(Fill(), FillResult::Filled);
    const Planes good = Sampled();
    ASSERT_NE(good.y[0], 16); // a picture came, not the black one
    const std::int64_t before = ResidentBytes();
    Send(ProgressiveJpegClaiming(16000, 16000));
    ASSERT_EQ(Fill(), FillResult::Filled);
    EXPECT_EQ(sample.picture, nullptr); // a bad packet: no new picture
    EXPECT_EQ(Copy().y, good.y);
    // The decoder keeps what it allocated, so it still counts here.
    EXPECT_LT(ResidentBytes() - before, 64 << 20);
}

TEST_F(VideoSourceTest, RawPacketOfTheWrongSizeIsNotRead) {
    const Planes in(8, 4, 5);
    Begin(StreamKind::RawYuv422, in.width, in.height);
    Send(in.Raw());
    ASSERT_EQ(Fill(), FillResult::Filled);
    std::vector<std::uint8_t> shorter = Planes(8, 4, 6).Raw();
    shorter.resize(shorter.size() - 1);
    Send(shorter);
    ASSERT_EQ(Fill(), FillResult::Filled);
    EXPECT_EQ(sample.picture, nullptr);
    EXPECT_EQ(Pin().LatestRefusal().reason, DecodeRefusal::Undecodable);
    EXPECT_EQ(Copy().y, in.y);
}

TEST_F(VideoSourceTest, AppliedFilterSettingsReachTheNextPictureButNotTheStore) {
    const Planes in(8, 2, 7);
    Begin(StreamKind::RawYuv422, in.width, in.height);
    FilterSettings settings;
    settings.brightnessOn = 1;
    settings.brightnessAuto = 0;
    settings.brightnessValue = 50;
    Pin().ApplyFilterSettings(&settings);
    EXPECT_EQ(LoadFilterSettings(), FilterSettings{}); // the filters panel stores them
    Send(in.Raw());
    ASSERT_EQ(Fill(), FillResult::Filled);
    const Planes out = Copy();
    for (std::size_t i = 0; i < in.y.size(); ++i)
        ASSERT_EQ(out.y[i], std::min(in.y[i] + 50, 255));
    EXPECT_EQ(out.cb, in.cb);
}

// A JPEG picture is decoded into the buffers it is filtered in.
TEST_F(VideoSourceTest, FiltersChangeJpegPicturesAndLeaveThemWhenOff) {
    const SceneJpeg scene(Chroma::Yuv422);
    Begin(StreamKind::Mjpeg, scene.source.width, scene.source.height);
    const auto pictureWith = [&](const FilterSettings& settings) {
        Pin().ApplyFilterSettings(&settings);
        Send(scene.jpeg);
        EXPECT_EQ(Fill(), FillResult::Filled);
        return Copy();
    };
    const Planes plain = pictureWith(FilterSettings{});
    FilterSettings brighter;
    brighter.brightnessOn = 1;
    brighter.brightnessAuto = 0;
    brighter.brightnessValue = 50;
    const Planes bright = pictureWith(brighter);
    for (std::size_t i = 0; i < plain.y.size(); ++i)
        ASSERT_EQ(bright.y[i], std::min(plain.y[i] + 50, 255)) << i;
    EXPECT_EQ(bright.cb, plain.cb);
    for (int round = 0; round < 2; ++round) // each of the two buffers the pictures take turns in
        EXPECT_EQ(pictureWith(FilterSettings{}).y, plain.y);
}

} // namespace
} // namespace zelk
