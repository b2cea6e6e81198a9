/*
 * Checks that opening and finishing an AVI file prints nothing once ShowOnlyMediaWarnings() has
 * run, while a warning logged afterwards still comes through.
 */
#include "recording/MediaLog.h"
#include "picture/MjpegEncoder.h"
#include "recording/AviWriter.h"
#include "support/QtPrint.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <gtest/gtest.h>
#include <unistd.h>

extern "C" {
#include <libavutil/log.h>
}

namespace zelk {
namespace {

// Sends what the process writes to stderr into a file while it lives.
class StderrCapture {
public:
    // Redirecting the descriptor itself also catches what C libraries write. The duplicate keeps
    // the way back to the real stderr.
    StderrCapture() : saved_(::dup(STDERR_FILENO)) {
        if (file_.open())
            ::dup2(file_.handle(), STDERR_FILENO);
    }
    ~StderrCapture() { Restore(); }

    QString Text() {
        Restore();
        // A second QFile reads from the start; the captured descriptor's own offset stands behind
        // the last write.
        QFile read(file_.fileName());
        return read.open(QIODevice::ReadOnly) ? QString::fromUtf8(read.readAll()) : QString();
    }

private:
    void Restore() {
        if (saved_ >= 0) {
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
            // Text() and the destructor both restore; this makes the second time do nothing.
            saved_ = -1;
        }
    }

    QTemporaryFile file_;
    int saved_;
};

TEST(MediaLog, ARecordingStartsQuietlyWhileWarningsStillShow) {
    ShowOnlyMediaWarnings();
    MjpegEncoder encoder;
    ASSERT_TRUE(encoder.Open(64, 48));
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());

    StderrCapture capture;
    AviWriter writer;
    const auto opened = writer.Open(folder.filePath("quiet.avi").toStdString(), 64, 48, 25);
    writer.Finish();
    av_log(nullptr, AV_LOG_WARNING, "a real warning\n");
    const QString printed = capture.Text();

    EXPECT_EQ(opened, AviWriter::OpenResult::Opened);
    EXPECT_EQ(printed, "a real warning\n");
}

} // namespace
} // namespace zelk
