// Snapshots: the proposed name, the JPEG file, its failures, and the picture
// taken from a running video (paused, stopped and started again).
#include "recording/Snapshot.h"
#include "recording/ProposedFileName.h"
#include "recording/RecordingTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

namespace zelk {
namespace {

using test::Planes;

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A snapshot that keeps what the writer thread reported.
struct RecordedSnapshot {
    QString failure = QStringLiteral("not written");
    Snapshot snapshot{[this](const QString&, const QString& text) { failure = text; }};
};

TEST(ProposedFileName, IsTheLocalTimeWithDotsBetweenAllParts) {
    const QDateTime time(QDate(2024, 5, 17), QTime(14, 3, 59));
    EXPECT_EQ(ProposedFileName(time, QStringLiteral("jpg")), "2024.05.17 14.03.59.jpg");
    EXPECT_EQ(ProposedFileName(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)), QStringLiteral("avi")),
              "2024.01.02 03.04.05.avi");
}

// Two snapshots within a second: the second proposal is a free name, so
// that accepting it keeps the first picture. A link counts as taken.
TEST(ProposedSavePath, IsAFreeNameInTheFolder) {
    QTemporaryDir folder;
    const QDateTime time(QDate(2024, 5, 17), QTime(14, 3, 59));
    const auto propose = [&] {
        return QFileInfo(ProposedSavePath(folder.path(), time, QStringLiteral("jpg"))).fileName();
    };
    EXPECT_EQ(propose(), "2024.05.17 14.03.59.jpg");
    QFile(folder.filePath(propose())).open(QIODevice::WriteOnly);
    EXPECT_EQ(propose(), "2024.05.17 14.03.59 (2).jpg");
    ASSERT_TRUE(
        QFile::link(folder.filePath(QStringLiteral("nowhere")), folder.filePath(propose())));
    EXPECT_EQ(propose(), "2024.05.17 14.03.59 (3).jpg");
    EXPECT_EQ(
        QFileInfo(ProposedSavePath(folder.path(), time, QStringLiteral("jpg"))).absolutePath(),
        folder.path());
}

TEST(RecordingFilePath, AlwaysEndsInAvi) {
    const std::pair<QString, QString> cases[] = {{"/d/dive.avi", "/d/dive.avi"},
                                                 {"/d/DIVE.AVI", "/d/DIVE.AVI"},
                                                 {"/d/dive.csv", "/d/dive.csv.avi"},
                                                 {"/d/survey.srt", "/d/survey.srt.avi"},
                                                 {"/d/dive", "/d/dive.avi"}};
    for (const auto& [chosen, recorded] : cases)
        EXPECT_EQ(RecordingFilePath(chosen), recorded);
}

TEST(WriteJpegFile, WritesOne422JpegOfThePictureSizeReplacingAnOldFile) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("shot.jpg"));
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(100'000, 'x'));
    old.close();

    const Planes picture(640, 480);
    EXPECT_EQ(WriteJpegFile(path, picture.y.data(), picture.cb.data(), picture.cr.data(), 640, 480),
              QString());
    const test::OpenedPicture opened = test::OpenPictureFile(path);
    ASSERT_TRUE(opened.opened);
    EXPECT_EQ(opened.codec, AV_CODEC_ID_MJPEG);
    EXPECT_EQ(opened.width, 640);
    EXPECT_EQ(opened.height, 480);
    EXPECT_EQ(opened.format, AV_PIX_FMT_YUVJ422P);
    EXPECT_EQ(opened.frames, 1);
    const QByteArray bytes = ReadAll(path);
    EXPECT_TRUE(bytes.startsWith("\xFF\xD8") && bytes.endsWith("\xFF\xD9"))
        << "nothing before or after the JPEG";
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{"shot.jpg"});
}

TEST(WriteJpegFile, AFileThatCannotBeWrittenGivesAMessageAndLeavesNoFile) {
    QTemporaryDir folder;
    const Planes picture(64, 48);
    const auto write = [&](const QString& path) {
        return WriteJpegFile(path, picture.y.data(), picture.cb.data(), picture.cr.data(), 64, 48);
    };
    const QString missing = folder.filePath(QStringLiteral("no such folder/shot.jpg"));
    EXPECT_TRUE(write(missing).startsWith(
        QStringLiteral("The snapshot could not be saved as %1:\n").arg(missing)));
    EXPECT_FALSE(QFile::exists(missing));

    // A folder in the way of the file: the picture written aside is removed.
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("taken.jpg")));
    EXPECT_FALSE(write(folder.filePath(QStringLiteral("taken.jpg"))).isEmpty());
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList());

    if (::geteuid() != 0) { // root writes anywhere
        QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::ExeOwner);
        EXPECT_FALSE(write(folder.filePath(QStringLiteral("shot.jpg"))).isEmpty());
        QFile::setPermissions(folder.path(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("shot.jpg"))));
    }

    EXPECT_EQ(WriteJpegFile(folder.filePath(QStringLiteral("empty.jpg")), nullptr, nullptr, nullptr,
                            0, 0),
              QStringLiteral("The picture could not be encoded as JPEG."));
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("empty.jpg"))));
}

class SnapshotOfVideo : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(video.Start()); }

    // Takes a snapshot of the paused video and checks that the file holds
    // the processed picture without the caption, bit for bit as the encoder
    // makes it. A picture on its way when the pause came may still change
    // the picture: then it tries again.
    void ExpectSnapshotOfProcessedPicture() {
        const std::shared_ptr<VideoSourcePin> pin = video.Pin();
        ASSERT_NE(pin, nullptr);
        // White caption everywhere: none of it may reach a snapshot.
        pin->WriteCaptionMask(std::vector<std::uint8_t>(320 * 20, 255));
        const QString shot = folder.filePath(QStringLiteral("shot.jpg"));
        const QString expected = folder.filePath(QStringLiteral("expected.jpg"));
        Planes before(320, 240);
        Planes after(320, 240);
        ASSERT_TRUE(test::WaitUntil([&] {
            // No picture waits to be taken: a snapshot that waits for the
            // next one would wait for ever.
            while (pin->PictureEvent().WaitFor(std::chrono::milliseconds(0))) {
            }
            before.CopyFrom(*pin, false);
            taker.snapshot.Take(*pin, video.session.StopEvent(), video.session.IsPaused(), shot);
            taker.snapshot.WaitUntilWritten();
            after.CopyFrom(*pin, false);
            return before == after;
        }));
        EXPECT_EQ(taker.failure, QString());
        ASSERT_EQ(
            WriteJpegFile(expected, before.y.data(), before.cb.data(), before.cr.data(), 320, 240),
            QString());
        EXPECT_EQ(ReadAll(shot), ReadAll(expected));
    }

    QTemporaryDir folder;
    test::PausedVideo video;
    RecordedSnapshot taker;
};

// No picture comes while the video is paused: the snapshot saves the one on
// the screen rather than wait for ever.
TEST_F(SnapshotOfVideo, WhilePausedSavesTheLastProcessedPictureWithoutTheCaption) {
    ExpectSnapshotOfProcessedPicture();
}

// The stop of the first run was never waited for; the next run's snapshot
// still saves its own picture, not the buffers of before.
TEST_F(SnapshotOfVideo, AStopBeforeTheVideoStartedAgainIsDiscarded) {
    ASSERT_TRUE(video.Restart());
    EXPECT_EQ(video.session.Generation(), 2u);
    ExpectSnapshotOfProcessedPicture();
}

} // namespace
} // namespace zelk
