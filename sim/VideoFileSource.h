#pragma once

// The Motion JPEG packets of a video file (an AVI from a camera, say), read
// one after another and from the start again at its end.

#include <cstdint>
#include <string>
#include <vector>

struct AVFormatContext;
struct AVPacket;

namespace zelk::sim {

class VideoFileSource {
public:
    VideoFileSource() = default;
    ~VideoFileSource();
    VideoFileSource(const VideoFileSource&) = delete;
    VideoFileSource& operator=(const VideoFileSource&) = delete;

    // False, with a reason, when the file has no Motion JPEG video stream.
    bool Open(const std::string& path, std::string* error);

    int Width() const { return width_; }
    int Height() const { return height_; }

    // The next JPEG and its duration in 100 ns units; false when the file
    // cannot be read any more.
    bool Next(std::vector<std::uint8_t>& jpeg, std::int32_t& duration);

private:
    AVFormatContext* format_ = nullptr;
    AVPacket* packet_ = nullptr;
    int stream_ = -1;
    int width_ = 0;
    int height_ = 0;
    std::int32_t frameDuration_ = 400'000;
};

} // namespace zelk::sim
