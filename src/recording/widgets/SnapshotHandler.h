#pragma once

#include "recording/Snapshot.h"

#include <QObject>
#include <QString>

#include <functional>

class QWidget;

namespace zelk {

class CVideoWindow;

// "Shot": asks where to save, proposing a name made of the local time, and
// saves the video window's next picture there as JPEG. A failure is told in
// a warning once the file was given up; success is silent.
class SnapshotHandler : public QObject {
    Q_OBJECT
public:
    // Asks for the file to write; an empty path when the operator cancelled.
    using FileQuestion = std::function<QString(QWidget* owner, const QString& proposedName)>;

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
    Snapshot snapshot_;
};

// The platform's save dialog for a JPEG file; it replaces an existing file
// without asking.
QString AskJpegFile(QWidget* owner, const QString& proposedName);

} // namespace zelk
