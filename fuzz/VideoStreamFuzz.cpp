// The video port's bytes, as a server sends them, through the receiver's
// framing, the frame queue, the decoder and the image filters into the
// renderer's pictures.

#include "video/VideoReceiver.h"
#include "video/VideoSourcePin.h"

extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

namespace {

using namespace zelk;

// The link of one input: it delivers the input's bytes and then ends.
class BytesLink final : public LinkTransport {
public:
    explicit BytesLink(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    bool Connect() override { return true; }
    bool Send(const void*, std::int32_t) override { return true; }
    std::int32_t Receive(void* buffer, std::int32_t count) override {
        const std::size_t n = std::min(static_cast<std::size_t>(std::max(count, 0)), bytes_.size());
        std::memcpy(buffer, bytes_.data(), n);
        bytes_ = bytes_.subspan(n);
        return static_cast<std::int32_t>(n);
    }
    void Close() override {}
    void Reopen() override {}

private:
    std::span<const std::uint8_t> bytes_;
};

// Every correction on and automatic: each picture is measured, and the
// tables built from what was measured.
constexpr FilterSettings kAutomaticFilters{1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 20, 1, 1, 0};

// Larger pictures, and pictures beyond the first few, are only framed:
// filling them costs a millisecond each and reaches no other code.
constexpr std::int64_t kMaxFilledPixels = 640 * 480;
constexpr int kMaxFilledPictures = 8;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        av_log_set_level(AV_LOG_QUIET);
        return true;
    }();
    (void)quiet;

    BytesLink link({data, size});
    StreamFormat format;
    if (!ReadStreamHeader(link, format))
        return 0;
    FrameQueue queue;
    queue.Start(format, 1);
    std::optional<VideoSourcePin> pin;
    if (std::int64_t{format.width} * format.height <= kMaxFilledPixels)
        pin.emplace(queue, kAutomaticFilters);
    int filled = 0;
    StreamPacket read;
    while (ReadStreamPacket(link, format, read)) {
        if (read.packet == nullptr || !read.wholePicture || !pin || filled == kMaxFilledPictures)
            continue;
        queue.Append(read.packet);
        VideoSample sample;
        // A queued packet always gives a picture: a bad one repeats the last.
        if (pin->FillBuffer(sample) != FillResult::Filled)
            std::abort();
        ++filled;
    }
    return 0;
}
