/*
 * Serves a picture stream over HTTP as an endless or counted series of JPEG parts. Start binds the
 * port and hands the socket to a Listener, which runs Serve on a thread for each client. Serve
 * reads the request, makes a PacketSource of its own and sends one part per picture at that
 * source's pace, so clients share only the constant options and each begins at the first picture.
 * The stream ends when the source, the send or the pause fails, or the frame count is reached.
 */
#include "MjpegHttpServer.h"

#include "PacketSource.h"

#include <QCommandLineParser>

#include <string>
#include <string_view>
#include <vector>

namespace zelk::sim {
namespace {

constexpr std::string_view kBoundary = "zelkframe";
// A request longer than this is not waited for to its end.
constexpr std::size_t kLongestRequest = 8192;

// Reads the request up to its blank line; what it asks is not looked at.
bool ReceiveRequest(Socket& client) {
    std::string request;
    char buffer[1024];
    // The whole text is searched each time because the blank line may be split between two reads.
    // A request that reaches the limit without one is still answered.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < kLongestRequest) {
        const long count = client.ReceiveSome(buffer, sizeof buffer);
        // The connection ended or failed before the request was complete, so no answer is sent.
        if (count <= 0)
            return false;
        request.append(buffer, static_cast<std::size_t>(count));
    }
    return true;
}

bool SendText(Socket& client, std::string_view text) {
    return client.SendAll(text.data(), text.size());
}

} // namespace

bool MjpegHttpServer::Start(QString& error) {
    Socket tcp = ListenTcp(options_.bindAddress, options_.port);
    if (!tcp.IsValid()) {
        error = QStringLiteral("cannot listen on Motion JPEG over HTTP port %1").arg(options_.port);
        return false;
    }
    // Read before the socket is moved into the listener; with port 0 in the options this is the
    // port the system picked.
    port_ = LocalPort(tcp);
    listener_.Start(std::move(tcp),
                    [this](Socket& client, const CancelToken& stop) { Serve(client, stop); });
    return true;
}

void MjpegHttpServer::Serve(Socket& client, const CancelToken& stop) const {
    if (!ReceiveRequest(client))
        return;
    const std::unique_ptr<PacketSource> source = MakePacketSource(options_.video, 0);
    // Checked before the 200 header goes out, since the status cannot change afterwards. It
    // catches a file that does not open and a scene set to raw pictures.
    if (!source || source->Format().kind != kMjpegKind) {
        SendText(client, "HTTP/1.0 501 Not Implemented\r\nContent-Length: 0\r\n\r\n");
        return;
    }
    if (!SendText(client, "HTTP/1.0 200 OK\r\nCache-Control: no-cache\r\nConnection: close\r\n"
                          "Content-Type: multipart/x-mixed-replace; boundary=" +
                              std::string(kBoundary) + "\r\n\r\n"))
        return;
    std::vector<std::uint8_t> jpeg;
    FramePace pace;
    // A frame count of 0 means no limit.
    for (int k = 0; options_.video.frames == 0 || k < options_.video.frames; ++k) {
        std::int32_t duration = 0;
        if (!source->Next(jpeg, duration))
            return;
        // The part and the line after it go out together: nothing is left
        // for the next picture to push through.
        std::string part =
            "--" + std::string(kBoundary) +
            "\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(jpeg.size()) +
            "\r\n\r\n";
        // Content-Length covers only the JPEG bytes, not the line end added after them.
        part.append(jpeg.begin(), jpeg.end());
        part += "\r\n";
        if (!SendText(client, part))
            return;
        const auto pause =
            options_.video.paced ? pace.PauseAfter(duration) : std::chrono::milliseconds::zero();
        if (!PauseUnlessCancelled(pause, stop))
            return;
    }
}

void AddMjpegHttpOptions(QCommandLineParser& parser) {
    parser.addOption({QStringLiteral("mjpeg-http-port"),
                      QStringLiteral("Also serve the pictures of camera mode 0 as Motion JPEG "
                                     "over HTTP on this TCP port (0 = any free), for other "
                                     "players."),
                      QStringLiteral("port")});
}

bool ReadMjpegHttpOptions(const QCommandLineParser& parser, std::optional<std::uint16_t>& port,
                          QString* error) {
    // Cleared first, so an absent option gives true with no port, which differs from an explicit
    // 0.
    port.reset();
    if (!parser.isSet(QStringLiteral("mjpeg-http-port")))
        return true;
    bool ok = false;
    const int value = parser.value(QStringLiteral("mjpeg-http-port")).toInt(&ok);
    // The range is checked before the cast, which would otherwise turn 70000 into 4464.
    if (!ok || value < 0 || value > 65535) {
        if (error != nullptr)
            *error = QStringLiteral("--mjpeg-http-port wants a port, 0 to 65535");
        return false;
    }
    port = static_cast<std::uint16_t>(value);
    return true;
}

} // namespace zelk::sim
