#include "video/VideoSourcePin.h"

#include "picture/PictureOps.h"
#include "picture/PictureStatistics.h"

#include <algorithm>
#include <cstring>

namespace zelk {

// The state is complete before it is returned as const, so a reader can hold it without a lock
// while another is stored.
std::shared_ptr<const VideoSourcePin::FilterState>
VideoSourcePin::MakeFilterState(const FilterSettings& settings) {
    auto state = std::make_shared<FilterState>();
    state->settings = settings;
    state->statisticsNeeded = StatisticsNeeded(settings);
    state->tables = BuildFilterTables(settings, PictureStatistics::Neutral());
    return state;
}

VideoSourcePin::VideoSourcePin(FrameQueue& queue, const FilterSettings& filters,
                               DecodeHook decodeHook, StreamStatistics* statistics)
    : queue_(queue), decodeHook_(std::move(decodeHook)), statistics_(statistics),
      kind_(queue.Format().kind),
      generation_(queue.Generation()), format_{queue.Format().width, queue.Format().height},
      pictureFits_(PictureFitsBuffers(format_.width, format_.height)), pool_(PicturePool::Create()),
      captionMask_(
          std::make_unique<std::uint8_t[]>(std::size_t{kMaxPictureWidth} * kCaptionLines)) {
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
    packetsTaken_ += 1;
    totalMilliseconds_ += milliseconds;
    // An empty packet holds no picture and refuses none: a replay hands one
    // to move the stream's time on while the picture stays.
    DecodeOutcome outcome{DecodeRefusal::None, 0, 0};
    if (packet->Length() > 0) {
        const auto began = std::chrono::steady_clock::now();
        outcome = ProcessPacket(packet);
        if (statistics_ != nullptr)
            statistics_->NoteDecoded(std::chrono::steady_clock::now() - began, !outcome);
    }
    const bool pictured = packet->Length() > 0 && outcome;
    {
        std::lock_guard lock(pictureMutex_);
        millisecondsSinceCopy_ += milliseconds;
        // A picture that claims no size at all is not one too large to hold.
        if (!outcome)
            refusal_ = {outcome.width > 0 && outcome.height > 0 ? outcome.refusal
                                                                : DecodeRefusal::Undecodable,
                        outcome.width, outcome.height, std::chrono::steady_clock::now()};
    }
    pictureEvent_.Set();
    // Only this thread changes the picture: no lock to read it.
    sample.picture = pictured ? picture_ : nullptr;
    sample.arrivedAt = packet->ArrivedAt();
    // The frame the sample stands for, shown or not: a replay steps past a
    // damaged frame too.
    sample.tag = packet->Tag();

    sample.start = streamTime_;
    sample.end = streamTime_ + packet->Duration();
    streamTime_ = sample.end;
    return FillResult::Filled;
}

PictureBuffers VideoSourcePin::WorkBuffers(std::int32_t width, std::int32_t height) {
    if (work_ == nullptr || work_->Width() != width || work_->Height() != height)
        work_ = pool_->Take(width, height);
    return {work_->Y(), work_->Cb(), work_->Cr(), width, width / 2, width, height};
}

DecodeOutcome VideoSourcePin::ProcessPacket(const FramePacketPtr& received) {
    const FramePacket& packet = *received;
    const std::int32_t width = format_.width;
    const std::int32_t height = format_.height;
    const DecodeOutcome undecodable{DecodeRefusal::Undecodable, 0, 0};
    if (decodeHook_)
        decodeHook_();
    PlanarPicture picture;
    switch (static_cast<StreamKind>(kind_)) {
    case StreamKind::RawYuv422: {
        const std::int64_t pixels = std::int64_t{width} * height;
        if (width < 2 || packet.Length() != 2 * pixels)
            return undecodable;
        const std::uint8_t* data = packet.Data();
        picture = PlanarPicture{data,  data + pixels, data + 3 * pixels / 2, width, width / 2,
                                width, height};
        break;
    }
    case StreamKind::Mjpeg: {
        // Decoded into the work picture when the JPEG is of its size (the
        // usual case), else into the decoder's own planes and filtered from there.
        const PictureBuffers work = WorkBuffers(work_ != nullptr ? work_->Width() : width,
                                                work_ != nullptr ? work_->Height() : height);
        const DecodeOutcome outcome = decoder_.Decode(packet, width, height, picture, &work);
        if (!outcome)
            return outcome;
        if (picture.width < 2)
            return {DecodeRefusal::Undecodable, picture.width, picture.height};
        break;
    }
    default:
        return undecodable;
    }
    ProcessPicture(picture, received);
    return {DecodeRefusal::None, picture.width, picture.height};
}

void VideoSourcePin::ProcessPicture(const PlanarPicture& in, FramePacketPtr packet) {
    const std::shared_ptr<const FilterState> state = filterState_.load();
    const FilterTables* tables = &state->tables;
    if (state->statisticsNeeded) {
        pictureTables_ = BuildFilterTables(state->settings, GatherStatistics(in));
        tables = &pictureTables_;
    }
    const PictureBuffers out = WorkBuffers(in.width, in.height);
    ApplyFilterTables(*tables, in, out.y, out.cb, out.cr);
    picturesDelivered_ += 1;
    SharedPicture previous;
    {
        std::lock_guard lock(pictureMutex_);
        previous = std::move(picture_);
        picture_ = std::move(work_);
        processedAt_ = std::chrono::steady_clock::now();
        // The previous packet goes with this one, outside the lock.
        received_.swap(packet);
    }
    // Not the previous picture: the renderer may still show it. The next
    // work picture is taken when the next picture needs it, of its size.
}

PictureCopy VideoSourcePin::CopyPicture(std::uint8_t* dstY, std::uint8_t* dstCb,
                                        std::uint8_t* dstCr, bool withCaption) {
    std::lock_guard lock(pictureMutex_);
    PictureCopy copy;
    copy.milliseconds = millisecondsSinceCopy_;
    millisecondsSinceCopy_ = 0;
    if (picture_ == nullptr)
        return copy;
    const std::int64_t width = picture_->Width();
    const std::int64_t height = picture_->Height();
    copy.copied = true;
    copy.width = picture_->Width();
    copy.height = picture_->Height();
    copy.processedAt = processedAt_;
    // The picture's planes are tightly packed already.
    std::memcpy(dstY, picture_->Y(), static_cast<std::size_t>(width * height));
    std::memcpy(dstCb, picture_->Cb(), static_cast<std::size_t>(width / 2 * height));
    std::memcpy(dstCr, picture_->Cr(), static_cast<std::size_t>(width / 2 * height));
    if (withCaption && captionWidth_ == width) {
        // The caption's bottom line on the picture's bottom line; a picture
        // lower than the caption gets the caption's lowest lines only.
        const std::int64_t lines = std::min<std::int64_t>(kCaptionLines, height);
        std::uint8_t* to = dstY + (height - lines) * width;
        const std::uint8_t* mask = captionMask_.get() + (kCaptionLines - lines) * width;
        for (std::int64_t j = 0; j < lines * width; ++j)
            to[j] |= mask[j];
    }
    return copy;
}

VideoFormat VideoSourcePin::PictureSize() {
    std::lock_guard lock(pictureMutex_);
    if (picture_ == nullptr)
        return format_;
    return {picture_->Width(), picture_->Height()};
}

FramePacketPtr VideoSourcePin::ReceivedPacket(VideoFormat* size) {
    std::lock_guard lock(pictureMutex_);
    if (size != nullptr && picture_ != nullptr)
        *size = {picture_->Width(), picture_->Height()};
    return received_;
}

PictureRefusal VideoSourcePin::LatestRefusal() {
    std::lock_guard lock(pictureMutex_);
    return refusal_;
}

void VideoSourcePin::WriteCaptionMask(std::span<const std::uint8_t> mask, std::int32_t width) {
    const std::int32_t maskWidth = std::clamp(width, 0, kMaxPictureWidth);
    const std::size_t size =
        std::min<std::size_t>(mask.size(), std::size_t(maskWidth) * kCaptionLines);
    std::lock_guard lock(pictureMutex_);
    std::memcpy(captionMask_.get(), mask.data(), size);
    captionWidth_ = maskWidth;
}

std::int32_t VideoSourcePin::AverageFrameDuration() const {
    const std::int64_t packets = packetsTaken_.load();
    // An average of per-packet milliseconds, each of which fits.
    return packets > 0 ? static_cast<std::int32_t>(totalMilliseconds_.load() / packets) : 0;
}

void VideoSourcePin::ApplyFilterSettings(const FilterSettings* settings) {
    const FilterSettings next = settings != nullptr ? *settings : CurrentFilterSettings();
    filterState_.store(MakeFilterState(next));
}

FilterSettings VideoSourcePin::CurrentFilterSettings() const {
    // The loaded pointer lives until the settings are copied, even if another state is stored
    // meanwhile.
    return filterState_.load()->settings;
}

} // namespace zelk
