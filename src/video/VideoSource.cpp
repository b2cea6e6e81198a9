/*
 * Fills the caller's samples with pictures made from queued packets. FillBuffer takes one packet,
 * ProcessPacket finds or decodes its planes, ProcessPicture filters them into the work planes and
 * swaps those with the picture planes, and WriteSample copies the result out in the sample's
 * layout. CopyPicture and WriteCaptionMask reach the picture and the caption mask under
 * pictureMutex_, while new filter settings arrive as one swapped pointer.
 */
#include "video/VideoSource.h"

#include "video/PictureOps.h"

#include <algorithm>
#include <cstring>

namespace zelk {
namespace {

// Video black, so that a picture shown before any was decoded is dark.
constexpr std::uint8_t kBlackLuma = 16;
constexpr std::uint8_t kNeutralChroma = 128;

// The allocation leaves the bytes uninitialized because memset then writes them all; a size of 0
// gives an empty plane.
std::unique_ptr<std::uint8_t[]> NewPlane(std::int64_t size, std::uint8_t fill) {
    auto plane = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(size));
    std::memset(plane.get(), fill, static_cast<std::size_t>(size));
    return plane;
}

// Whether the sample holds a picture of the format in its layout.
bool SampleFits(const VideoSample& sample, const VideoFormat& format) {
    const std::int64_t width = format.width;
    const std::int64_t height = format.height;
    // YUY2 rows may be padded, so the test is on the pitch, size / height. At 640 x 480 a row
    // needs 1280 bytes and the sample at least 614,400.
    if (sample.layout == SampleLayout::Yuy2)
        return sample.size / height >= 4 * (width / 2);
    return sample.size >= width * height + 2 * (width / 2 * height);
}

} // namespace

// The neutral tables serve as they are unless the settings need statistics; ProcessPicture then
// builds tables for each picture.
std::shared_ptr<const VideoSourcePin::FilterState>
VideoSourcePin::MakeFilterState(const FilterSettings& settings) {
    auto state = std::make_shared<FilterState>();
    state->settings = settings;
    state->statisticsNeeded = StatisticsNeeded(settings);
    state->tables = BuildFilterTables(settings, PictureStatistics::Neutral());
    return state;
}

// A format that does not fit gets planes of zero bytes, and the methods that touch them test
// pictureFits_ first.
VideoSourcePin::VideoSourcePin(FrameQueue& queue, const FilterSettings& filters)
    : queue_(queue), kind_(queue.Format().kind),
      generation_(queue.Generation()), format_{queue.Format().width, queue.Format().height},
      pictureFits_(PictureFitsBuffers(format_.width, format_.height)) {
    const std::int64_t width = pictureFits_ ? format_.width : 0;
    const std::int64_t height = pictureFits_ ? format_.height : 0;
    pictureY_ = NewPlane(width * height, kBlackLuma);
    pictureCb_ = NewPlane(width / 2 * height, kNeutralChroma);
    pictureCr_ = NewPlane(width / 2 * height, kNeutralChroma);
    // The work planes match the picture planes in size because ProcessPicture exchanges the two
    // sets by pointer.
    workY_ = NewPlane(width * height, kBlackLuma);
    workCb_ = NewPlane(width / 2 * height, kNeutralChroma);
    workCr_ = NewPlane(width / 2 * height, kNeutralChroma);
    // A mask of zeros changes nothing when ORed into the luma, so no caption shows until one is
    // written.
    captionMask_ = NewPlane(width * kCaptionLines, 0);
    filterState_.store(MakeFilterState(filters));
}

VideoSourcePin::~VideoSourcePin() {
    // A snapshot or recording that waits for a picture must not wait for ever.
    pictureEvent_.Set();
}

void VideoSourcePin::Stop() {
    // Set before the interrupt, so that a wait in queue_.Take that it ends finds the flag already
    // up.
    stopped_ = true;
    queue_.Interrupt();
}

FillResult VideoSourcePin::FillBuffer(VideoSample* sample) {
    if (sample == nullptr || sample->data == nullptr)
        return FillResult::NoSample;
    std::lock_guard fill(fillLock_);
    if (!pictureFits_)
        return FillResult::Stopped;
    // Tested before Take, so that a sample too small for the picture does not use up a packet.
    if (!SampleFits(*sample, format_))
        return FillResult::NoSample;

    const FramePacketPtr packet = queue_.Take(stopped_, generation_);
    if (packet == nullptr)
        return FillResult::Stopped;

    // 10,000 units of 100 ns make a millisecond, and the remainder is dropped: 333,667 counts as
    // 33. The sample times below keep the full duration.
    const std::int32_t milliseconds = packet->Duration() / 10'000;
    picturesDelivered_ += 1;
    totalMilliseconds_ += milliseconds;
    {
        // CopyPicture resets this count from other threads. The lock ends before ProcessPacket,
        // which takes the same mutex further down.
        std::lock_guard lock(pictureMutex_);
        millisecondsSinceCopy_ += milliseconds;
    }

    // A packet without a usable picture delivers the previous one again.
    ProcessPacket(*packet);
    WriteSample(*sample);

    // Samples join without gaps: two packets of 400,000 units run from 0 to 400,000 and on to
    // 800,000.
    sample->start = streamTime_;
    sample->end = streamTime_ + packet->Duration();
    sample->syncPoint = true;
    streamTime_ = sample->end;
    return FillResult::Filled;
}

