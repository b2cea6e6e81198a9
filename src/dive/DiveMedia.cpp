/*
 * Turns a dive's media list into CSV text and back. Both directions share one header line and one
 * column order, so a change to the columns has to reach the writer and the row reader together.
 * Reading by path opens the file and hands it to the device reader, which keeps the rows that
 * parse.
 */
#include "dive/DiveMedia.h"

#include "dive/CsvTable.h"
#include "recording/RegularFile.h"

#include <QFile>

#include <cmath>

namespace zelk::dive {
namespace {

constexpr char kRecordingKind[] = "recording";
constexpr char kSnapshotKind[] = "snapshot";

// Integer arithmetic keeps the milliseconds exact, and the padding keeps their place: 12007 gives
// "12.007", not "12.7". Expects ms of zero or more.
QByteArray Seconds(std::int64_t ms) {
    return QByteArray::number(static_cast<qlonglong>(ms / 1000)) + '.' +
           QByteArray::number(static_cast<qlonglong>(ms % 1000)).rightJustified(3, '0');
}

std::optional<DiveMedia> ReadRow(const std::vector<QString>& f) {
    if (f.size() != kMediaColumnNames.size() || f[kMediaPath].isEmpty())
        return std::nullopt;
    DiveMedia item;
    if (f[kMediaKind] == QLatin1String(kRecordingKind))
        item.kind = DiveMedia::Kind::Recording;
    else if (f[kMediaKind] == QLatin1String(kSnapshotKind))
        item.kind = DiveMedia::Kind::Snapshot;
    else
        return std::nullopt;
    item.localTime = f[kMediaTime];
    item.file = f[kMediaPath];
    std::optional<double> seconds;
    // The negated range also refuses NaN, which fails both comparisons; the upper bound keeps the
    // milliseconds within 1e12.
    if (!ReadCsvNumber(f[kMediaLength], seconds) ||
        (seconds && !(*seconds >= 0 && *seconds <= 1e9)))
        return std::nullopt;
    // Rounded because most decimal fractions have no exact double, and truncating could lose a
    // millisecond.
    if (seconds)
        item.lengthMs = std::llround(*seconds * 1000);
    return item;
}

} // namespace

QByteArray MediaTable::Text(const std::vector<DiveMedia>& media) {
    QByteArray text = CsvHeaderLine(kMediaColumnNames);
    for (const DiveMedia& item : media) {
        text += item.kind == DiveMedia::Kind::Recording ? kRecordingKind : kSnapshotKind;
        text += ',' + CsvField(item.localTime) + ',' + CsvField(item.file) + ',';
        // An unknown length leaves the last field empty, after its comma.
        if (item.lengthMs)
            text += Seconds(*item.lengthMs);
        text += '\n';
    }
    return text;
}

MediaRead MediaTable::Read(QIODevice& device, qint64 most) {
    MediaRead read;
    read.skippedLines =
        ReadCsvTable(device, CsvHeaderLine(kMediaColumnNames), {kLongestLine, kMostRows, most},
                     [&read](const std::vector<QString>& fields) {
                         auto item = ReadRow(fields);
                         if (item)
                             read.media.push_back(std::move(*item));
                         return item.has_value();
                     })
            .skippedLines;
    return read;
}

MediaRead MediaTable::Read(const QString& path) {
    QFile file;
    qint64 size = 0;
    // A file that cannot be opened reads as an empty table.
    if (!OpenRegularFile(path, file, size))
        return {};
    return Read(file, size);
}

} // namespace zelk::dive
