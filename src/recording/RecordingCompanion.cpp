#include "recording/RecordingCompanion.h"

#include <QDateTime>

namespace zelk {

void RecordingCompanion::AddRecord(const SensorRecord& record) {
    track_.AddRecord(record, QDateTime::currentDateTime());
}

void RecordingCompanion::Started(const std::string& path) {
    const QString file = QString::fromStdString(path);
    journaled_ = journal_.Add(file);
    // A track that cannot be written leaves the video as it is.
    track_.Start(file, QDateTime::currentDateTime());
}

void RecordingCompanion::Flushed() {
    track_.Tick(QDateTime::currentDateTime());
    track_.Flush();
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
