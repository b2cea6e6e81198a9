#pragma once

#include "common/Mailbox.h"
#include "recording/Snapshot.h"
#include "recording/widgets/SaveFileDialog.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace zelk {

class SensorSession;
class VideoSession;

// "Shot": asks where to save, proposing a free name made of the local time
// in the folder of the last snapshot (at first the user's pictures folder), and saves the video
// session's next picture there as JPEG, with the sensor session's readings of that moment when they
// are fresh. A picture of a replay takes the time it was recorded instead of the time now (see
// SetPictureTime), and the readings the replay shows. A failure is told in a warning once the file
// was given up or saved without its metadata; success is silent.
class SnapshotHandler : public QObject {
    Q_OBJECT
public:
    SnapshotHandler(VideoSession& video, const SensorSession& sensors, QWidget* owner);

    // Tests answer the save dialog.
    void SetFileChooser(SaveFileChooser chooser) { chooseFile_ = std::move(chooser); }
    // When the picture shown was taken, if not now (a replay's picture).
    using PictureTime = std::function<std::optional<QDateTime>()>;
    void SetPictureTime(PictureTime pictureTime) { pictureTime_ = std::move(pictureTime); }
    // Returns once the last snapshot's file is written or has failed.
    void WaitUntilWritten() { snapshot_.WaitUntilWritten(); }

    void TakeSnapshot();

signals:
    // A snapshot's file is there (with its metadata or without).
    void Saved(const QString& path);

private:
    VideoSession& video_;
    const SensorSession& sensors_;
    QWidget* owner_;
    SaveFileChooser chooseFile_ = ChooseSaveFile;
    PictureTime pictureTime_;
    Mailbox mailbox_; // the writer thread's warnings; outlives it
    Snapshot snapshot_;
};

} // namespace zelk
