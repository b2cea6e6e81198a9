#include "dive/DiveEvents.h"

#include "recording/RegularFile.h"

#include <QFile>
#include <QIODevice>
#include <QLocale>

#include <type_traits>

namespace zelk::dive {
namespace {

QByteArray Field(const QString& text) {
    QString oneLine = text;
    oneLine.replace(QLatin1Char('\r'), QLatin1Char(' '))
        .replace(QLatin1Char('\n'), QLatin1Char(' '));
    QByteArray bytes = oneLine.toUtf8();
    if (!bytes.contains(',') && !bytes.contains('"'))
        return bytes;
    bytes.replace("\"", "\"\"");
    return '"' + bytes + '"';
}

QByteArray Number(const std::optional<double>& value, int decimals) {
    return value ? QByteArray::number(*value, 'f', decimals) : QByteArray();
}

// Splits one line into its fields; none when a quoted field is left open or
// a quote stands inside an unquoted one.
std::optional<std::vector<QString>> SplitFields(const QByteArray& line) {
    std::vector<QString> fields;
    QByteArray field;
    qsizetype i = 0;
    for (;;) {
        field.clear();
        if (i < line.size() && line[i] == '"') {
            ++i;
            for (;;) {
                if (i >= line.size())
                    return std::nullopt;
                if (line[i] == '"') {
                    if (i + 1 < line.size() && line[i + 1] == '"') {
                        field += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += line[i++];
            }
            if (i < line.size() && line[i] != ',')
                return std::nullopt;
        } else {
            while (i < line.size() && line[i] != ',') {
                if (line[i] == '"')
                    return std::nullopt;
                field += line[i++];
            }
        }
        fields.push_back(QString::fromUtf8(field));
        if (i >= line.size())
            return fields;
        ++i; // the comma
    }
}

// A number field: empty is none; anything else must read whole.
template <typename T> bool ReadOptional(const QString& text, std::optional<T>& value) {
    if (text.isEmpty()) {
        value.reset();
        return true;
    }
    bool ok = false;
    const QLocale c = QLocale::c();
    if constexpr (std::is_same_v<T, double>)
        value = c.toDouble(text, &ok);
    else if constexpr (std::is_same_v<T, int>)
        value = c.toInt(text, &ok);
    else
        value = c.toLongLong(text, &ok);
    return ok;
}

std::optional<DiveEvent> ReadRow(const QByteArray& line) {
    const auto fields = SplitFields(line);
    if (!fields || fields->size() != kEventColumnNames.size())
        return std::nullopt;
    const auto& f = *fields;
    DiveEvent event;
    bool ok = false;
    event.number = QLocale::c().toInt(f[kNumber], &ok);
    if (!ok || event.number < 1)
        return std::nullopt;
    event.localTime = f[kLocalTime];
    if (!ReadOptional(f[kDepth], event.depthMetres) ||
        !ReadOptional(f[kHeading], event.headingDegrees) || !ReadOptional(f[kLight], event.light) ||
        !ReadOptional(f[kFrame], event.frame))
        return std::nullopt;
    event.recordingFile = f[kRecordingFile];
    event.pictureFile = f[kPictureFile];
    event.note = f[kNote];
    return event;
}

QByteArray WithoutLineEnd(QByteArray line) {
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return line;
}

} // namespace

QByteArray EventsTable::HeaderLine() {
    QByteArray line;
    for (const auto name : kEventColumnNames) {
        if (!line.isEmpty())
            line += ',';
        line += QByteArray(name.data(), static_cast<qsizetype>(name.size()));
    }
    return line + '\n';
}

QByteArray EventsTable::Line(const DiveEvent& event) {
    QByteArray line = QByteArray::number(event.number);
    line += ',' + Field(event.localTime);
    line += ',' + Number(event.depthMetres, 2);
    line += ',' + Number(event.headingDegrees, 1);
    line += ',' + (event.light ? QByteArray::number(*event.light) : QByteArray());
    line += ',' + Field(event.recordingFile);
    line += ',' +
            (event.frame ? QByteArray::number(static_cast<qlonglong>(*event.frame)) : QByteArray());
    line += ',' + Field(event.pictureFile);
    line += ',' + Field(event.note);
    return line + '\n';
}

EventsRead EventsTable::Read(QIODevice& device, qint64 most) {
    EventsRead read;
    qint64 left = most;
    // One line, or the first bytes of a longer one than the longest (more
    // than kLongestLine of them); empty at the end or on a read error.
    const auto nextLine = [&] {
        if (left <= 0 || device.atEnd())
            return QByteArray();
        QByteArray line = device.readLine(static_cast<qint64>(kLongestLine) + 2);
        if (line.size() > left)
            line.truncate(static_cast<qsizetype>(left));
        left -= line.size();
        return line;
    };
    bool header = true;
    bool headerFound = false;
    for (QByteArray line = nextLine(); !line.isEmpty(); line = nextLine()) {
        if (line.size() > static_cast<qsizetype>(kLongestLine)) {
            while (!line.isEmpty() && !line.endsWith('\n'))
                line = nextLine();
            ++read.skippedLines;
            header = false;
            continue;
        }
        line = WithoutLineEnd(line);
        if (header) {
            header = false;
            if (line.startsWith("\xEF\xBB\xBF"))
                line.remove(0, 3);
            headerFound = line + '\n' == HeaderLine();
            if (headerFound)
                continue;
        }
        if (line.isEmpty())
            continue;
        if (!headerFound) {
            ++read.skippedLines;
            continue;
        }
        if (read.events.size() == kMostEvents) {
            read.cutShort = true;
            break;
        }
        if (auto event = ReadRow(line))
            read.events.push_back(std::move(*event));
        else
            ++read.skippedLines;
    }
    return read;
}

EventsRead EventsTable::Read(const QString& path) {
    QFile file;
    qint64 size = 0;
    if (!OpenRegularFile(path, file, size))
        return {};
    // A table still being written is read up to the size it had when opened.
    return Read(file, size);
}

} // namespace zelk::dive
