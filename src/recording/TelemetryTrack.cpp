#include "recording/TelemetryTrack.h"

#include "recording/TelemetryFormat.h"

#include "recording/Caption.h"
#include "recording/ProposedFileName.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <unistd.h>

namespace zelk {
namespace {

// The names of the columns before the frame, joined by commas.
std::string ColumnsBeforeTheFrame() {
    std::string names;
    for (int column = telemetry::kSeconds; column < telemetry::kFrame; ++column)
        names += std::string(column == telemetry::kSeconds ? "" : ",") +
                 std::string(telemetry::kColumnNames[std::size_t(column)]);
    return names;
}

// The integer printf conversions below write the same digits under every
// locale; only floating point ones would take the locale's decimal comma.

// "HH:MM:SS,mmm", as subtitle cues give their times.
std::string CueTime(qint64 ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld,%03lld", ms / 3600000, ms / 60000 % 60,
                  ms / 1000 % 60, ms % 1000);
    return text;
}

// "12.345": seconds with milliseconds.
std::string Seconds(qint64 ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%03lld", ms / 1000, ms % 1000);
    return text;
}

// Metres from tenths of a metre: "12.5", "-0.3", "0.0".
std::string DepthMetres(std::int16_t tenths) {
    char text[16];
    const std::to_chars_result end =
        std::to_chars(text, text + sizeof text, tenths * 0.1, std::chars_format::fixed, 1);
    return std::string(text, end.ptr);
}

// What the recording caption shows: "2024.05.17 14:03:59    271°    12.5m";
// the time alone while no record has come.
std::string CueText(const QDateTime& time, const SensorRecord* record) {
    const QDateTime local = time.toLocalTime();
    const QString text = record ? CaptionText(local, *record)
                                : local.toString(QLatin1String(telemetry::kCueTimeFormat));
    return text.toStdString();
}

QString Beside(const QString& aviPath, const char* extension) {
    const QFileInfo avi(aviPath);
    return avi.dir().filePath(avi.completeBaseName() + QLatin1Char('.') + QLatin1String(extension));
}

// How files of ours begin: the table with its header line (with or without
// the frame column); the subtitles
// with a first cue that shows a time stamp of the caption's form.
const QRegularExpression& OurTableStart() {
    static const QRegularExpression start(
        QLatin1Char('^') +
        QRegularExpression::escape(QString::fromStdString(ColumnsBeforeTheFrame())) +
        QStringLiteral("(,%1)?\n").arg(QLatin1String(telemetry::kColumnNames[telemetry::kFrame])));
    return start;
}

const QRegularExpression& OurSubtitlesStart() {
    static const QRegularExpression start(QStringLiteral("^1\n%1%2%1\n%3")
                                              .arg(QLatin1String(telemetry::kCueClockPattern),
                                                   QLatin1String(telemetry::kCueArrow),
                                                   QLatin1String(telemetry::kCueTimePattern)));
    return start;
}

// Whether the file at path may be replaced by a new track: an earlier file
// of ours, or an empty one. A link is never followed.
bool Replaceable(const QString& path, const QRegularExpression& ourStart) {
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray start = file.read(256);
    return start.isEmpty() || ourStart.match(QString::fromUtf8(start)).hasMatch();
}

// wanted when nothing is there or it may be replaced, else a free name
// beside it; empty when there is none.
QString SideFilePath(const QString& wanted, const QRegularExpression& ourStart) {
    const QFileInfo info(wanted);
    if ((!info.exists() && !info.isSymLink()) || Replaceable(wanted, ourStart))
        return wanted;
    return FreeFileName(wanted);
}

bool Write(QFile& file, const std::string& text) {
    return file.write(text.data(), static_cast<qint64>(text.size())) ==
               static_cast<qint64>(text.size()) &&
           ::fdatasync(file.handle()) == 0;
}

} // namespace

std::string TelemetryTrack::TableHeader() {
    return ColumnsBeforeTheFrame() + ',' + std::string(telemetry::kColumnNames[telemetry::kFrame]) +
           '\n';
}

// The frame column is empty before the first frame.
std::string TelemetryTrack::TableRow(qint64 elapsedMs, const QDateTime& time,
                                     const SensorRecord& record, std::int64_t frame) {
    const std::string localTime =
        time.toLocalTime().toString(QLatin1String(telemetry::kLocalTimeFormat)).toStdString();
    const std::string frameText = frame < 0 ? std::string() : std::to_string(frame);
    char text[192];
    std::snprintf(text, sizeof text, "%s,%s,%d,%d,%s,%d,%d,%d,%d,%s\n", Seconds(elapsedMs).c_str(),
                  localTime.c_str(), record.light, record.heading,
                  DepthMetres(record.depth).c_str(), record.jetA, record.jetB, record.jetLeft,
                  record.jetRight, frameText.c_str());
    return text;
}

TelemetryTrack::TelemetryTrack(std::size_t pendingBytes) : pendingBytes_(pendingBytes) {}

TelemetryTrack::~TelemetryTrack() {
    Finish();
}

