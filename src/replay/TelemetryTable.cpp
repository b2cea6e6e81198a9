#include "replay/TelemetryTable.h"

#include "recording/RegularFile.h"
#include "recording/TelemetryFormat.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

namespace zelk {
namespace {

constexpr std::int64_t kMsPerDay = 86'400'000;
constexpr qint64 kReadBlock = 64 * 1024;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Where the columns are, by the names of the header line (see
// TelemetryFormat.h); the frame column is the only one a table may lack.
struct Columns {
    using Field = telemetry::Column;
    static constexpr Field Seconds = telemetry::kSeconds, LocalTime = telemetry::kLocalTime,
                           Light = telemetry::kLight, Heading = telemetry::kHeading,
                           Depth = telemetry::kDepth, JetA = telemetry::kJetA,
                           JetB = telemetry::kJetB, JetLeft = telemetry::kJetLeft,
                           JetRight = telemetry::kJetRight, Frame = telemetry::kFrame;
    static constexpr const auto& kNames = telemetry::kColumnNames;
    std::array<int, kNames.size()> index = [] {
        std::array<int, kNames.size()> none{};
        none.fill(-1);
        return none;
    }();
    int count = 0;
};

// The fields of a line. A spreadsheet that saves the table again may put
// each field in quotes; no field of the table holds a comma or a quote, so
// the quotes around one are only taken off.
std::vector<std::string_view> Split(std::string_view line) {
    std::vector<std::string_view> fields;
    for (;;) {
        const std::size_t comma = line.find(',');
        std::string_view field = line.substr(0, comma);
        if (field.size() >= 2 && field.front() == '"' && field.back() == '"')
            field = field.substr(1, field.size() - 2);
        fields.push_back(field);
        if (comma == std::string_view::npos)
            return fields;
        line.remove_prefix(comma + 1);
    }
}

std::optional<Columns> ReadHeader(std::string_view line) {
    Columns columns;
    const std::vector<std::string_view> names = Split(line);
    columns.count = static_cast<int>(names.size());
    for (int i = 0; i < columns.count; ++i) {
        const auto known = std::find(Columns::kNames.begin(), Columns::kNames.end(), names[i]);
        if (known != Columns::kNames.end())
            columns.index[known - Columns::kNames.begin()] = i;
    }
    for (int field = Columns::Seconds; field < Columns::Frame; ++field)
        if (columns.index[field] < 0)
            return std::nullopt; // not a table of ours
    return columns;
}

bool ParseInteger(std::string_view text, std::int64_t low, std::int64_t high, std::int64_t& value) {
    const std::from_chars_result end =
        std::from_chars(text.data(), text.data() + text.size(), value);
    return end.ec == std::errc() && end.ptr == text.data() + text.size() && value >= low &&
           value <= high;
}

// A decimal number ("12.5", "-0.3", "1.250") in units of 1/scale, rounded.
bool ParseDecimal(std::string_view text, double scale, std::int64_t low, std::int64_t high,
                  std::int64_t& value) {
    double number = 0;
    const std::from_chars_result end =
        std::from_chars(text.data(), text.data() + text.size(), number, std::chars_format::fixed);
    if (end.ec != std::errc() || end.ptr != text.data() + text.size() || !std::isfinite(number))
        return false;
    const double scaled = std::round(number * scale);
    if (scaled < double(low) || scaled > double(high))
        return false;
    value = static_cast<std::int64_t>(scaled);
    return true;
}

// "2024-05-17 14:03:58.250" as milliseconds of a day count.
bool ParseLocalTime(std::string_view text, std::int64_t& localMs) {
    if (text.size() != 23 || text[4] != '-' || text[7] != '-' || text[10] != ' ' ||
        text[13] != ':' || text[16] != ':' || text[19] != '.')
        return false;
    const auto number = [&](std::size_t at, std::size_t digits, int& out) {
        std::int64_t value = 0;
        const bool ok = std::all_of(text.begin() + at, text.begin() + at + digits,
                                    [](char c) { return c >= '0' && c <= '9'; }) &&
                        ParseInteger(text.substr(at, digits), 0, 9999, value);
        out = static_cast<int>(value);
        return ok;
    };
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, ms = 0;
    if (!number(0, 4, year) || !number(5, 2, month) || !number(8, 2, day) || !number(11, 2, hour) ||
        !number(14, 2, minute) || !number(17, 2, second) || !number(20, 3, ms))
        return false;
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, ms);
    if (!date.isValid() || !time.isValid())
        return false;
    localMs = date.toJulianDay() * kMsPerDay + time.msecsSinceStartOfDay();
    return true;
}

std::optional<TelemetryTable::Row> ParseRow(std::string_view line, const Columns& columns) {
    const std::vector<std::string_view> fields = Split(line);
    if (static_cast<int>(fields.size()) != columns.count)
        return std::nullopt;
    const auto field = [&](Columns::Field which) { return fields[columns.index[which]]; };
    constexpr std::int64_t kShortLow = std::numeric_limits<std::int16_t>::min();
    constexpr std::int64_t kShortHigh = std::numeric_limits<std::int16_t>::max();
    std::int64_t milliseconds = 0, light = 0, heading = 0, depth = 0;
    std::array<std::int64_t, 4> jets{};
    TelemetryTable::Row row;
    if (!ParseDecimal(field(Columns::Seconds), 1000, 0,
                      std::numeric_limits<std::int64_t>::max() / 2, milliseconds) ||
        !ParseLocalTime(field(Columns::LocalTime), row.localMs) ||
        !ParseInteger(field(Columns::Light), 0, 255, light) ||
        !ParseInteger(field(Columns::Heading), kShortLow, kShortHigh, heading) ||
        !ParseDecimal(field(Columns::Depth), 10, kShortLow, kShortHigh, depth))
        return std::nullopt;
    const Columns::Field jetFields[] = {Columns::JetA, Columns::JetB, Columns::JetLeft,
                                        Columns::JetRight};
    for (std::size_t i = 0; i < jets.size(); ++i)
        if (!ParseInteger(field(jetFields[i]), kShortLow, kShortHigh, jets[i]))
            return std::nullopt;
    row.key = milliseconds;
    if (columns.index[Columns::Frame] >= 0) {
        // Empty before the first frame.
        const std::string_view frame = field(Columns::Frame);
        row.key = -1;
        if (!frame.empty() &&
            !ParseInteger(frame, 0, std::numeric_limits<std::int64_t>::max(), row.key))
            return std::nullopt;
    }
    row.record.light = static_cast<std::uint8_t>(light);
    row.record.heading = static_cast<std::int16_t>(heading);
    row.record.depth = static_cast<std::int16_t>(depth);
    row.record.jetA = static_cast<std::int16_t>(jets[0]);
    row.record.jetB = static_cast<std::int16_t>(jets[1]);
    row.record.jetLeft = static_cast<std::int16_t>(jets[2]);
    row.record.jetRight = static_cast<std::int16_t>(jets[3]);
    return row;
}

} // namespace

QDateTime TelemetryTable::Row::LocalTime() const {
    const std::int64_t day =
        localMs >= 0 ? localMs / kMsPerDay : (localMs - kMsPerDay + 1) / kMsPerDay;
    const std::int64_t ms = localMs - day * kMsPerDay;
    return QDateTime(QDate::fromJulianDay(day), QTime::fromMSecsSinceStartOfDay(int(ms)));
}

TelemetryTable TelemetryTable::Read(const QString& path, const VideoExtent& video,
                                    const std::atomic<bool>* stop) {
    QFile file;
    qint64 size = 0;
    if (!OpenRegularFile(path, file, size))
        return {};
    return Read(file, video, size, stop);
}

TelemetryTable::Scanned
TelemetryTable::Scan(QIODevice& device, qint64 most, const std::atomic<bool>* stop,
                     const std::function<void(const Scanned&, const Row&)>& take) {
    Scanned scanned;
    std::optional<Columns> columns;
    bool header = true;
    std::string line;
    line.reserve(kLongestLine);
    bool overlong = false;
    const auto takeLine = [&] {
        std::string_view text(line);
        if (header && !overlong) {
            if (text.starts_with(kByteOrderMark))
                text.remove_prefix(kByteOrderMark.size());
            columns = ReadHeader(text);
            scanned.isTable = columns.has_value();
            scanned.frameColumn = columns && columns->index[Columns::Frame] >= 0;
        } else if (columns) { // a file that is no table of ours is not read
            std::optional<Row> row;
            if (!overlong)
                row = ParseRow(text, *columns);
            if (row)
                take(scanned, *row);
            else
                scanned.skippedLines += overlong || !text.empty() ? 1 : 0;
        }
        header = false;
        line.clear();
        overlong = false;
    };
    std::vector<char> block(static_cast<std::size_t>(kReadBlock));
    for (qint64 left = most; left > 0 && (stop == nullptr || !*stop);) {
        if (!header && !columns)
            return {}; // not a table of ours
        const qint64 got = device.read(block.data(), std::min(kReadBlock, left));
        if (got <= 0)
            break;
        left -= got;
        for (qint64 i = 0; i < got; ++i) {
            const char c = block[static_cast<std::size_t>(i)];
            // A line feed, a carriage return or both, in either order, end
            // a line: the table may have been saved again by another
            // program. The empty line between a pair's two ends is no row.
            if (c == '\n' || c == '\r') {
                takeLine();
            } else if (line.size() < kLongestLine) {
                line.push_back(c);
            } else {
                overlong = true;
            }
        }
    }
    if (!line.empty() || overlong)
        takeLine(); // the last line, without its line end (a recording cut short)
    if (!columns)
        return {};
    return scanned;
}

TelemetryTable TelemetryTable::Read(QIODevice& device, const VideoExtent& video, qint64 most,
                                    const std::atomic<bool>* stop) {
    TelemetryTable table;
    // Keys past the end of the video are never current; the rows of the keys
    // before it are compacted once there are twice as many as keys.
    std::size_t compactAt = 0;
    const Scanned scanned = Scan(device, most, stop, [&](const Scanned& header, const Row& row) {
        const std::int64_t keyEnd = header.frameColumn ? video.frames : video.lengthMs;
        if (compactAt == 0)
            compactAt = 2 * std::size_t(std::clamp<std::int64_t>(keyEnd, 512, INT32_MAX));
        if (row.key >= keyEnd) {
            // Past the end of the video: never current.
        } else if (!table.rows_.empty() && table.rows_.back().key == row.key) {
            // Only the last row of a key is ever current: an earlier one goes.
            table.rows_.back() = row;
        } else {
            table.rows_.push_back(row);
            if (table.rows_.size() >= compactAt) {
                table.Compact();
                compactAt = std::max(compactAt, 2 * table.rows_.size());
            }
        }
    });
    if (!scanned.isTable)
        return {};
    table.frameColumn_ = scanned.frameColumn;
    table.skipped_ = scanned.skippedLines;
    table.Compact();
    table.rows_.shrink_to_fit();
    return table;
}

void TelemetryTable::Compact() {
    // Rows come in the order of the recording; a table put together by hand
    // may not.
    const auto byKey = [](const Row& a, const Row& b) { return a.key < b.key; };
    if (std::is_sorted(rows_.begin(), rows_.end(), byKey))
        return;
    std::stable_sort(rows_.begin(), rows_.end(), byKey);
    // The last row of each key stays.
    std::vector<Row> kept;
    for (const Row& row : rows_) {
        if (!kept.empty() && kept.back().key == row.key)
            kept.back() = row;
        else
            kept.push_back(row);
    }
    rows_.swap(kept);
}

const TelemetryTable::Row* TelemetryTable::At(std::int64_t frame, std::int64_t frameEndMs) const {
    // The last row whose key is at most the frame, or (in milliseconds)
    // before the frame's end.
    const std::int64_t last = frameColumn_ ? frame : frameEndMs - 1;
    const auto after =
        std::upper_bound(rows_.begin(), rows_.end(), last,
                         [](std::int64_t key, const Row& row) { return key < row.key; });
    return after == rows_.begin() ? nullptr : &*(after - 1);
}

std::optional<QDateTime> TelemetryTable::RecordedAt(
    const Row* current, std::int64_t frameMs,
    const std::function<std::int64_t(std::int64_t frame)>& frameTimeMs) const {
    if (rows_.empty())
        return std::nullopt;
    const Row* row = current;
    if (row == nullptr)
        row = &rows_.front();
    // Where the row lies in the video's time.
    std::int64_t rowMs = row->key;
    if (frameColumn_)
        rowMs = row->key >= 0 ? frameTimeMs(row->key) : 0;
    Row moved = *row;
    moved.localMs += frameMs - rowMs;
    return moved.LocalTime();
}

} // namespace zelk
