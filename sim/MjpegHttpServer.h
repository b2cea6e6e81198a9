#pragma once

// zelk-sim's plain Motion JPEG over HTTP, as IP cameras and browsers speak
// it: any request gets multipart/x-mixed-replace, one JPEG a part, each
// with its Content-Length so that a player need not wait for the next
// boundary. The pictures and their pace are those of the video port's
// camera mode 0 (or its file), stamped when it stamps them; its faults do
// not apply. Other players show them beside the client, from the same
// source. Off unless a port is given.

#include "Listener.h"
#include "VideoServer.h"

#include <QString>

#include <cstdint>
#include <optional>

class QCommandLineParser;

namespace zelk::sim {

struct MjpegHttpOptions {
    Ipv4 bindAddress = kLoopbackIpv4;
    std::uint16_t port = 0; // 0 picks a free one, see MjpegHttpServer::Port()
    VideoServerOptions video;
};

class MjpegHttpServer {
public:
    explicit MjpegHttpServer(MjpegHttpOptions options) : options_(std::move(options)) {}

    // Listens and serves in the background; false, with the reason in error,
    // when the port cannot be had.
    bool Start(QString& error);
    void Stop() { listener_.Stop(); }
    std::uint16_t Port() const { return port_; }

private:
    void Serve(Socket& client, const CancelToken& stop) const;

    const MjpegHttpOptions options_;
    Listener listener_;
    std::uint16_t port_ = 0;
};

// --mjpeg-http-port: the port, or nothing when the server is off.
void AddMjpegHttpOptions(QCommandLineParser& parser);
bool ReadMjpegHttpOptions(const QCommandLineParser& parser, std::optional<std::uint16_t>& port,
                          QString* error);

} // namespace zelk::sim
