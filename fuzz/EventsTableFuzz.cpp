// The reader of a dive's events table, which the Events window and the dive
// report read from the disk. Every event read must be written again as one
// line that reads back as the same event (the note editor rewrites the table
// so); numbers are compared as the table writes them.

#include "dive/DiveEvents.h"

#include <QBuffer>
#include <QByteArray>

#include <cstdint>
#include <cstdlib>

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

QString OneLine(QString text) {
    return text.replace(QLatin1Char('\r'), QLatin1Char(' '))
        .replace(QLatin1Char('\n'), QLatin1Char(' '));
}

zelk::dive::EventsRead ReadBytes(QByteArray bytes) {
    QBuffer buffer(&bytes);
    Check(buffer.open(QIODevice::ReadOnly));
    return zelk::dive::EventsTable::Read(buffer);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using zelk::dive::EventsTable;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const zelk::dive::EventsRead read = ReadBytes(bytes);
    Check(read.events.size() <= EventsTable::kMostEvents);
    Check(static_cast<qsizetype>(read.events.size()) + read.skippedLines <= bytes.count('\n') + 1);
    for (const zelk::dive::DiveEvent& event : read.events) {
        Check(event.number >= 1);
        const QByteArray line = EventsTable::Line(event);
        Check(line.endsWith('\n') && line.count('\n') == 1);
        const zelk::dive::EventsRead again = ReadBytes(EventsTable::HeaderLine() + line);
        if (line.size() > static_cast<qsizetype>(EventsTable::kLongestLine)) {
            Check(again.events.empty() && again.skippedLines == 1);
            continue;
        }
        Check(again.events.size() == 1 && again.skippedLines == 0);
        const zelk::dive::DiveEvent& back = again.events.front();
        Check(back.number == event.number && back.light == event.light &&
              back.frame == event.frame);
        Check(back.localTime == OneLine(event.localTime) && back.note == OneLine(event.note));
        Check(back.recordingFile == OneLine(event.recordingFile) &&
              back.pictureFile == OneLine(event.pictureFile));
        Check(EventsTable::Line(back) == line);
    }
    return 0;
}
