#pragma once

// zelk-sim's video port: TCP (55556) and the local socket ("zelk-server").
// A client sends its 4-byte connection identifier and the camera mode byte;
// the server answers with the stream header and then paced frame packets:
// Motion JPEG encoded from a moving synthetic scene, the same scene as raw
// YUV 4:2:2, or the JPEGs of a Motion JPEG AVI file. Fault options make it
// send the broken streams a client must survive.
//
// Every client is served on a thread of its own (see Listener); Stop() (and
// the destructor) ends every stream and joins every thread.

#include "Listener.h"
#include "link/Connection.h"
#include "picture/MjpegEncoder.h"
#include "platform/Socket.h"

#include <QString>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

class QCommandLineParser;

namespace zelk::sim {

class FaultSchedule;

enum class VideoFault {
    None,
    // Header faults.
    BadKind,         // kind 7
    ZeroWidth,       // width 0
    TooWide,         // width 5000
    TooLarge,        // 4096 × 1100: more than the client's picture buffers
    HeaderThenClose, // the header, then the connection closes
    // Packet faults, after faultAfter good packets.
    NegativeLength,  // length −5, no payload; the stream goes on
    OversizedLength, // length 0x7FFFFFFF; then the server waits for the client to close
    WrongRawSize,    // a raw picture W bytes short; the stream goes on
    CorruptJpeg,     // a payload of noise in place of the JPEG; the stream goes on
    CloseMidPacket,  // half a packet, then the connection closes
};

struct VideoModeSize {
    int width;
    int height;
    int framesPerSecond;
};

struct VideoServerOptions {
    Ipv4 bindAddress = kLoopbackIpv4; // where the TCP port listens
    std::uint16_t port = 55556;       // the TCP port; 0 picks a free one, see VideoServer::Port()
    std::string localSocketName = "zelk-server"; // empty: no local socket
    // Where the local socket is served, open to every user, in place of the
    // user's runtime folder: the system-wide folder of a server that runs
    // under a service account of its own. Empty: the runtime folder.
    std::string localSocketFolder;
    bool raw = false;                          // raw YUV 4:2:2 in place of Motion JPEG
    std::string file;                          // a Motion JPEG AVI whose JPEGs are sent, looping
    VideoModeSize smallAndFast{640, 480, 25};  // camera mode 0
    VideoModeSize largeAndSlow{1280, 720, 10}; // camera mode 1
    VideoFault fault = VideoFault::None;
    int faultAfter = 0;              // good packets before a packet fault
    FaultSchedule* faults = nullptr; // one-shot faults, shared with the other ports
    int frames = 0;                  // packets per connection before the server closes; 0 = no end
    bool paced = true;               // each packet waits for its duration
    bool stamp = false;              // the scene's pictures carry the moment they were made
    int quality = 4;                 // JPEG quantiser scale, 2..31
};

// What a client asked for.
struct VideoRequest {
    ConnectionId connectionId{};
    std::uint8_t mode = 0;
};

// How the scene's pictures are encoded for the stream: at the quantiser
// given (2..31, --video-quality).
MjpegSettings SceneEncoding(int quality);

class VideoServer {
public:
    using Options = VideoServerOptions;

    explicit VideoServer(Options options) : options_(std::move(options)) {}
    ~VideoServer();

    VideoServer(const VideoServer&) = delete;
    VideoServer& operator=(const VideoServer&) = delete;

    // Listens on the TCP port and, unless its name is empty, on the local
    // socket, then serves in the background; a running server is stopped
    // first. False, with the reason in error, when either cannot be had.
    bool Start(QString& error);
    void Stop();

    // The TCP port.
    std::uint16_t Port() const { return port_; }
    std::optional<VideoRequest> LastRequest() const;

private:
    void Serve(Socket& client, const CancelToken& stop);

    const Options options_;
    Listener tcp_;
    Listener local_;
    std::string localPath_; // the local socket's file while it is served
    std::uint16_t port_ = 0;

    mutable std::mutex mutex_;
    std::optional<VideoRequest> lastRequest_; // guarded by mutex_
};

// The video options of zelk-sim's command line.
void AddVideoOptions(QCommandLineParser& parser);
bool ReadVideoOptions(const QCommandLineParser& parser, VideoServerOptions& options,
                      QString* error);

} // namespace zelk::sim
