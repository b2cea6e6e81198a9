/*
 * Turns dive events into the rows of a comma-separated table and back. Line writes the columns in
 * the order of EventColumn, and ReadRow picks them by the same constants, so a change of columns
 * must be made in both and in the names. Read lets ReadCsvTable split the lines and collects the
 * events that ReadRow accepts.
 */
#include "dive/DiveEvents.h"

#include "dive/CsvTable.h"
#include "recording/RegularFile.h"

#include <QFile>
#include <QIODevice>
#include <QLocale>

namespace zelk::dive {
namespace {

// A depth of 12.5 with two decimals is written "12.50". No value gives an empty field, which
// ReadCsvNumber reads back as none.
QByteArray Number(const std::optional<double>& value, int decimals) {
    return value ? QByteArray::number(*value, 'f', decimals) : QByteArray();
}

std::optional<DiveEvent> ReadRow(const std::vector<QString>& f) {
    // The exact count also keeps the column indexes used below in range.
    if (f.size() != kEventColumnNames.size())
        return std::nullopt;
    DiveEvent event;
    bool ok = false;
    // Read directly and not by ReadCsvNumber, which would accept an empty field: an event must
    // have a number, from 1 up.
    event.number = QLocale::c().toInt(f[kNumber], &ok);
    if (!ok || event.number < 1)
        return std::nullopt;
    event.localTime = f[kLocalTime];
    if (!ReadCsvNumber(f[kDepth], event.depthMetres) ||
        !ReadCsvNumber(f[kHeading], event.headingDegrees) ||
        !ReadCsvNumber(f[kLight], event.light) || !ReadCsvNumber(f[kFrame], event.frame))
        return std::nullopt;
    event.recordingFile = f[kRecordingFile];
    event.pictureFile = f[kPictureFile];
    event.note = f[kNote];
    return event;
}

} // namespace

QByteArray EventsTable::HeaderLine() {
    return CsvHeaderLine(kEventColumnNames);
}

QByteArray EventsTable::Line(const DiveEvent& event) {
    QByteArray line = QByteArray::number(event.number);
    line += ',' + CsvField(event.localTime);
    line += ',' + Number(event.depthMetres, 2);
    line += ',' + Number(event.headingDegrees, 1);
    line += ',' + (event.light ? QByteArray::number(*event.light) : QByteArray());
    line += ',' + CsvField(event.recordingFile);
    line += ',' +
            (event.frame ? QByteArray::number(static_cast<qlonglong>(*event.frame)) : QByteArray());
    line += ',' + CsvField(event.pictureFile);
    line += ',' + CsvField(event.note);
    return line + '\n';
}

QByteArray EventsTable::Text(const std::vector<DiveEvent>& events) {
    QByteArray text = HeaderLine();
    for (const DiveEvent& event : events)
        text += Line(event);
    return text;
}

EventsRead EventsTable::Read(QIODevice& device, qint64 most) {
    EventsRead read;
    const CsvRead table = ReadCsvTable(device, HeaderLine(), {kLongestLine, kMostEvents, most},
                                       [&read](const std::vector<QString>& fields) {
                                           auto event = ReadRow(fields);
                                           if (event)
                                               read.events.push_back(std::move(*event));
                                           // Moving the event out leaves the optional engaged, so
                                           // this is still true for a row that was just stored.
                                           return event.has_value();
                                       });
    read.skippedLines = table.skippedLines;
    read.cutShort = table.cutShort;
    return read;
}

EventsRead EventsTable::Read(const QString& path) {
    QFile file;
    qint64 size = 0;
    // A file that cannot be opened gives the same result as an empty table, with no line counted
    // as skipped.
    if (!OpenRegularFile(path, file, size))
        return {};
    // A table still being written is read up to the size it had when opened.
    return Read(file, size);
}

} // namespace zelk::dive
