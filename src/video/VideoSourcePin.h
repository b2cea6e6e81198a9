#pragma once

// The program's video source: turns the packets of the frame queue into
// planar YUV 4:2:2 pictures for the renderer, one sample per packet, in
// packet order, each with its start and end time. A packet that gives no
// picture (one the decoder refuses) gives a sample without one: the picture
// shown stays, and no one counts it as a new picture. Each picture has its
// own size: a camera may send pictures of another size than its stream's
// header announced, or change it mid-stream.
//
// Threads and locks. The fill lock encloses the other two, which are never
// held together:
// - fill lock: one whole FillBuffer; the streaming thread.
// - picture mutex: the picture, the packet it came from, the caption mask
//   and the milliseconds since the last copy; the streaming thread
//   (ProcessPicture), CopyPicture and ReceivedPacket callers (snapshot,
//   recording) and the caption overlay.
// - the queue's own mutex (inside FrameQueue::Take).
// The filter state is published whole: the GUI thread builds new settings and
// tables aside and swaps one pointer; the streaming thread reads that pointer
// once per picture.

#include "picture/ImageFilters.h"
#include "picture/MjpegDecoder.h"
#include "picture/PicturePool.h"
#include "picture/StreamLimits.h"
#include "video/AutoResetEvent.h"
#include "video/FrameQueue.h"
#include "video/StreamStatistics.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>

namespace zelk {

// One renderer sample: the source's picture itself, shared read-only (no
// copy), and the times the fill stamps on it. No picture when the packet
// gave none: the time goes on, the picture shown stays.
struct VideoSample {
    SharedPicture picture;
    std::int64_t start = 0; // 100 ns units
    std::int64_t end = 0;
    std::int64_t tag = -1; // the Tag() of the packet the sample stands for
    // When the picture's packet came off the link (FramePacket::ArrivedAt).
    std::chrono::steady_clock::time_point arrivedAt{};
};

enum class FillResult {
    Filled,
    Stopped, // the queue stopped or the source was stopped: the stream ends
};

// The size of the stream's pictures, as its header announced it.
struct VideoFormat {
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// What CopyPicture copied: the latest processed picture, of its own size.
struct PictureCopy {
    bool copied = false; // false before the first picture
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::chrono::steady_clock::time_point processedAt{};
    // Of video delivered since the previous copy.
    std::int64_t milliseconds = 0;
};

// The latest packet that gave no picture, and why.
struct PictureRefusal {
    DecodeRefusal reason = DecodeRefusal::None; // None: no packet was refused yet
    // The size the picture claimed, when it could be read (0 × 0 else).
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::chrono::steady_clock::time_point at{};
};

class VideoSourcePin {
public:
    // Called on the streaming thread before each packet is decoded: a test
    // holds it there to stand for a picture that takes long to decode.
    using DecodeHook = std::function<void()>;

    // The stream's format and the generation are the queue's at creation;
    // the pin serves that stream and no other. Each decode is noted in
    // statistics, when given, which must outlive the pin.
    VideoSourcePin(FrameQueue& queue, const FilterSettings& filters, DecodeHook decodeHook = {},
                   StreamStatistics* statistics = nullptr);
    ~VideoSourcePin();
    VideoSourcePin(const VideoSourcePin&) = delete;
    VideoSourcePin& operator=(const VideoSourcePin&) = delete;

    VideoFormat Format() const { return format_; }
    // The StreamKind of the stream, or any other value the server sent.
    std::int32_t Kind() const { return kind_; }
    // The start of the video that every picture of this pin comes from: a
    // picture waiter tells a picture of an earlier start by it.
    std::uint64_t Generation() const { return generation_; }

    // Streaming thread: waits for the next packet and fills the sample with
    // its processed picture, or with none when the packet gave none. Stopped
    // ends the stream; so does a new start of the queue.
    FillResult FillBuffer(VideoSample& sample);
    // Any thread: makes a waiting fill, and every later one, return Stopped.
    void Stop();

