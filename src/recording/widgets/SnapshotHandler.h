#pragma once

#include "recording/Snapshot.h"

#include <QObject>
#include <QString>

#include <functional>

class QWidget;

namespace zelk {

class CVideoWindow;

// "Shot": asks where to save, proposing a free name made of the local time
// in the folder of the last snapshot, and saves the video window's next
// picture there as JPEG. A failure is told in a warning once the file was
// given up; success is silent.
class SnapshotHandler : public QObject {
    Q_OBJECT
public:
    // Asks for the file to write, proposing a path; an empty path when the
    // operator cancelled.
    using FileQuestion = std::function<QString(QWidget* owner, const QString& proposedPath)>;

    SnapshotHandler(CVideoWindow* videoWindow, QWidget* owner);

    // Tests answer for the operator.
    void SetFileQuestion(FileQuestion question) { askFile_ = std::move(question); }
    // Returns once the last snapshot's file is written or has failed.
    void WaitUntilWritten() { snapshot_.WaitUntilWritten(); }

    void TakeSnapshot();

private:
    CVideoWindow* videoWindow_;
    QWidget* owner_;
    FileQuestion askFile_;
    QString folder_; // of the last snapshot; at first the working folder
    Snapshot snapshot_;
};

// The platform's save dialog for a JPEG file; it replaces an existing file
// without asking.
QString AskJpegFile(QWidget* owner, const QString& proposedPath);

} // namespace zelk
