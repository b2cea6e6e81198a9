#pragma once

// The small comma-separated tables of a dive's folder, as spreadsheets read
// them: a header line of the column names, then one row a line; a field that
// holds a comma or a quote put in quotes (a quote in it doubled), a line
// break in a field written as a space. A table comes from the disk and may be
// anything: lines are read up to a bounded length, count and size, and a line
// that does not read as a row is skipped and counted.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

class QIODevice;

namespace zelk::dive {

// The header line of the names, with its line break.
template <std::size_t N> QByteArray CsvHeaderLine(const std::array<std::string_view, N>& names) {
    QByteArray line;
    for (const auto name : names) {
        if (!line.isEmpty())
            line += ',';
        line += QByteArray(name.data(), static_cast<qsizetype>(name.size()));
    }
    return line + '\n';
}

// One field as a row holds it.
QByteArray CsvField(const QString& text);

// The fields of one line (without its line break); none when a quoted field
// is left open or a quote stands inside an unquoted one.
std::optional<std::vector<QString>> SplitCsvFields(const QByteArray& line);

// A number field: empty is none; anything else must read whole, the same
// under every locale.
bool ReadCsvNumber(const QString& text, std::optional<double>& value);
bool ReadCsvNumber(const QString& text, std::optional<int>& value);
bool ReadCsvNumber(const QString& text, std::optional<std::int64_t>& value);

struct CsvRead {
    // Lines that did not read as a row (the header not counted).
    std::int64_t skippedLines = 0;
    // The table ended before its end because it held more than the most rows.
    bool cutShort = false;
};

struct CsvLimits {
    std::size_t longestLine;
    std::size_t mostRows;
    qint64 mostBytes;
};

// Reads a table from device: each line after the header is split into its
// fields and handed to row, which says whether they read as a row. A table
// without the header line reads as no rows, every line skipped.
CsvRead ReadCsvTable(QIODevice& device, const QByteArray& headerLine, const CsvLimits& limits,
                     const std::function<bool(const std::vector<QString>& fields)>& row);

} // namespace zelk::dive
