#include "video/VideoRenderer.h"

#include <algorithm>
#include <system_error>

namespace zelk {
namespace {

// Images kept for reuse: one being converted, the published one, the one the
// window shows, and two that the display server may still be reading from
// shared memory. Where more are held, a fresh image is made: the renderer
// never waits for one to come back.
constexpr std::size_t kImagePoolSize = 5;

// How often an early picture looks whether newer ones queue up behind it.
constexpr std::chrono::milliseconds kBacklogCheck{10};

} // namespace

void StreamClock::Run(Clock::time_point now) {
    if (running_)
        return;
    zero_ = now - shown_;
    running_ = true;
}

void StreamClock::Pause(Clock::time_point now) {
    if (!running_)
        return;
    shown_ = now - zero_;
    running_ = false;
}

StreamClock::Clock::time_point StreamClock::TimeOf(std::int64_t streamTime) const {
    return zero_ + std::chrono::duration_cast<Clock::duration>(
                       std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>(streamTime));
}

std::unique_ptr<VideoRenderer> VideoRenderer::Create(PictureReady pictureReady,
                                                     ImageAllocator allocator,
                                                     PictureShown pictureShown) {
    std::unique_ptr<VideoRenderer> renderer(
        new VideoRenderer(std::move(pictureReady), std::move(allocator), std::move(pictureShown)));
    try {
        renderer->thread_ = std::thread(&VideoRenderer::StreamingLoop, renderer.get());
    } catch (const std::system_error&) {
        return nullptr;
    }
    return renderer;
}

VideoRenderer::VideoRenderer(PictureReady pictureReady, ImageAllocator allocator,
                             PictureShown pictureShown)
    : pictureReady_(std::move(pictureReady)), allocator_(std::move(allocator)),
      pictureShown_(std::move(pictureShown)) {
    imagePool_.reserve(kImagePoolSize);
}

VideoRenderer::~VideoRenderer() {
    Stop();
}

bool VideoRenderer::Connect(VideoSourcePin& pin) {
    const VideoFormat format = pin.Format();
    if (format.width < 2 || !PictureFitsBuffers(format.width, format.height))
        return false;
    format_ = format;
    std::lock_guard lock(stateMutex_);
    pin_ = &pin;
    return true;
}

void VideoRenderer::Run() {
    {
        std::lock_guard lock(stateMutex_);
        if (pin_ == nullptr)
            return;
        started_ = true;
        clock_.Run(StreamClock::Clock::now());
    }
    stateChanged_.notify_all();
}

void VideoRenderer::Pause() {
    {
        std::lock_guard lock(stateMutex_);
        clock_.Pause(StreamClock::Clock::now());
    }
    stateChanged_.notify_all();
}

void VideoRenderer::RequestStop() {
    VideoSourcePin* pin = nullptr;
    {
        std::lock_guard lock(stateMutex_);
        stopping_ = true;
        pin = pin_;
    }
    stateChanged_.notify_all();
    if (pin != nullptr)
        pin->Stop(); // a fill waiting for a packet returns at once
}

void VideoRenderer::Stop() {
    RequestStop();
    if (thread_.joinable())
        thread_.join();
}

void VideoRenderer::StreamingLoop() {
    VideoSourcePin* pin = nullptr;
    {
        std::unique_lock lock(stateMutex_);
        stateChanged_.wait(lock, [this] { return stopping_ || started_; });
        if (stopping_)
            return;
        pin = pin_;
    }
    for (;;) {
        VideoSample sample;
        if (pin->FillBuffer(sample) != FillResult::Filled)
            break;
        // A sample without a picture keeps its time, and the shown picture stays.
        if (!WaitUntilDue(sample.start))
            return;
        if (sample.picture != nullptr)
            Present(sample);
        if (presented_)
            presented_(sample.tag);
    }
    // The source ended the stream, or Stop() ended the fill. Either way the
    // last picture stays until the renderer is released.
    std::lock_guard lock(stateMutex_);
    streamEnded_ = !stopping_;
}

bool VideoRenderer::WaitUntilDue(std::int64_t start) {
    std::unique_lock lock(stateMutex_);
    for (;;) {
        if (stopping_)
            return false;
        if (!clock_.IsRunning()) {
            stateChanged_.wait(lock);
            continue;
        }
        // On time, or late: shown at once. Early only while nothing newer
        // waits behind it: a server whose clock runs a little fast would
        // otherwise build up a backlog, and the picture would fall behind
        // the vehicle more and more.
        const StreamClock::Clock::time_point now = StreamClock::Clock::now();
        const StreamClock::Clock::time_point due = clock_.TimeOf(start);
        if (now >= due || pin_->PicturesWaiting() > 0)
            return true;
        stateChanged_.wait_until(lock, std::min(due, now + kBacklogCheck));
    }
}

void VideoRenderer::Present(VideoSample& sample) {
    SharedPicture previous; // handed back to the source's pool outside the lock
    {
        std::lock_guard lock(presentMutex_);
        previous = std::move(front_);
        front_ = std::move(sample.picture);
        frontStart_ = sample.start;
        frontArrivedAt_ = sample.arrivedAt;
        ConvertFrontLocked();
    }
    if (pictureShown_)
        pictureShown_();
    if (!notifyPending_.exchange(true) && pictureReady_)
        pictureReady_();
}

void VideoRenderer::SetVideoPosition(double zoom, std::int32_t clientWidth,
                                     std::int32_t clientHeight) {
    std::lock_guard lock(presentMutex_);
    zoom_ = zoom;
    clientWidth_ = clientWidth;
    clientHeight_ = clientHeight;
    if (front_ != nullptr)
        ConvertFrontLocked();
}

RenderedPicture VideoRenderer::TakePicture() {
    // Re-armed first: a picture published from here on is notified again.
    notifyPending_ = false;
    std::lock_guard lock(publishedMutex_);
    return published_;
}

void VideoRenderer::ConvertFrontLocked() {
    RenderedPicture picture;
    picture.start = frontStart_;
    picture.arrivedAt = frontArrivedAt_;
    picture.serial = ++serial_;
    picture.width = front_->Width();
    picture.height = front_->Height();
    picture.layout =
        ComputeVideoLayout(picture.width, picture.height, zoom_, clientWidth_, clientHeight_);
    const ConversionPlan plan =
        PlanConversion(picture.width, picture.height, picture.layout, clientWidth_, clientHeight_);
    if (!plan.IsEmpty()) {
        QImage image = ImageFromPoolLocked(plan.image.Width(), plan.image.Height());
        if (!image.isNull() && converter_.Convert(front_->View(), plan.crop, image)) {
            picture.image = std::move(image);
            picture.imageRect = plan.image;
            picture.visible = plan.visible;
        }
    }
    std::lock_guard lock(publishedMutex_);
    published_ = std::move(picture);
}

void VideoRenderer::FreeSlot(void* slot) {
    const std::unique_ptr<std::shared_ptr<PoolSlot>> released(
        static_cast<std::shared_ptr<PoolSlot>*>(slot));
    (*released)->free.store(true, std::memory_order_release);
}

QImage VideoRenderer::ImageFromPoolLocked(std::int32_t width, std::int32_t height) {
    const QSize size(width, height);
    std::shared_ptr<PoolSlot>* chosen = nullptr;
    std::shared_ptr<PoolSlot>* reusable = nullptr;
    for (std::shared_ptr<PoolSlot>& slot : imagePool_) {
        if (!slot->free.load(std::memory_order_acquire))
            continue; // the window, the display server or the published picture holds it
        if (slot->memory.size() == size) {
            chosen = &slot;
            break;
        }
        reusable = &slot;
    }
    if (chosen == nullptr) {
        QImage fresh = allocator_ ? allocator_(width, height) : QImage(size, QImage::Format_RGB32);
        if (fresh.isNull())
            return {};
        auto slot = std::make_shared<PoolSlot>();
        slot->memory = std::move(fresh);
        if (reusable == nullptr && imagePool_.size() < kImagePoolSize)
            chosen = &imagePool_.emplace_back(std::move(slot));
        else {
            // All held: the oldest slot's memory goes with its last copy.
            chosen = reusable != nullptr ? reusable : &imagePool_[serial_ % kImagePoolSize];
            *chosen = std::move(slot);
        }
    }
    PoolSlot& slot = **chosen;
    slot.free.store(false, std::memory_order_relaxed);
    QImage& memory = slot.memory;
    // Only the slot holds its memory's image: bits() does not copy it.
    return {memory.bits(),
            memory.width(),
            memory.height(),
            memory.bytesPerLine(),
            memory.format(),
            &VideoRenderer::FreeSlot,
            new std::shared_ptr<PoolSlot>(*chosen)};
}

} // namespace zelk
