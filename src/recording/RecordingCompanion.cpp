#include "recording/RecordingCompanion.h"

#include <QDateTime>
#include <QFileInfo>

namespace zelk {
namespace {

// "survey.srt belongs to another program and stays; the subtitles are in
// survey (2).srt." Empty when the file took its own name.
QString Moved(const QString& wanted, const QString& taken, const QString& whereNow) {
    if (taken == wanted)
        return {};
    return QStringLiteral("%1 belongs to another program and stays; %2 %3.")
        .arg(QFileInfo(wanted).fileName(), whereNow, QFileInfo(taken).fileName());
}

} // namespace

void RecordingCompanion::AddRecord(const SensorRecord& record) {
    track_.AddRecord(record, QDateTime::currentDateTime(), latestFrame_.load());
}

void RecordingCompanion::Started(const std::string& path) {
    const QString file = QString::fromStdString(path);
    latestFrame_ = TelemetryTrack::kNoFrame;
    journaled_ = journal_.Add(file);
    // A track that cannot be written leaves the video as it is.
    if (!track_.Start(file, QDateTime::currentDateTime()) || !statusLine_)
        return;
    QStringList moved{Moved(TelemetryTrack::SubtitlePath(file), track_.SubtitleFile(),
                            QStringLiteral("the subtitles are in")),
                      Moved(TelemetryTrack::TablePath(file), track_.TableFile(),
                            QStringLiteral("the table is in"))};
    moved.removeAll(QString());
    if (!moved.isEmpty())
        statusLine_(moved.join(QLatin1Char(' ')));
}

void RecordingCompanion::Flushed(std::chrono::milliseconds videoTime) {
    track_.Tick(QDateTime::currentDateTime(), videoTime.count());
    track_.Flush();
}

void RecordingCompanion::VideoLost(std::chrono::milliseconds videoFrom,
                                   std::chrono::milliseconds videoTo,
                                   std::chrono::system_clock::time_point from,
                                   std::chrono::system_clock::time_point to) {
    const auto localTime = [](std::chrono::system_clock::time_point time) {
        return QDateTime::fromMSecsSinceEpoch(
            std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count());
    };
    track_.AddVideoLost(videoFrom.count(), videoTo.count(), localTime(from), localTime(to));
}

void RecordingCompanion::Finished(const std::string& path, RecordingEnd reason) {
    track_.Finish();
    // The recorder has finished its file, unless it says otherwise: then the
    // entry stays for the next start to finish it. A recording that never
    // started has no entry of its own (another copy's may have its name).
    if (journaled_ && reason != RecordingEnd::Unfinished)
        journal_.Remove(QString::fromStdString(path));
    journaled_ = false;
}

} // namespace zelk
