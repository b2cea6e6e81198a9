#pragma once

// The renderer of the live video: a streaming thread that takes one planar
// 4:2:2 picture at a time from the video source, shows it at its start time
// on a clock of its own, and converts the part of it that the window shows
// into an RGB image for the video window to paint.
//
// Threads. The streaming thread (one per renderer, owned and joined here)
// fills samples, waits for their time, converts and publishes. The owner's
// thread (the GUI) connects, runs, pauses, stops, sets the layout and takes
// the published picture.
//
// Locks, in the order they may be taken; the streaming thread holds none of
// them while it is in the source's FillBuffer or calls PictureReady:
// - stateMutex_: the run state and the clock (the frame queue's own mutex,
//   a leaf, is taken inside it to see whether pictures wait).
// - presentMutex_: the shown sample (front), the zoom and client area, the
//   converter and the image pool; held for one conversion.
// - publishedMutex_: the latest converted picture; taken inside
//   presentMutex_ or alone.

#include "video/PictureConverter.h"
#include "video/VideoLayout.h"
#include "video/VideoSourcePin.h"

#include <QImage>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace zelk {

// A converted picture, ready to paint: the image goes at imageRect, clipped
// to visible; the window is black elsewhere.
struct RenderedPicture {
    QImage image; // RGB32; null when nothing of the picture is visible
    VideoRect imageRect;
    VideoRect visible;
    // The picture's own size, and where the layout rules put it.
    std::int32_t width = 0;
    std::int32_t height = 0;
    VideoLayout layout;
    std::int64_t start = 0;   // the sample's start time, 100 ns units
    std::uint64_t serial = 0; // 0 before the first picture; one more per conversion
    // When the picture's packet came off the link (VideoSample::arrivedAt).
    std::chrono::steady_clock::time_point arrivedAt{};
};

// Stream time on a steady clock: 0 when first run, standing still while paused.
class StreamClock {
public:
    using Clock = std::chrono::steady_clock;

    void Run(Clock::time_point now);
    void Pause(Clock::time_point now);
    bool IsRunning() const { return running_; }
    // When the running clock shows streamTime (100 ns units).
    Clock::time_point TimeOf(std::int64_t streamTime) const;

private:
    bool running_ = false;
    Clock::duration shown_{};  // the time shown when paused
    Clock::time_point zero_{}; // while running: when the clock showed 0
};

class VideoRenderer {
public:
    // Called on the streaming thread when a new picture was published, once
    // until the next TakePicture: the owner never gets a growing backlog of
    // notifications, only the latest picture.
    using PictureReady = std::function<void()>;
    // Called on the streaming thread for every new picture shown (a sample
    // without a picture shows none), before PictureReady.
    using PictureShown = std::function<void()>;
    // Makes an RGB32 image of the given size without padding at the line
    // ends, or a null image; called on the streaming thread and on the
    // thread that sets the layout. A window gives memory it can show
    // without a copy; without one, images are plain QImages.
    using ImageAllocator = std::function<QImage(std::int32_t width, std::int32_t height)>;
    // Called on the streaming thread after each picture it presented, with
    // the sample's tag (see VideoSample): a replay tells which frame shows.
    using Presented = std::function<void(std::int64_t tag)>;

    // Starts the streaming thread, which waits for Connect and Run. Null when
    // no thread can be started.
    static std::unique_ptr<VideoRenderer> Create(PictureReady pictureReady,
                                                 ImageAllocator allocator = {},
                                                 PictureShown pictureShown = {});
    ~VideoRenderer();
    VideoRenderer(const VideoRenderer&) = delete;
    VideoRenderer& operator=(const VideoRenderer&) = delete;

    // Takes the source's format; false when the picture cannot be rendered.
    // The pin must outlive the renderer.
    bool Connect(VideoSourcePin& pin);
    // The picture size of the connected source's stream; each picture
    // shown has its own (RenderedPicture).
    VideoFormat NativeSize() const { return format_; }
    // Before Run only.
    void SetPresented(Presented presented) { presented_ = std::move(presented); }

    // The clock runs and pictures are shown when due: a late one at once,
    // and an early one too when newer pictures wait behind it.
    void Run();
    // The clock stands still and the next picture waits for Run.
    void Pause();
    // Tells the streaming thread to end and returns at once: a fill that
    // waits for a packet returns, one that decodes ends with its picture.
    void RequestStop();
    // Ends the streaming thread and joins it, which waits for a decode under
    // way; the last picture stays published.
    void Stop();
    // True once the source ended the stream (its queue stopped).
    bool StreamEnded() const { return streamEnded_.load(); }

    // The zoom and the client area the pictures are laid out in
    // (ComputeVideoLayout, for each picture's own size). The shown picture
    // is converted again at once, on the calling thread, and published
    // without a PictureReady call.
    void SetVideoPosition(double zoom, std::int32_t clientWidth, std::int32_t clientHeight);
    // The latest published picture; re-arms PictureReady.
    RenderedPicture TakePicture();

private:
    VideoRenderer(PictureReady pictureReady, ImageAllocator allocator, PictureShown pictureShown);
    void StreamingLoop();
    // Waits until the clock reaches start; false when stopped first.
    bool WaitUntilDue(std::int64_t start);
    void Present(VideoSample& sample);
    void ConvertFrontLocked();
    // An image of the pool: its memory, and whether every copy handed out of
    // it has gone. Copies of the pool's images are handed out as images of
    // their own over the same memory, whose last release marks the slot free
    // (a release store, read here with acquire): the renderer then converts
    // into memory that no other thread reads any more. A copy may outlive
    // the renderer; it keeps its slot alive.
    struct PoolSlot {
        QImage memory;
        std::atomic<bool> free{true};
    };
    static void FreeSlot(void* slot);
    // An image of width × height to convert into, handed out of a free slot;
    // null when none can be had.
    QImage ImageFromPoolLocked(std::int32_t width, std::int32_t height);

    const PictureReady pictureReady_;
    const ImageAllocator allocator_;
    const PictureShown pictureShown_;
    Presented presented_; // set before Run, read-only afterwards
    std::thread thread_;
    std::atomic<bool> notifyPending_{false};
    std::atomic<bool> streamEnded_{false};

    // Set by Connect before the thread uses it, read-only afterwards.
    VideoFormat format_;

    std::mutex stateMutex_;
    std::condition_variable stateChanged_;
    VideoSourcePin* pin_ = nullptr; // stateMutex_
    bool started_ = false;          // stateMutex_: Run came after Connect
    bool stopping_ = false;         // stateMutex_
    StreamClock clock_;             // stateMutex_

    std::mutex presentMutex_;
    SharedPicture front_;         // presentMutex_: the shown picture, if any
    std::int64_t frontStart_ = 0; // presentMutex_
    std::chrono::steady_clock::time_point frontArrivedAt_; // presentMutex_
    double zoom_ = 1.0;                                    // presentMutex_
    std::int32_t clientWidth_ = 0;                         // presentMutex_
    std::int32_t clientHeight_ = 0;                        // presentMutex_
    PictureConverter converter_;                           // presentMutex_
    std::vector<std::shared_ptr<PoolSlot>> imagePool_;     // presentMutex_
    std::uint64_t serial_ = 0;                             // presentMutex_

    std::mutex publishedMutex_;
    RenderedPicture published_; // publishedMutex_
};

} // namespace zelk
