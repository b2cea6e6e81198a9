// The tables of a dive's folder as the disk holds them, read back for the
// Events window, a replay's dive and the report: one byte, which table
// (even: the events, odd: the recordings and snapshots), then the table.
// Whatever is read must be written again as a table that reads back the
// same, line for line.

#include "dive/DiveEvents.h"
#include "dive/DiveMedia.h"

#include <QBuffer>
#include <QByteArray>

#include <cstdint>
#include <cstdlib>

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

template <typename Table, typename Read> Read ReadBytes(QByteArray bytes) {
    QBuffer buffer(&bytes);
    Check(buffer.open(QIODevice::ReadOnly));
    return Table::Read(buffer);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zelk::dive;
    if (size < 1)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1),
                           static_cast<qsizetype>(size - 1));
    if (data[0] % 2 == 0) {
        const EventsRead read = ReadBytes<EventsTable, EventsRead>(bytes);
        Check(read.events.size() <= EventsTable::kMostEvents);
        for (const DiveEvent& event : read.events)
            Check(event.number >= 1);
        const EventsRead again = ReadBytes<EventsTable, EventsRead>(EventsTable::Text(read.events));
        Check(again.skippedLines == 0 && again.events.size() == read.events.size());
    } else {
        const MediaRead read = ReadBytes<MediaTable, MediaRead>(bytes);
        for (const DiveMedia& item : read.media)
            Check(!item.file.isEmpty() && item.lengthMs.value_or(0) >= 0);
        const MediaRead again = ReadBytes<MediaTable, MediaRead>(MediaTable::Text(read.media));
        Check(again.skippedLines == 0 && again.media.size() == read.media.size());
    }
    return 0;
}
