#include "recording/widgets/SnapshotHandler.h"

#include "common/widgets/Warning.h"
#include "recording/ProposedFileName.h"
#include "recording/RecordingSettings.h"
#include "recording/StartFolder.h"
#include "sensors/SensorSession.h"
#include "video/VideoSession.h"

#include <QDateTime>

#include <chrono>

namespace zelk {
SnapshotHandler::SnapshotHandler(VideoSession& video, const SensorSession& sensors, QWidget* owner)
    : QObject(owner), video_(video), sensors_(sensors), owner_(owner),

      snapshot_([this](const QString& path, bool saved, const QString& message) {
          if (saved)
              mailbox_.Post([this, path] { emit Saved(path); });
          // A picture saved without its time and readings is told too: the
          // operator can still note them while the vehicle is there.
          if (message.isEmpty())
              return;
          // From the writer thread: the warning belongs to the window thread.
          mailbox_.Post([this, message] {
              ShowWarning(owner_, QString::fromLatin1(kPlayerCaption), message);
          });
      }) {}

void SnapshotHandler::TakeSnapshot() {
    // A replay's picture is named after the time it was recorded.
    const std::optional<QDateTime> shownAt = pictureTime_ ? pictureTime_() : std::nullopt;
    // The platform's save dialog replaces an existing file without asking.
    const QString path = chooseFile_(
        owner_, QStringLiteral("JPEG Files (*.jpg)"), QStringLiteral("jpg"),
        ProposedSavePath(StartFolder(settings::kSnapshotFolder, PicturesFolder()),
                         shownAt.value_or(QDateTime::currentDateTime()), QStringLiteral("jpg")));
    if (path.isEmpty())
        return;
    RememberFolderOf(settings::kSnapshotFolder, path);
    // The video may have stopped while the dialog was open.
    const std::shared_ptr<VideoSourcePin> pin = video_.SourcePin();
    if (pin == nullptr) {
        ShowWarning(owner_, QString::fromLatin1(kPlayerCaption),
                    QStringLiteral("There is no picture to save."));
        return;
    }
    // The replay may have moved on while the dialog was open.
    snapshot_.Take(
        *pin, video_.StopEvent(), video_.IsPaused(), path,
        [this] { return sensors_.FreshRecord(std::chrono::steady_clock::now()); },
        pictureTime_ ? pictureTime_() : std::nullopt);
}

} // namespace zelk
