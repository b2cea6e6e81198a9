/*
 * Writes text as comma-separated fields, splits lines back into fields, and reads a whole table
 * from a device within given limits. ReadCsvTable checks the first line against the header, splits
 * the later ones with SplitCsvFields and hands the fields to the caller's callback, whose answer
 * decides whether the line counts as a row or as skipped. SplitCsvFields undoes the quoting of
 * CsvField, but line breaks that became spaces stay spaces.
 */
#include "dive/CsvTable.h"

#include <QIODevice>
#include <QLocale>

namespace zelk::dive {
namespace {

QByteArray WithoutLineEnd(QByteArray line) {
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return line;
}

// Empty text succeeds and clears value. When the result is false, value may still hold what the
// failed conversion returned, so the caller must go by the result.
template <typename T> bool ReadNumber(const QString& text, std::optional<T>& value) {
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

} // namespace

QByteArray CsvField(const QString& text) {
    QString oneLine = text;
    oneLine.replace(QLatin1Char('\r'), QLatin1Char(' '))
        .replace(QLatin1Char('\n'), QLatin1Char(' '));
    QByteArray bytes = oneLine.toUtf8();
    if (!bytes.contains(',') && !bytes.contains('"'))
        return bytes;
    // The text a"b becomes "a""b", quotes included.
    bytes.replace("\"", "\"\"");
    return '"' + bytes + '"';
}

std::optional<std::vector<QString>> SplitCsvFields(const QByteArray& line) {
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
                // Inside quotes, a doubled quote stands for one quote character and a single one
                // closes the field.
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
            // After the closing quote comes a comma or the end; "a"b is refused.
            if (i < line.size() && line[i] != ',')
                return std::nullopt;
        } else {
            while (i < line.size() && line[i] != ',') {
                if (line[i] == '"')
                    return std::nullopt;
                field += line[i++];
            }
        }
        // A comma at the end of the line sends the loop round once more, so "a," gives two fields,
        // the second empty.
        fields.push_back(QString::fromUtf8(field));
        if (i >= line.size())
            return fields;
        ++i; // the comma
    }
}

bool ReadCsvNumber(const QString& text, std::optional<double>& value) {
    return ReadNumber(text, value);
}

bool ReadCsvNumber(const QString& text, std::optional<int>& value) {
    return ReadNumber(text, value);
}

bool ReadCsvNumber(const QString& text, std::optional<std::int64_t>& value) {
    return ReadNumber(text, value);
}

CsvRead ReadCsvTable(QIODevice& device, const QByteArray& headerLine, const CsvLimits& limits,
                     const std::function<bool(const std::vector<QString>& fields)>& row) {
    CsvRead read;
    qint64 left = limits.mostBytes;
    // One line, or the first bytes of a longer one than the longest (more
    // than limits.longestLine of them); empty at the end or on a read error.
    const auto nextLine = [&] {
        if (left <= 0 || device.atEnd())
            return QByteArray();
        QByteArray line = device.readLine(static_cast<qint64>(limits.longestLine) + 2);
        if (line.size() > left)
            line.truncate(static_cast<qsizetype>(left));
        left -= line.size();
        return line;
    };
    bool header = true;
    bool headerFound = false;
    std::size_t rows = 0;
    for (QByteArray line = nextLine(); !line.isEmpty(); line = nextLine()) {
        // The line break still counts here: a limit of 10 lets nine characters and a line feed
        // through.
        if (line.size() > static_cast<qsizetype>(limits.longestLine)) {
            // The rest of the long line is read away up to its line break, so that its tail is not
            // taken for a row and the whole counts as one skipped line.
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
            // headerLine ends with a line feed, which WithoutLineEnd has just taken off the line.
            // A first line that differs falls through and is counted as skipped.
            headerFound = line + '\n' == headerLine;
            if (headerFound)
                continue;
        }
        if (line.isEmpty())
            continue;
        if (!headerFound) {
            ++read.skippedLines;
            continue;
        }
        // Tested once a further non-empty line has been read, so a table of exactly mostRows rows
        // is not reported as cut short.
        if (rows == limits.mostRows) {
            read.cutShort = true;
            break;
        }
        const auto fields = SplitCsvFields(line);
        if (fields && row(*fields))
            ++rows;
        else
            ++read.skippedLines;
    }
    return read;
}

} // namespace zelk::dive
