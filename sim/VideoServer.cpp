#include "VideoServer.h"

#include "FaultSchedule.h"
#include "PacketSource.h"
#include "VideoFileSource.h"
#include "platform/LocalSocket.h"

#include <QCommandLineParser>
#include <QRegularExpression>

#include <memory>
#include <unistd.h>
#include <vector>

namespace zelk::sim {
namespace {

// Writes the lowest byte first on any machine: 640 (0x280) becomes 80 02 00 00. The unsigned copy
// keeps the bits of a negative value, so a length of -5 becomes FB FF FF FF.
void AppendInt32(std::vector<std::uint8_t>& bytes, std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

// PacketFaultOf() uses this to keep header faults out of the packets, so a new header fault has to
// be listed here as well.
bool IsHeaderFault(VideoFault fault) {
    return fault == VideoFault::BadKind || fault == VideoFault::ZeroWidth ||
           fault == VideoFault::TooWide || fault == VideoFault::TooLarge ||
           fault == VideoFault::HeaderThenClose;
}

// The connection identifier and the camera mode; nothing when the client
// ended before it sent them.
std::optional<VideoRequest> ReceiveRequest(Socket& client) {
    std::uint8_t request[5];
    // All five bytes must arrive; a client that ends after four gets no header and leaves
    // LastRequest() as it was.
    if (!client.ReceiveAll(request, sizeof request))
        return std::nullopt;
    return VideoRequest{{request[0], request[1], request[2], request[3]}, request[4]};
}

// The stream header, as the header fault (if any) bends it.
bool SendHeader(Socket& client, PictureFormat header, VideoFault fault) {
    switch (fault) {
    case VideoFault::BadKind:
        header.kind = 7;
        break;
    case VideoFault::ZeroWidth:
        header.width = 0;
        break;
    case VideoFault::TooWide:
        header.width = 5000;
        break;
    case VideoFault::TooLarge:
        header.width = 4096;
        header.height = 1100;
        break;
    default:
        break;
    }
    std::vector<std::uint8_t> bytes;
    AppendInt32(bytes, header.kind);
    AppendInt32(bytes, header.width);
    AppendInt32(bytes, header.height);
    return client.SendAll(bytes.data(), bytes.size());
}

// One packet: its length, its duration and its payload, as the fault (if
// any) bends them; the wrong raw size is one row of width bytes short.
bool SendPacket(FaultGate& gate, Socket& client, std::vector<std::uint8_t>& payload,
                std::int32_t duration, VideoFault fault, std::int32_t width) {
    // The packet head claims length bytes, while sent is how much payload really goes out.
    // NegativeLength, OversizedLength and CloseMidPacket set the two apart.
    auto length = static_cast<std::int32_t>(payload.size());
    std::size_t sent = payload.size();
    switch (fault) {
    case VideoFault::NegativeLength:
        length = -5;
        sent = 0;
        break;
    case VideoFault::OversizedLength:
        length = 0x7FFFFFFF;
        sent = 0;
        break;
    case VideoFault::WrongRawSize:
        // Length and payload shrink together, so the next packet head is still found where the
        // client expects it. At 640x480 the packet has 614,400 - 640 = 613,760 bytes.
        length -= width;
        sent = static_cast<std::size_t>(length);
        break;
    case VideoFault::CorruptJpeg:
        // The noise depends on the index alone, so it is the same on every run: byte 0 is 0, byte
        // 1 is 187. The size stays true, which lets the stream go on.
        for (std::size_t i = 0; i < payload.size(); ++i)
            payload[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
        break;
    case VideoFault::CloseMidPacket:
        // The head still claims the whole payload, so the client is waiting for the other half
        // when the stream ends.
        sent = payload.size() / 2;
        break;
    default:
        break;
    }
    std::vector<std::uint8_t> head;
    AppendInt32(head, length);
    AppendInt32(head, duration);
    return gate.Send(client, head.data(), head.size()) && gate.Send(client, payload.data(), sent);
}

// Reads and drops what the client sends until it closes the connection.
void WaitForTheClientToClose(Socket& client) {
    std::uint8_t ignored[256];
    while (client.ReceiveSome(ignored, sizeof ignored) > 0) {
    }
}

// The packet fault of this packet: the whole-run fault at its packet, or a
// one-shot fault that came due.
VideoFault PacketFaultOf(int k, const VideoServerOptions& options, PacketFault oneShot) {
    // A one-shot fault wins over the whole-run fault at the same packet. Close does not get this
    // far, because SendPackets() returns on it first.
    if (oneShot == PacketFault::Garbage)
        return VideoFault::CorruptJpeg;
    if (oneShot == PacketFault::BadHeader)
        return VideoFault::OversizedLength;
    // k counts from zero: with faultAfter = 3, packets 0, 1 and 2 are good and packet 3 alone is
    // bent. Packet 4 is good again, unless the fault ended the stream.
    return k == options.faultAfter && !IsHeaderFault(options.fault) ? options.fault
                                                                    : VideoFault::None;
}

// The packets after the header, paced by their durations unless told
// otherwise, until the source or the configured count runs out, a fault ends
// the stream or the server stops.
void SendPackets(Socket& client, PacketSource& source, const VideoServerOptions& options,
                 std::int32_t width, const CancelToken& stop) {
    std::vector<std::uint8_t> payload;
    FaultGate gate(options.faults, FaultPort::Video, stop);
    FramePace pace;
    for (int k = 0; options.frames == 0 || k < options.frames; ++k) {
        std::int32_t duration = 0;
        if (!source.Next(payload, duration))
            return;
        const PacketFault oneShot = gate.BeforePacket();
        if (oneShot == PacketFault::Close)
            return;
        const VideoFault fault = PacketFaultOf(k, options, oneShot);
        if (!SendPacket(gate, client, payload, duration, fault, width) ||
            fault == VideoFault::CloseMidPacket)
            return;
        if (fault == VideoFault::OversizedLength) {
            // The client has to give up on this stream by itself.
            WaitForTheClientToClose(client);
            return;
        }
        const auto pause =
            options.paced ? pace.PauseAfter(duration) : std::chrono::milliseconds::zero();
        if (!PauseUnlessCancelled(pause, stop))
            return;
    }
}

} // namespace

MjpegSettings SceneEncoding(int quality) {
    MjpegSettings settings;
    settings.quantiser = quality;
    settings.nameEncoder = true; // the stream has always named its encoder
    return settings;
}

// The serving threads use this object through a bare this, so they must end before its members go.
VideoServer::~VideoServer() {
    Stop();
}

bool VideoServer::Start(QString& error) {
    Stop();
    // Both sockets are bound before either listener starts, so a failure leaves no thread running
    // and no path for Stop() to remove.
    Socket tcp = ListenTcp(options_.bindAddress, options_.port);
    if (!tcp.IsValid()) {
        error = QStringLiteral("cannot listen on video port %1").arg(options_.port);
        return false;
    }
    Socket local;
    std::string localPath;
    if (!options_.localSocketName.empty()) {
        const bool systemWide = !options_.localSocketFolder.empty();
        localPath = systemWide ? options_.localSocketFolder + '/' + options_.localSocketName
                               : LocalSocketPath(options_.localSocketName);
        local = ListenLocal(localPath, systemWide ? LocalSocketAccess::Everyone
                                                  : LocalSocketAccess::OwnerOnly);
        if (!local.IsValid()) {
            error = QStringLiteral("cannot listen on the local socket ") +
                    QString::fromStdString(localPath);
            return false;
        }
    }
    // Read before the socket is moved away, and from the socket itself, because with port 0 the
    // system chooses the number.
    port_ = LocalPort(tcp);
    // Both listeners get the same handler, so Serve() can run on several threads at once.
    const auto serve = [this](Socket& client, const CancelToken& stop) { Serve(client, stop); };
    tcp_.Start(std::move(tcp), serve);
    if (local.IsValid()) {
        // Kept only once the socket is bound, since Stop() unlinks whatever path stands here.
        localPath_ = localPath;
        local_.Start(std::move(local), serve);
    }
    return true;
}

void VideoServer::Stop() {
    tcp_.Stop();
    local_.Stop();
    // A repeated call finds the path empty and removes nothing, so Start() and the destructor can
    // call Stop() at any time.
    if (!localPath_.empty()) {
        ::unlink(localPath_.c_str());
        localPath_.clear();
    }
}

std::optional<VideoRequest> VideoServer::LastRequest() const {
    std::lock_guard lock(mutex_);
    return lastRequest_;
}

void VideoServer::Serve(Socket& client, const CancelToken& stop) {
    // A dropped link takes no new connection until the drop is over.
    if (options_.faults != nullptr && options_.faults->IsDropped(FaultPort::Video))
        return;
    const std::optional<VideoRequest> request = ReceiveRequest(client);
    if (!request)
        return;
    {
        std::lock_guard lock(mutex_);
        lastRequest_ = request;
    }
    const std::unique_ptr<PacketSource> source = MakePacketSource(options_, request->mode);
    if (!source)
        return;
    const PictureFormat header = source->Format();
    if (!SendHeader(client, header, options_.fault) ||
        options_.fault == VideoFault::HeaderThenClose)
        return;
    SendPackets(client, *source, options_, header.width, stop);
}

void AddVideoOptions(QCommandLineParser& parser) {
    parser.addOptions({
        {QStringLiteral("video-raw"),
         QStringLiteral("Send raw YUV 4:2:2 in place of Motion JPEG.")},
        {QStringLiteral("video-file"),
         QStringLiteral("Send the JPEGs of this Motion JPEG AVI file, looping."),
         QStringLiteral("path")},
        {QStringLiteral("video-small"),
         QStringLiteral("Picture of camera mode 0 \"Small and fast\" (default 640x480@25)."),
         QStringLiteral("WxH@fps")},
        {QStringLiteral("video-large"),
         QStringLiteral("Picture of camera mode 1 \"Large and slow\" (default 1280x720@10)."),
         QStringLiteral("WxH@fps")},
        {QStringLiteral("video-stamp"),
         QStringLiteral("Stamp each picture of the scene with the moment it was made: the "
                        "monotonic clock in microseconds, as black and white blocks at its top "
                        "left.")},
        {QStringLiteral("video-quality"), QStringLiteral("JPEG quantiser scale 2..31 (default 4)."),
         QStringLiteral("q")},
        {QStringLiteral("video-frames"),
         QStringLiteral("Close each video connection after this many packets."),
         QStringLiteral("n")},
        {QStringLiteral("video-unpaced"),
         QStringLiteral("Send packets as fast as the link takes them.")},
        {QStringLiteral("video-fault"),
         QStringLiteral("Break the video stream: bad-kind, zero-width, too-wide, too-large, "
                        "header-then-close, negative-length, oversized-length, wrong-raw-size, "
                        "corrupt-jpeg, close-mid-packet."),
         QStringLiteral("fault")},
        {QStringLiteral("video-fault-after"),
         QStringLiteral("Good packets before a packet fault (default 0)."), QStringLiteral("n")},
    });
}

namespace {

// The pattern limits the fields to 9999, 9999 and 999, so toInt() cannot overflow. "640x480@25" is
// taken; "641x480@25" matches but fails for its odd width, which has no whole half for the chroma
// rows. By then size is already overwritten.
bool ReadSize(const QString& text, VideoModeSize& size) {
    static const QRegularExpression pattern(QStringLiteral("^(\\d{1,4})x(\\d{1,4})@(\\d{1,3})$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return false;
    size = {match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt()};
    return size.width >= 2 && size.width % 2 == 0 && size.height >= 1 && size.framesPerSecond >= 1;
}

// Writes value even on failure, with 0 for text that is no number, so a caller must not go on
// after false.
bool ReadCount(const QString& text, int low, int high, int& value) {
    bool ok = false;
    value = text.toInt(&ok);
    return ok && value >= low && value <= high;
}

} // namespace

bool ReadVideoOptions(const QCommandLineParser& parser, VideoServerOptions& options,
                      QString* error) {
    const auto fail = [&](const QString& reason) {
        if (error != nullptr)
            *error = reason;
        return false;
    };
    options.raw = parser.isSet(QStringLiteral("video-raw"));
    options.paced = !parser.isSet(QStringLiteral("video-unpaced"));
    options.stamp = parser.isSet(QStringLiteral("video-stamp"));
    options.file = parser.value(QStringLiteral("video-file")).toStdString();
    if (parser.isSet(QStringLiteral("video-small")) &&
        !ReadSize(parser.value(QStringLiteral("video-small")), options.smallAndFast))
        return fail(QStringLiteral("--video-small wants WxH@fps with an even width"));
    if (parser.isSet(QStringLiteral("video-large")) &&
        !ReadSize(parser.value(QStringLiteral("video-large")), options.largeAndSlow))
        return fail(QStringLiteral("--video-large wants WxH@fps with an even width"));
    if (parser.isSet(QStringLiteral("video-quality")) &&
        !ReadCount(parser.value(QStringLiteral("video-quality")), 2, 31, options.quality))
        return fail(QStringLiteral("--video-quality wants 2..31"));
    if (parser.isSet(QStringLiteral("video-frames")) &&
        !ReadCount(parser.value(QStringLiteral("video-frames")), 0, 1 << 30, options.frames))
        return fail(QStringLiteral("--video-frames wants a count"));
    if (parser.isSet(QStringLiteral("video-fault-after")) &&
        !ReadCount(parser.value(QStringLiteral("video-fault-after")), 0, 1 << 30,
                   options.faultAfter))
        return fail(QStringLiteral("--video-fault-after wants a count"));
    if (parser.isSet(QStringLiteral("video-fault"))) {
        static const std::pair<const char*, VideoFault> kFaults[] = {
            {"bad-kind", VideoFault::BadKind},
            {"zero-width", VideoFault::ZeroWidth},
            {"too-wide", VideoFault::TooWide},
            {"too-large", VideoFault::TooLarge},
            {"header-then-close", VideoFault::HeaderThenClose},
            {"negative-length", VideoFault::NegativeLength},
            {"oversized-length", VideoFault::OversizedLength},
            {"wrong-raw-size", VideoFault::WrongRawSize},
            {"corrupt-jpeg", VideoFault::CorruptJpeg},
            {"close-mid-packet", VideoFault::CloseMidPacket},
        };
        const QString name = parser.value(QStringLiteral("video-fault"));
        options.fault = VideoFault::None;
        for (const auto& [text, fault] : kFaults)
            if (name == QLatin1String(text))
                options.fault = fault;
        if (options.fault == VideoFault::None)
            return fail(QStringLiteral("unknown --video-fault: ") + name);
        if (options.fault == VideoFault::WrongRawSize)
            options.raw = true;
    }
    if (!options.file.empty()) {
        VideoFileSource probe;
        std::string reason;
        if (!probe.Open(options.file, &reason))
            return fail(QString::fromStdString(reason));
    }
    return true;
}

} // namespace zelk::sim
