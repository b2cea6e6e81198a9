// The replay's reader of a recording: one input is an AVI file as the disk
// holds it, opened as a replay opens it. A file that opens is read as a
// replay reads it: every frame in order, then seeks to the start, the end,
// every frame's time, between them and beyond either end, each followed by a
// read of the frame found.

#include "picture/StreamLimits.h"
#include "replay/AviReader.h"

#include <QString>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

// A frame read must be a picture with a duration a frame may have, or none.
void CheckRead(zelk::AviReader& reader, std::int64_t frame) {
    const zelk::FramePacketPtr packet = reader.ReadFrame(frame);
    if (packet == nullptr)
        return;
    Check(packet->Length() > 0 && packet->Duration() >= 0 &&
          packet->Duration() <= zelk::kMaxFrameDuration);
}

// The frame a seek to time finds: the last one that begins at or before it,
// the first before them all.
void CheckSeek(zelk::AviReader& reader, std::int64_t time) {
    const std::int64_t frame = reader.FrameAt(time);
    Check(frame >= 0 && frame < reader.FrameCount());
    Check(frame == 0 || reader.FrameTime(frame) <= time);
    Check(frame + 1 == reader.FrameCount() || reader.FrameTime(frame + 1) > time);
    CheckRead(reader, frame);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A file of memory: the reader opens it by its name, as any file.
    static const int fd = ::memfd_create("avi_reader", MFD_CLOEXEC);
    if (fd < 0 || ::ftruncate(fd, 0) != 0 ||
        ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        std::abort();
    static const QString path = QStringLiteral("/proc/self/fd/%1").arg(fd);
    QString message;
    const std::unique_ptr<zelk::AviReader> reader = zelk::AviReader::Open(path, message);
    if (reader == nullptr) {
        Check(!message.isEmpty());
        return 0;
    }
    const zelk::StreamFormat format = reader->Format();
    const std::int64_t count = reader->FrameCount();
    Check(count >= 1 && format.width >= 2 && format.height >= 1);
    Check(reader->FrameTime(0) == 0 && reader->FrameTime(-1) == 0);
    for (std::int64_t frame = 0; frame < count; ++frame) {
        Check(reader->FrameTime(frame + 1) >= reader->FrameTime(frame));
        CheckRead(*reader, frame);
    }
    Check(reader->ReadFrame(-1) == nullptr && reader->ReadFrame(count) == nullptr);
    const std::int64_t length = reader->FrameTime(count);
    for (const std::int64_t time :
         {INT64_MIN, std::int64_t{-1}, std::int64_t{0}, length - 1, length, INT64_MAX})
        CheckSeek(*reader, time);
    for (std::int64_t frame = count - 1; frame >= 0; --frame) {
        const std::int64_t begins = reader->FrameTime(frame);
        CheckSeek(*reader, begins);
        CheckSeek(*reader, begins + (reader->FrameTime(frame + 1) - begins) / 2);
    }
    return 0;
}