QString TelemetryTrack::SubtitlePath(const QString& aviPath) {
    return Beside(aviPath, "srt");
}

QString TelemetryTrack::TablePath(const QString& aviPath) {
    return Beside(aviPath, "csv");
}

bool TelemetryTrack::Start(const QString& aviPath, const QDateTime& startTime) {
    Finish();
    std::lock_guard io(ioLock_);
    subtitles_.setFileName(SideFilePath(SubtitlePath(aviPath), OurSubtitlesStart()));
    table_.setFileName(SideFilePath(TablePath(aviPath), OurTableStart()));
    // Unbuffered: this object keeps the text until a flush, and a write
    // error shows at once.
    constexpr QIODevice::OpenMode kMode =
        QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered;
    if (subtitles_.fileName().isEmpty() || table_.fileName().isEmpty() || !subtitles_.open(kMode))
        return false;
    if (!table_.open(kMode)) {
        subtitles_.remove();
        return false;
    }
    failed_ = false;

    std::lock_guard lock(lock_);
    // Allocated once: the buffers keep their capacity through the swaps.
    for (std::string* buffer : {&subtitleOut_, &tableOut_, &subtitlePending_, &tablePending_}) {
        buffer->clear();
        buffer->reserve(pendingBytes_);
    }
    writing_ = true;
    startTime_ = startTime;
    hasRecord_ = false;
    cueNumber_ = 0;
    cueStartMs_ = 0;
    Append(tablePending_, TableHeader());
    OpenCue(startTime, 0);
    return true;
}

QString TelemetryTrack::SubtitleFile() const {
    return subtitles_.fileName();
}

QString TelemetryTrack::TableFile() const {
    return table_.fileName();
}

void TelemetryTrack::AddRecord(const SensorRecord& record, const QDateTime& time,
                               std::int64_t frame) {
    std::lock_guard lock(lock_);
    if (!writing_)
        return;
    latest_ = record;
    hasRecord_ = true;
    Append(tablePending_, TableRow(ElapsedMs(time), time, record, frame));
}

void TelemetryTrack::Tick(const QDateTime& time, qint64 videoMs) {
    std::lock_guard lock(lock_);
    if (!writing_)
        return;
    EndCue(videoMs);
    OpenCue(time, videoMs);
}

void TelemetryTrack::AddVideoLost(qint64 videoFromMs, qint64 videoToMs, const QDateTime& from,
                                  const QDateTime& to) {
    const QString clock = QStringLiteral("HH:mm:ss");
    const QString text =
        QStringLiteral("Video lost %1\u2013%2")
            .arg(from.toLocalTime().toString(clock), to.toLocalTime().toString(clock));
    std::lock_guard lock(lock_);
    if (!writing_ || videoToMs <= videoFromMs)
        return;
    AppendCue(videoFromMs, videoToMs, text.toStdString());
}

bool TelemetryTrack::Flush() {
    std::lock_guard io(ioLock_);
    return WriteOut();
}

bool TelemetryTrack::Finish() {
    std::lock_guard io(ioLock_);
    WriteOut();
    Close();
    return !failed_;
}

bool TelemetryTrack::IsWriting() const {
    std::lock_guard lock(lock_);
    return writing_;
}

void TelemetryTrack::Append(std::string& pending, const std::string& text) {
    if (pending.size() + text.size() <= pendingBytes_)
        pending += text;
}

void TelemetryTrack::EndCue(qint64 endMs) {
    // A cue no frame shows (the video was paused) would only confuse players.
    if (endMs <= cueStartMs_)
        return;
    AppendCue(cueStartMs_, endMs, cueText_);
}

void TelemetryTrack::AppendCue(qint64 startMs, qint64 endMs, const std::string& text) {
    ++cueNumber_;
    Append(subtitlePending_, std::to_string(cueNumber_) + '\n' + CueTime(startMs) +
                                 telemetry::kCueArrow + CueTime(endMs) + '\n' + text + "\n\n");
}

void TelemetryTrack::OpenCue(const QDateTime& time, qint64 startMs) {
    cueStartMs_ = startMs;
    cueText_ = CueText(time, hasRecord_ ? &latest_ : nullptr);
}

qint64 TelemetryTrack::ElapsedMs(const QDateTime& time) const {
    return std::max<qint64>(0, startTime_.msecsTo(time));
}

bool TelemetryTrack::WriteOut() {
    {
        std::lock_guard lock(lock_);
        if (!writing_)
            return false;
        subtitleOut_.swap(subtitlePending_);
        tableOut_.swap(tablePending_);
    }
    const bool written = Write(subtitles_, subtitleOut_) && Write(table_, tableOut_);
    subtitleOut_.clear();
    tableOut_.clear();
    if (!written) {
        failed_ = true;
        Close();
    }
    return written;
}

void TelemetryTrack::Close() {
    {
        std::lock_guard lock(lock_);
        writing_ = false;
    }
    subtitles_.close();
    table_.close();
}

} // namespace zelk
