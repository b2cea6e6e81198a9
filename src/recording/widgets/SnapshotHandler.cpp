#include "recording/widgets/SnapshotHandler.h"

#include "common/widgets/Warning.h"
#include "recording/ProposedFileName.h"
#include "video/VideoSession.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace zelk {
namespace {

const char kCaption[] = "Player";

} // namespace

SnapshotHandler::SnapshotHandler(VideoSession& video, QWidget* owner)
    : QObject(owner), video_(video), owner_(owner), folder_(QDir::currentPath()),
      snapshot_([this](const QString&, const QString& failure) {
          if (failure.isEmpty())
              return;
          // From the writer thread: the warning belongs to the window thread.
          QMetaObject::invokeMethod(
              this,
              [this, failure] { ShowWarning(owner_, QString::fromLatin1(kCaption), failure); },
              Qt::QueuedConnection);
      }) {}

void SnapshotHandler::TakeSnapshot() {
    // The platform's save dialog replaces an existing file without asking.
    const QString path =
        chooseFile_(owner_, QStringLiteral("JPEG Files (*.jpg)"), QStringLiteral("jpg"),
                    ProposedSavePath(folder_, QDateTime::currentDateTime(), QStringLiteral("jpg")));
    if (path.isEmpty())
        return;
    folder_ = QFileInfo(path).absolutePath();
    // The video may have stopped while the dialog was open.
    const std::shared_ptr<VideoSourcePin> pin = video_.SourcePin();
    if (pin == nullptr) {
        ShowWarning(owner_, QString::fromLatin1(kCaption),
                    QStringLiteral("There is no picture to save."));
        return;
    }
    snapshot_.Take(*pin, video_.StopEvent(), video_.IsPaused(), path);
}

} // namespace zelk
