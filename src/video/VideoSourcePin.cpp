#include "video/VideoSourcePin.h"

#include "video/PictureOps.h"
#include "video/PictureStatistics.h"

#include <algorithm>
#include <cstring>

namespace zelk {

std::shared_ptr<const VideoSourcePin::FilterState>
VideoSourcePin::MakeFilterState(const FilterSettings& settings) {
    auto state = std::make_shared<FilterState>();
    state->settings = settings;
    state->statisticsNeeded = StatisticsNeeded(settings);
    state->tables = BuildFilterTables(settings, PictureStatistics::Neutral());
    return state;
}

VideoSourcePin::VideoSourcePin(FrameQueue& queue, const FilterSettings& filters,
                               DecodeHook decodeHook)
    : queue_(queue), decodeHook_(std::move(decodeHook)), kind_(queue.Format().kind),
      generation_(queue.Generation()), format_{queue.Format().width, queue.Format().height},
      pictureFits_(PictureFitsBuffers(format_.width, format_.height)),
      pool_(
          PicturePool::Create(pictureFits_ ? format_.width : 0, pictureFits_ ? format_.height : 0)),
      work_(pool_->Take()), picture_(pool_->Take()) {
    const std::int64_t width = pictureFits_ ? format_.width : 0;
    captionMask_ =
        std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(width * kCaptionLines));
    filterState_.store(MakeFilterState(filters));
}

VideoSourcePin::~VideoSourcePin() {
    // A snapshot or recording that waits for a picture must not wait for ever.
    pictureEvent_.Set();
}

void VideoSourcePin::Stop() {
    stopped_ = true;
    queue_.Interrupt();
}

FillResult VideoSourcePin::FillBuffer(VideoSample& sample) {
    std::lock_guard fill(fillLock_);
    if (!pictureFits_)
        return FillResult::Stopped;

    const FramePacketPtr packet = queue_.Take(stopped_, generation_);
    if (packet == nullptr)
        return FillResult::Stopped;

    const std::int32_t milliseconds = packet->Duration() / 10'000;
    picturesDelivered_ += 1;
    totalMilliseconds_ += milliseconds;
    {
        std::lock_guard lock(pictureMutex_);
        millisecondsSinceCopy_ += milliseconds;
    }

    // A packet without a usable picture delivers the previous one again.
    ProcessPacket(packet);
    // Only this thread changes the picture: no lock to read it.
    sample.picture = picture_;
    sample.tag = received_ != nullptr ? received_->Tag() : -1;

    sample.start = streamTime_;
    sample.end = streamTime_ + packet->Duration();
    streamTime_ = sample.end;
    return FillResult::Filled;
}

bool VideoSourcePin::ProcessPacket(const FramePacketPtr& received) {
    const FramePacket& packet = *received;
    const std::int32_t width = format_.width;
    const std::int32_t height = format_.height;
    // An empty packet holds no picture: a replay hands one to move the
    // stream's time on while the picture stays.
    if (width < 2 || packet.Length() == 0)
        return false;
    if (decodeHook_)
        decodeHook_();
    PlanarPicture picture;
    switch (static_cast<StreamKind>(kind_)) {
    case StreamKind::RawYuv422: {
        const std::int64_t pixels = std::int64_t{width} * height;
        if (packet.Length() != 2 * pixels)
            return false;
        const std::uint8_t* data = packet.Data();
        picture = PlanarPicture{data,  data + pixels, data + 3 * pixels / 2, width, width / 2,
                                width, height};
        break;
    }
    case StreamKind::Mjpeg: {
        const PictureBuffers work{work_->Y(), work_->Cb(), work_->Cr(), width,
                                  width / 2,  width,       height};
        // The pictures are filtered into buffers of the stream's size.
        if (!decoder_.Decode(packet, width, height, picture, &work) || picture.width != width ||
            picture.height != height)
            return false;
        break;
    }
    default:
        return false;
    }
    ProcessPicture(picture, received);
    return true;
}

void VideoSourcePin::ProcessPicture(const PlanarPicture& in, FramePacketPtr packet) {
    const std::shared_ptr<const FilterState> state = filterState_.load();
    const FilterTables* tables = &state->tables;
    if (state->statisticsNeeded) {
        pictureTables_ = BuildFilterTables(state->settings, GatherStatistics(in));
        tables = &pictureTables_;
    }
    ApplyFilterTables(*tables, in, work_->Y(), work_->Cb(), work_->Cr());
    SharedPicture previous;
    {
        std::lock_guard lock(pictureMutex_);
        previous = std::move(picture_);
        picture_ = std::move(work_);
        // The previous packet goes with this one, outside the lock.
        received_.swap(packet);
    }
    // Not the previous picture: the renderer may still show it.
    work_ = pool_->Take();
    pictureEvent_.Set();
}

std::int64_t VideoSourcePin::CopyPicture(std::uint8_t* dstY, std::uint8_t* dstCb,
                                         std::uint8_t* dstCr, bool withCaption) {
    const std::int64_t width = format_.width;
    const std::int64_t height = format_.height;
    std::lock_guard lock(pictureMutex_);
    const std::int64_t milliseconds = millisecondsSinceCopy_;
    millisecondsSinceCopy_ = 0;
    if (!pictureFits_)
        return milliseconds;
    // The picture's planes are tightly packed already.
    std::memcpy(dstY, picture_->Y(), static_cast<std::size_t>(width * height));
    std::memcpy(dstCb, picture_->Cb(), static_cast<std::size_t>(width / 2 * height));
    std::memcpy(dstCr, picture_->Cr(), static_cast<std::size_t>(width / 2 * height));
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

FramePacketPtr VideoSourcePin::ReceivedPacket() {
    std::lock_guard lock(pictureMutex_);
    return received_;
}

void VideoSourcePin::WriteCaptionMask(std::span<const std::uint8_t> mask) {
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
    const FilterSettings next = settings != nullptr ? *settings : CurrentFilterSettings();
    filterState_.store(MakeFilterState(next));
}

FilterSettings VideoSourcePin::CurrentFilterSettings() const {
    return filterState_.load()->settings;
}

} // namespace zelk