bool VideoSourcePin::ProcessPacket(const FramePacket& packet) {
    const std::int32_t width = format_.width;
    const std::int32_t height = format_.height;
    if (width < 2)
        return false;
    PlanarPicture picture;
    switch (static_cast<StreamKind>(kind_)) {
    case StreamKind::RawYuv422: {
        const std::int64_t pixels = std::int64_t{width} * height;
        // 4:2:2 takes two bytes a pixel: 320 x 240 is 76,800 pixels, so only a packet of 153,600
        // bytes passes.
        if (packet.Length() != 2 * pixels)
            return false;
        const std::uint8_t* data = packet.Data();
        // The planes are read inside the packet, at offsets 0, 76,800 and 115,200 for 320 x 240;
        // FillBuffer keeps the packet alive meanwhile.
        picture = PlanarPicture{data,  data + pixels, data + 3 * pixels / 2, width, width / 2,
                                width, height};
        break;
    }
    case StreamKind::Mjpeg: {
        const PictureBuffers work{workY_.get(), workCb_.get(), workCr_.get(), width, width / 2};
        if (!decoder_.Decode(packet, width, height, picture, &work))
            return false;
        break;
    }
    default:
        return false;
    }
    ProcessPicture(picture);
    return true;
}

void VideoSourcePin::ProcessPicture(const PlanarPicture& in) {
    const std::shared_ptr<const FilterState> state = filterState_.load();
    const FilterTables* tables = &state->tables;
    if (state->statisticsNeeded) {
        // Measured before filtering, which may overwrite the input when it was decoded into the
        // work planes.
        pictureTables_ = BuildFilterTables(state->settings, GatherStatistics(in));
        tables = &pictureTables_;
    }
    ApplyFilterTables(*tables, in, workY_.get(), workCb_.get(), workCr_.get());
    {
        // Only pointers move under the lock, and all three together, so a copy cannot mix planes
        // of two pictures. The old picture becomes the next work space.
        std::lock_guard lock(pictureMutex_);
        std::swap(pictureY_, workY_);
        std::swap(pictureCb_, workCb_);
        std::swap(pictureCr_, workCr_);
    }
    pictureEvent_.Set();
}

void VideoSourcePin::WriteSample(const VideoSample& sample) const {
    const std::int64_t width = format_.width;
    const std::int64_t height = format_.height;
    // Only this thread changes the picture buffers: no lock to read them.
    if (sample.layout == SampleLayout::Yuy2) {
        PackYuy2(pictureY_.get(), pictureCb_.get(), pictureCr_.get(), format_.width, format_.height,
                 sample.data, sample.size / height);
        return;
    }
    // The planes follow each other without gaps: at 640 x 480 the second starts at byte 307,200
    // and the third at 460,800.
    const auto luma = static_cast<std::size_t>(width * height);
    const auto chroma = static_cast<std::size_t>(width / 2 * height);
    std::memcpy(sample.data, pictureY_.get(), luma);
    std::memcpy(sample.data + luma, pictureCb_.get(), chroma);
    std::memcpy(sample.data + luma + chroma, pictureCr_.get(), chroma);
}

std::int64_t VideoSourcePin::CopyPicture(std::uint8_t* dstY, std::uint8_t* dstCb,
                                         std::uint8_t* dstCr, bool withCaption) {
    const std::int64_t width = format_.width;
    const std::int64_t height = format_.height;
    std::lock_guard lock(pictureMutex_);
    // Read and cleared under one lock, so no delivered time is reported twice: after three packets
    // of 40 ms, one copy returns 120 and the next 0.
    const std::int64_t milliseconds = millisecondsSinceCopy_;
    millisecondsSinceCopy_ = 0;
    if (!pictureFits_)
        return milliseconds;
    // The picture buffers are tightly packed already.
    std::memcpy(dstY, pictureY_.get(), static_cast<std::size_t>(width * height));
    std::memcpy(dstCb, pictureCb_.get(), static_cast<std::size_t>(width / 2 * height));
    std::memcpy(dstCr, pictureCr_.get(), static_cast<std::size_t>(width / 2 * height));
    if (withCaption) {
        // The caption's bottom line on the picture's bottom line; a picture
        // lower than the caption gets the caption's lowest lines only.
        const std::int64_t lines = std::min<std::int64_t>(kCaptionLines, height);
        std::uint8_t* to = dstY + (height - lines) * width;
        const std::uint8_t* mask = captionMask_.get() + (kCaptionLines - lines) * width;
        for (std::int64_t j = 0; j < lines * width; ++j)
            to[j] |= mask[j];
    }
    return milliseconds;
}

void VideoSourcePin::WriteCaptionMask(std::span<const std::uint8_t> mask) {
    // A longer mask is cut to the buffer; a shorter one replaces only the first bytes and leaves
    // the rest as they were.
    const std::size_t size = std::min<std::size_t>(
        mask.size(), pictureFits_ ? static_cast<std::size_t>(format_.width) * kCaptionLines : 0);
    std::lock_guard lock(pictureMutex_);
    std::memcpy(captionMask_.get(), mask.data(), size);
}

std::int32_t VideoSourcePin::AverageFrameDuration() const {
    const std::int64_t pictures = picturesDelivered_.load();
    // An average of per-packet milliseconds, each of which fits.
    return pictures > 0 ? static_cast<std::int32_t>(totalMilliseconds_.load() / pictures) : 0;
}

void VideoSourcePin::ApplyFilterSettings(const FilterSettings* settings) {
    // Given null, this rebuilds the state from the settings in force.
    const FilterSettings next = settings != nullptr ? *settings : CurrentFilterSettings();
    filterState_.store(MakeFilterState(next));
}

FilterSettings VideoSourcePin::CurrentFilterSettings() const {
    return filterState_.load()->settings;
}

} // namespace zelk
