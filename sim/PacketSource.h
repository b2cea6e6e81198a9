#pragma once

// Where zelk-sim's video pictures come from, whichever way they are served:
// the synthetic scene (Motion JPEG or raw YUV 4:2:2, each picture stamped,
// when asked, with the moment it was made) or the JPEGs of a Motion JPEG AVI
// file; and the pace they are sent at.

#include "VideoServer.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace zelk::sim {

inline constexpr std::int32_t kRawKind = 0;
inline constexpr std::int32_t kMjpegKind = 1;

struct PictureFormat {
    std::int32_t kind;
    std::int32_t width;
    std::int32_t height;
};

class PacketSource {
public:
    virtual ~PacketSource() = default;
    virtual PictureFormat Format() const = 0;
    // The next picture and its duration in units of 100 ns; false at the
    // end of the source.
    virtual bool Next(std::vector<std::uint8_t>& payload, std::int32_t& duration) = 0;
};

// The file when one is given, else the scene at the size of the camera mode;
// null when the file cannot be opened.
std::unique_ptr<PacketSource> MakePacketSource(const VideoServerOptions& options,
                                               std::uint8_t mode);

// The pictures' pace: each waits for the duration of the one before it. A
// camera does not send the pictures it missed while the link stalled: the
// pace catches up one picture at most.
class FramePace {
public:
    // How long to wait, after a picture of this duration went out, before
    // the next one.
    std::chrono::milliseconds PauseAfter(std::int32_t duration);

private:
    std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::now();
};

} // namespace zelk::sim
