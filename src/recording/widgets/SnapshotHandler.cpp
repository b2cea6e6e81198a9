#include "recording/widgets/SnapshotHandler.h"

#include "common/widgets/Warning.h"
#include "recording/ProposedFileName.h"
#include "recording/widgets/SaveFileDialog.h"
#include "video/widgets/CVideoWindow.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace zelk {
namespace {

const char kCaption[] = "Player";

} // namespace

QString AskJpegFile(QWidget* owner, const QString& proposedPath) {
    return ChooseSaveFile(owner, QStringLiteral("JPEG Files (*.jpg)"), QStringLiteral("jpg"),
                          proposedPath);
}

SnapshotHandler::SnapshotHandler(CVideoWindow* videoWindow, QWidget* owner)
    : QObject(owner), videoWindow_(videoWindow), owner_(owner), askFile_(AskJpegFile),
      folder_(QDir::currentPath()), snapshot_([this](const QString&, const QString& failure) {
          if (failure.isEmpty())
              return;
          // From the writer thread: the warning belongs to the window thread.
          QMetaObject::invokeMethod(
              this,
              [this, failure] { ShowWarning(owner_, QString::fromLatin1(kCaption), failure); },
              Qt::QueuedConnection);
      }) {}

void SnapshotHandler::TakeSnapshot() {
    const QString path = askFile_(
        owner_, ProposedSavePath(folder_, QDateTime::currentDateTime(), QStringLiteral("jpg")));
    if (path.isEmpty())
        return;
    folder_ = QFileInfo(path).absolutePath();
    // The video may have stopped while the dialog was open.
    const std::shared_ptr<VideoSourcePin> pin = videoWindow_->SourcePin();
    if (pin == nullptr) {
        ShowWarning(owner_, QString::fromLatin1(kCaption),
                    QStringLiteral("There is no picture to save."));
        return;
    }
    snapshot_.Take(*pin, videoWindow_->StopEvent(), videoWindow_->IsPaused(), path);
}

} // namespace zelk