    // Copies the latest processed picture, tightly packed (pitch W and W/2),
    // with the caption mask ORed into the bottom lines of the luma when asked
    // and made for the picture's width. The planes must hold the largest
    // picture the source makes (kLumaBufferBytes, kChromaBufferBytes);
    // nothing is copied before the first picture.
    PictureCopy CopyPicture(std::uint8_t* dstY, std::uint8_t* dstCb, std::uint8_t* dstCr,
                            bool withCaption);
    // The size of the latest processed picture; the stream's before the first.
    VideoFormat PictureSize();
    // The packet the current picture came from, exactly as received, and
    // the picture's size when asked; null before the first picture. A packet
    // that gave no picture (one the decoder could not decode) never becomes
    // it: the previous picture and its packet stay.
    FramePacketPtr ReceivedPacket(VideoFormat* size = nullptr);
    // Set after each packet taken, whether it gave a new picture or not, and
    // when the pin goes away: a recording writes a frame for each, so that
    // its time stays the stream's.
    AutoResetEvent& PictureEvent() { return pictureEvent_; }
    // Replaces the caption mask: 20 lines of width bytes, 0 or 255 each; it
    // captions pictures of that width only.
    void WriteCaptionMask(std::span<const std::uint8_t> mask, std::int32_t width);
    // The latest packet that gave no picture.
    PictureRefusal LatestRefusal();

    // Milliseconds per packet taken (integer division); 0 before the first.
    std::int32_t AverageFrameDuration() const;
    // Pictures processed: packets that gave no picture are not counted.
    std::int64_t PicturesDelivered() const { return picturesDelivered_.load(); }
    // Packets queued for the pictures after the one being filled or shown.
    std::size_t PicturesWaiting() const { return queue_.Size(); }
    std::int64_t TotalMilliseconds() const { return totalMilliseconds_.load(); }

    // GUI thread: adopts new settings or, given none, keeps the current ones;
    // the tables are rebuilt from neutral statistics. Storing the settings is
    // left to the filters panel, which does it less often than a drag changes them.
    void ApplyFilterSettings(const FilterSettings* settings);
    FilterSettings CurrentFilterSettings() const;

private:
    struct FilterState {
        FilterSettings settings;
        bool statisticsNeeded = false;
        FilterTables tables;
    };
    static std::shared_ptr<const FilterState> MakeFilterState(const FilterSettings& settings);
    // Decodes the received packet (a raw one is read in place) and processes
    // it; the refusal when there is no new picture in it (None for an empty
    // packet, which holds none).
    DecodeOutcome ProcessPacket(const FramePacketPtr& received);
    // The work picture, of width × height.
    PictureBuffers WorkBuffers(std::int32_t width, std::int32_t height);
    // Filters a picture into the work picture of its size (in place when it
    // was decoded there; measuring it first when an automatic correction is
    // on), and makes it the picture, with packet as the one it came from.
    void ProcessPicture(const PlanarPicture& in, FramePacketPtr packet);

    FrameQueue& queue_;
    const DecodeHook decodeHook_;
    StreamStatistics* const statistics_;
    const std::int32_t kind_; // the StreamKind of the stream at creation
    const std::uint64_t generation_;
    const VideoFormat format_;
    const bool pictureFits_;
    std::atomic<bool> stopped_{false};

    std::mutex fillLock_;
    std::int64_t streamTime_ = 0; // fill lock
    MjpegDecoder decoder_;        // fill lock
    FilterTables pictureTables_;  // fill lock: the tables of a measured picture
    const std::shared_ptr<PicturePool> pool_;
    // Fill lock: the next picture is decoded and filtered here; no one else
    // holds it. Null until a picture needs it.
    std::shared_ptr<PicturePlanes> work_;

    std::mutex pictureMutex_;
    SharedPicture picture_;   // changed by the streaming thread only; null before the first
    FramePacketPtr received_; // the packet picture_ came from
    std::chrono::steady_clock::time_point processedAt_{}; // of picture_
    std::unique_ptr<std::uint8_t[]> captionMask_;         // kMaxPictureWidth × kCaptionLines
    std::int32_t captionWidth_ = 0;
    std::int64_t millisecondsSinceCopy_ = 0;
    PictureRefusal refusal_;
    AutoResetEvent pictureEvent_;

    // 64 bits: a stream may run for weeks, or claim long durations.
    std::atomic<std::int64_t> totalMilliseconds_{0};
    std::atomic<std::int64_t> packetsTaken_{0};
    std::atomic<std::int64_t> picturesDelivered_{0};
    std::atomic<std::shared_ptr<const FilterState>> filterState_;
};

// A video source and its one pin: the renderer connects to the pin, a
// snapshot or a recording copies pictures from it.
class VideoSourceFilter {
public:
    VideoSourceFilter(FrameQueue& queue, const FilterSettings& filters,
                      VideoSourcePin::DecodeHook decodeHook = {},
                      StreamStatistics* statistics = nullptr)
        : pin_(queue, filters, std::move(decodeHook), statistics) {}
    VideoSourcePin& Pin() { return pin_; }
    VideoFormat GetMediaType() const { return pin_.Format(); }

private:
    VideoSourcePin pin_;
};

} // namespace zelk
