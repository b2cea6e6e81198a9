// The replay's reader of the sensor table beside a recording: one input is
// one byte, the number of frames of the video less one (each 40 ms long),
// then the table as the disk holds it. The rows read must be the ones a
// replay can use, one per frame (or millisecond) of the video at most, in
// order; each frame is then looked up as a replay does, for its reading and
// the time it was recorded.

#include "replay/TelemetryTable.h"

#include <QBuffer>
#include <QByteArray>
#include <QDateTime>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>

namespace {

constexpr std::int64_t kFrameMs = 40;

void Check(bool condition) {
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const zelk::VideoExtent video{data[0] + 1, (data[0] + 1) * kFrameMs};
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data + 1),
                                               static_cast<qsizetype>(size - 1));
    QBuffer buffer(&bytes);
    Check(buffer.open(QIODevice::ReadOnly));
    const zelk::TelemetryTable table = zelk::TelemetryTable::Read(buffer, video);
    const std::int64_t keyEnd = table.HasFrameColumn() ? video.frames : video.lengthMs;
    const std::int64_t keyLow = table.HasFrameColumn() ? -1 : 0;
    std::int64_t lastKey = keyLow - 1;
    for (const zelk::TelemetryTable::Row& row : table.Rows()) {
        Check(row.key > lastKey && row.key < keyEnd);
        Check(row.LocalTime().isValid());
        lastKey = row.key;
    }
    const auto frameTimeMs = [&](std::int64_t frame) {
        return std::clamp<std::int64_t>(frame, 0, video.frames) * kFrameMs;
    };
    for (std::int64_t frame = -1; frame <= video.frames; ++frame) {
        const zelk::TelemetryTable::Row* row = table.At(frame, frameTimeMs(frame + 1));
        Check(row == nullptr ||
              (row >= table.Rows().data() && row < table.Rows().data() + table.Rows().size()));
        const std::optional<QDateTime> recorded =
            table.RecordedAt(row, frameTimeMs(frame), frameTimeMs);
        Check(recorded.has_value() != table.IsEmpty());
    }
    return 0;
}
