// The time to write the report of a large dive: a folder of a dive made
// here, with a reading every 100 ms (as the vehicle sends them) for the
// hours given and the events given, each with a picture of the camera's
// size, made during recordings of half an hour each, a snapshot every ten
// minutes and what was dived; then the report written, timed, a few times
// over.
//
//   zelk-dive-report-bench [--events N] [--hours H] [--picture WxH] [--runs N] [--keep FOLDER]
//
// 1,000 events over 2 hours of 1920 x 1080 pictures unless told otherwise.
// --keep writes the dive into FOLDER and leaves it there, with its report.

#include "dive/DiveEvents.h"
#include "dive/DiveFormat.h"
#include "dive/DiveInfo.h"
#include "dive/DiveMedia.h"
#include "dive/DiveReport.h"
#include "recording/TelemetryFormat.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace zelk::dive {
namespace {

using Clock = std::chrono::steady_clock;

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A picture like the camera's: a gradient of water with a bright shape.
QByteArray Picture(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient water(0, 0, 0, size.height());
    water.setColorAt(0, QColor(20, 110, 140));
    water.setColorAt(1, QColor(5, 30, 50));
    painter.fillRect(image.rect(), water);
    painter.setBrush(QColor(200, 170, 90));
    painter.drawEllipse(
        QRect(size.width() / 3, size.height() / 3, size.width() / 3, size.height() / 4));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

double DepthAt(double hours, double t) {
    // Down in the first tenth, along the bottom with some waves, up in the last.
    const double part = t / hours;
    const double bottom = 30 + 4 * std::sin(t * 20);
    if (part < 0.1)
        return bottom * part / 0.1;
    if (part > 0.9)
        return bottom * (1 - part) / 0.1;
    return bottom;
}

constexpr std::int64_t kRecordingMs = 30 * 60'000;
constexpr std::int64_t kFramesPerSecond = 25;
constexpr std::int64_t kSnapshotMs = 10 * 60'000;

// The recording running at ms into the dive.
QString RecordingAt(const QDateTime& start, std::int64_t ms) {
    return QStringLiteral("/home/pilot/Videos/%1.avi")
        .arg(
            start.addMSecs(ms - ms % kRecordingMs).toString(QStringLiteral("yyyy.MM.dd HH.mm.ss")));
}

bool WriteMedia(const QDir& dir, const QDateTime& start, double hours) {
    std::vector<DiveMedia> media;
    const auto length = std::int64_t(hours * 3'600'000);
    for (std::int64_t ms = 0; ms < length; ms += kSnapshotMs) {
        const QDateTime at = start.addMSecs(ms);
        if (ms % kRecordingMs == 0)
            media.push_back({DiveMedia::Kind::Recording,
                             at.toString(QLatin1String(kMediaTimeFormat)), RecordingAt(start, ms),
                             std::min(kRecordingMs, length - ms)});
        media.push_back({DiveMedia::Kind::Snapshot, at.toString(QLatin1String(kMediaTimeFormat)),
                         QStringLiteral("/home/pilot/Pictures/%1.jpg")
                             .arg(at.toString(QStringLiteral("yyyy.MM.dd HH.mm.ss"))),
                         std::nullopt});
    }
    const DiveInfo info{QStringLiteral("Digital ZELK"), QStringLiteral("192.168.1.20"), start,
                        start.addMSecs(length)};
    return WriteFile(dir.filePath(QLatin1String(kMediaFile)), MediaTable::Text(media)) &&
           WriteFile(dir.filePath(QLatin1String(kDiveInfoFile)), DiveInfoFile::Text(info));
}

bool MakeDive(const QString& folder, int events, double hours, QSize pictureSize) {
    const QDateTime start(QDate(2027, 1, 4), QTime(9, 0, 0));
    const QDir dir(folder);
    if (!WriteMedia(dir, start, hours))
        return false;
    QByteArray table;
    for (const auto name : telemetry::kColumnNames)
        table += (table.isEmpty() ? "" : ",") + QByteArray(name.data(), qsizetype(name.size()));
    table += '\n';
    const auto readings = std::int64_t(hours * 36'000);
    for (std::int64_t i = 0; i < readings; ++i) {
        const double depth = DepthAt(hours, double(i) / 36'000);
        table +=
            QStringLiteral("%1,%2,120,%3,%4,0,0,0,0,\n")
                .arg(double(i) / 10, 0, 'f', 3)
                .arg(start.addMSecs(i * 100).toString(QLatin1String(telemetry::kLocalTimeFormat)))
                .arg(i / 10 % 360)
                .arg(depth, 0, 'f', 1)
                .toLatin1();
    }
    if (!WriteFile(dir.filePath(QLatin1String(kTelemetryFile)), table))
        return false;
    const QByteArray picture = Picture(pictureSize);
    QByteArray list = EventsTable::HeaderLine();
    for (int number = 1; number <= events; ++number) {
        const double t = hours * (number - 0.5) / events;
        DiveEvent event;
        event.number = number;
        event.localTime =
            start.addMSecs(std::int64_t(t * 3'600'000)).toString(QLatin1String(kEventTimeFormat));
        event.depthMetres = DepthAt(hours, t);
        event.headingDegrees = std::fmod(t * 3600, 360);
        event.light = 120;
        const auto ms = std::int64_t(t * 3'600'000);
        event.recordingFile = RecordingAt(start, ms);
        event.frame = ms % kRecordingMs * kFramesPerSecond / 1000;
        event.pictureFile = EventPictureName(number);
        event.note = QStringLiteral("Weld %1: corrosion along the seam, about %2 cm")
                         .arg(number)
                         .arg(number % 40 + 5);
        list += EventsTable::Line(event);
        if (!WriteFile(dir.filePath(event.pictureFile), picture))
            return false;
    }
    return WriteFile(dir.filePath(QLatin1String(kEventsFile)), list);
}

int Run(int argc, char** argv) {
    int events = 1000;
    double hours = 2;
    QSize pictureSize(1920, 1080);
    int runs = 3;
    QString keep;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--events") == 0)
            events = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--hours") == 0)
            hours = std::atof(argv[i + 1]);
        else if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(std::atoi(argv[i + 1]), 1);
        else if (std::strcmp(argv[i], "--keep") == 0)
            keep = QString::fromLocal8Bit(argv[i + 1]);
        else if (std::strcmp(argv[i], "--picture") == 0 &&
                 std::sscanf(argv[i + 1], "%dx%d", &pictureSize.rwidth(), &pictureSize.rheight()) !=
                     2)
            return 2;
    }
    QTemporaryDir temporary;
    const QString root = keep.isEmpty() ? temporary.path() : keep;
    const QString folder = QDir(root).filePath(QStringLiteral("2027.01.04 09.00.00 dive"));
    if (!QDir().mkpath(folder) || !MakeDive(folder, events, hours, pictureSize)) {
        std::fprintf(stderr, "could not make the dive in %s\n", qPrintable(folder));
        return 1;
    }
    std::printf("dive: %d events with %dx%d pictures, %.1f h of readings every 100 ms\n", events,
                pictureSize.width(), pictureSize.height(), hours);
    std::vector<double> seconds;
    for (int run = 0; run < runs; ++run) {
        const Clock::time_point began = Clock::now();
        const DiveReportResult result = WriteDiveReport(folder);
        seconds.push_back(std::chrono::duration<double>(Clock::now() - began).count());
        if (!result.written) {
            std::fprintf(stderr, "%s\n", qPrintable(result.message));
            return 1;
        }
        std::printf("run %d: %.2f s; report.html %.1f MB, report.pdf %.1f MB, %d pages\n", run + 1,
                    seconds.back(), QFileInfo(result.htmlPath).size() / 1e6,
                    QFileInfo(result.pdfPath).size() / 1e6, result.pages);
    }
    std::sort(seconds.begin(), seconds.end());
    std::printf("median %.2f s\n", seconds[seconds.size() / 2]);
    return 0;
}

} // namespace
} // namespace zelk::dive

int main(int argc, char** argv) {
    // Fonts for the PDF and the plot need a Gui application, on any platform.
    QGuiApplication app(argc, argv);
    return zelk::dive::Run(argc, argv);
}
