/*
 * Writes and reads the small "key=value" file that describes a dive. Text writes the group line
 * and then the keys; Read walks the lines, tracks whether it is inside that group and lets
 * ReadLine put each of the group's lines into a DiveInfo. Damaged lines are counted and the rest
 * is still used.
 */
#include "dive/DiveInfo.h"

#include "dive/DiveFormat.h"
#include "recording/RegularFile.h"

#include <QFile>

namespace zelk::dive {
namespace {

QByteArray GroupLine() {
    return '[' + QByteArray(kDiveGroup) + ']';
}

// The text must fit the format: "2027-01-04 10:00:00" reads as a time, a date alone does not.
std::optional<QDateTime> ReadTime(const QString& text) {
    QDateTime time = QDateTime::fromString(text, QLatin1String(kDiveTimeFormat));
    if (!time.isValid())
        return std::nullopt;
    return time;
}

// One "key=value" line of the group into info; false when it reads as none.
// A key of a later program's is no damage.
bool ReadLine(const QByteArray& line, DiveInfo& info) {
    // The first sign splits the line, so a value may contain more of them. A line without one, or
    // with nothing before it, is refused.
    const qsizetype equals = line.indexOf('=');
    if (equals <= 0)
        return false;
    const QByteArray key = line.left(equals).trimmed();
    const QString value = QString::fromUtf8(line.mid(equals + 1)).trimmed();
    if (key == kVehicleKindKey)
        info.vehicleKind = value;
    else if (key == kAddressKey)
        info.vehicleAddress = value;
    else if (key == kStartKey || key == kEndKey) {
        // A time that does not read leaves the field as it was, and the caller counts the line as
        // skipped.
        std::optional<QDateTime> time = ReadTime(value);
        if (!time)
            return false;
        (key == kStartKey ? info.start : info.end) = time;
    }
    return true;
}

} // namespace

QByteArray DiveInfoFile::Text(const DiveInfo& info) {
    const auto line = [](const char* key, const QString& value) {
        return QByteArray(key) + '=' + value.toUtf8() + '\n';
    };
    QByteArray text = GroupLine() + '\n';
    text += line(kVehicleKindKey, info.vehicleKind);
    text += line(kAddressKey, info.vehicleAddress);
    if (info.start)
        text += line(kStartKey, info.start->toString(QLatin1String(kDiveTimeFormat)));
    // A missing time writes no line at all, which reads back as none.
    if (info.end)
        text += line(kEndKey, info.end->toString(QLatin1String(kDiveTimeFormat)));
    return text;
}

DiveInfoRead DiveInfoFile::Read(const QString& path) {
    DiveInfoRead read;
    QFile file;
    qint64 size = 0;
    if (!OpenRegularFile(path, file, size))
        return read;
    if (size > kLargest) {
        read.skippedLines = 1;
        return read;
    }
    // Lines outside our group, blank ones and comments are another
    // program's business, as QSettings has them.
    bool inGroup = false;
    for (const QByteArray& raw : file.read(kLargest).split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
            // Another group's line ends ours, and a second line of our group would resume it.
            inGroup = line == GroupLine();
            continue;
        }
        if (inGroup && !ReadLine(line, read.info))
            ++read.skippedLines;
    }
    return read;
}

} // namespace zelk::dive
