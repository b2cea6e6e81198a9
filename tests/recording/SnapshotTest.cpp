// Snapshots: the proposed name, the JPEG file, its metadata, its failures,
// and the picture taken from a running video (paused, stopped and started
// again).
#include "recording/Snapshot.h"
#include "common/AppIdentity.h"
#include "picture/MjpegEncoder.h"
#include "recording/ExifProbe.h"
#include "recording/PictureMetadata.h"
#include "recording/ProposedFileName.h"
#include "recording/RecordingTestSupport.h"
#include "support/CommaLocale.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace zelk {
namespace {

using test::ExifTags;
using test::Planes;
using test::ReadExifTags;
using test::WithoutExifSegment;

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A snapshot that keeps what the writer thread reported.
struct RecordedSnapshot {
    QString message = QStringLiteral("not written");
    Snapshot snapshot{[this](const QString&, bool, const QString& text) { message = text; }};
};

const QString kSoftware = kAppName + QLatin1Char(' ') + AppVersion();

// A snapshot's metadata with readings of 12.5 m and 271°.
PictureMetadata FreshMetadata() {
    return {QDateTime::currentDateTime(), SensorRecord{.depth = 125, .heading = 271}};
}

// The time a snapshot's metadata says, to the millisecond.
QDateTime TimeTaken(const ExifTags& tags) {
    return QDateTime::fromString(QString::fromStdString(tags.at("Exif.Photo.DateTimeOriginal") +
                                                        '.' +
                                                        tags.at("Exif.Photo.SubSecTimeOriginal") +
                                                        tags.at("Exif.Photo.OffsetTimeOriginal")),
                                 QStringLiteral("yyyy:MM:dd HH:mm:ss.zzzt"));
}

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

// The next file of a long recording: its subtitle and table names must be
// free too, or its track would replace an earlier one that moved there.
TEST(FreeNumberedName, SkipsNumbersWhoseSideFilesAreTaken) {
    struct Case {
        QStringList present;
        QString expected;
    };
    const Case cases[] = {
        {{"dive.avi"}, "dive (2).avi"},
        {{"dive.avi", "dive (2).avi"}, "dive (3).avi"},
        {{"dive.avi", "dive (2).csv"}, "dive (3).avi"},
        {{"dive.avi", "dive (2).srt", "dive (3).avi"}, "dive (4).avi"},
        {{"dive.avi", "dive (2).jpg"}, "dive (2).avi"},
    };
    for (const Case& c : cases) {
        QTemporaryDir folder;
        for (const QString& name : c.present)
            QFile(folder.filePath(name)).open(QIODevice::WriteOnly);
        const QString next = FreeNumberedName(folder.filePath(QStringLiteral("dive.avi")), 2,
                                              {QStringLiteral("srt"), QStringLiteral("csv")});
        EXPECT_EQ(QFileInfo(next).fileName(), c.expected)
            << c.present.join(QLatin1Char(' ')).toStdString();
    }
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

    // With metadata, which a decoder passes over.
    const Planes picture(640, 480);
    EXPECT_EQ(WriteJpegFile(path, picture.y.data(), picture.cb.data(), picture.cr.data(), 640, 480,
                            FreshMetadata()),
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
        return WriteJpegFile(path, picture.y.data(), picture.cb.data(), picture.cr.data(), 64, 48,
                             FreshMetadata());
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

// Metadata that cannot be added costs the picture nothing: it is saved as it
// is, and the message says what it lacks.
TEST(WriteJpegBytes, SavesThePictureWithoutMetadataThatCannotBeAdded) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("shot.jpg"));
    const QByteArray notJpeg("bytes that libexiv2 knows as no picture");
    const QString message = WriteJpegBytes(path, notJpeg, FreshMetadata());
    const QString told =
        QStringLiteral("The snapshot was saved as %1, but without its time, depth and heading:\n")
            .arg(path);
    EXPECT_TRUE(message.startsWith(told) && message.size() > told.size()) << message.toStdString();
    EXPECT_EQ(ReadAll(path), notJpeg);
}

// What photo programs read from a snapshot, the same under a locale with a
// decimal comma; the rest of the file stays the encoder's JPEG, byte for byte.
class PictureMetadataTest : public test::CommaLocaleTest {};

TEST_F(PictureMetadataTest, TheTimeAndTheFreshReadingsAreStandardExif) {
    const Planes picture(64, 48);
    MjpegEncoder encoder;
    ASSERT_TRUE(encoder.Open(64, 48));
    const EncodedPicture encoded =
        encoder.Encode(picture.y.data(), picture.cb.data(), picture.cr.data());
    ASSERT_NE(encoded, nullptr);
    const QByteArray plain(reinterpret_cast<const char*>(encoded->data), encoded->size);

    constexpr int kHour = 3600;
    struct Case {
        PictureMetadata metadata;
        ExifTags tags; // but the program and the version of EXIF, which all have
    };
    const Case cases[] = {
        {{QDateTime(QDate(2024, 5, 17), QTime(14, 3, 59, 123), Qt::OffsetFromUTC, kHour),
          SensorRecord{.depth = 125, .heading = 271}},
         {{"Exif.Photo.DateTimeOriginal", "2024:05:17 14:03:59"},
          {"Exif.Photo.SubSecTimeOriginal", "123"},
          {"Exif.Photo.OffsetTimeOriginal", "+01:00"},
          {"Exif.Image.ImageDescription", "2024.05.17 14:03:59    271\u00B0    12.5m"},
          {"Exif.Photo.WaterDepth", "125/10"}, // 12.5 m
          {"Exif.GPSInfo.GPSVersionID", "2 3 0 0"},
          {"Exif.GPSInfo.GPSImgDirectionRef", "M"},
          {"Exif.GPSInfo.GPSImgDirection", "271/1"}}},
        // Half an hour off the hour behind UTC; above the surface; a compass
        // reading below zero brought into the tag's 0 to 360.
        {{QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5, 7), Qt::OffsetFromUTC, -7 * kHour / 2),
          SensorRecord{.depth = -3, .heading = -90}},
         {{"Exif.Photo.DateTimeOriginal", "2024:01:02 03:04:05"},
          {"Exif.Photo.SubSecTimeOriginal", "007"},
          {"Exif.Photo.OffsetTimeOriginal", "-03:30"},
          {"Exif.Image.ImageDescription", "2024.01.02 03:04:05    -90\u00B0    -0.3m"},
          {"Exif.Photo.WaterDepth", "-3/10"},
          {"Exif.GPSInfo.GPSVersionID", "2 3 0 0"},
          {"Exif.GPSInfo.GPSImgDirectionRef", "M"},
          {"Exif.GPSInfo.GPSImgDirection", "270/1"}}},
        // Stale or off: no readings, no description.
        {{QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59, 999), Qt::UTC), std::nullopt},
         {{"Exif.Photo.DateTimeOriginal", "2024:12:31 23:59:59"},
          {"Exif.Photo.SubSecTimeOriginal", "999"},
          {"Exif.Photo.OffsetTimeOriginal", "+00:00"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.metadata.localTime.toString(Qt::ISODateWithMs).toStdString());
        QByteArray jpeg = plain;
        ASSERT_EQ(AddPictureMetadata(jpeg, c.metadata), QString());
        ExifTags expected = c.tags;
        expected.insert({{"Exif.Image.Software", kSoftware.toStdString()},
                         {"Exif.Photo.ExifVersion", "48 50 51 49"}}); // "0231"
        EXPECT_EQ(ReadExifTags(jpeg), expected);
        EXPECT_EQ(WithoutExifSegment(jpeg), plain);
    }
    EXPECT_EQ(ReadExifTags(plain), ExifTags());

    QByteArray notJpeg("no picture");
    EXPECT_NE(AddPictureMetadata(notJpeg, FreshMetadata()), QString());
    EXPECT_EQ(notJpeg, "no picture");
}

// Shot saves only a picture that is there: none before the first picture,
// none that has stood still for longer than a second because no other came
// (a refused one shows nothing new), and a fresh one with its own time.
TEST(SnapshotOfThePin, SavesOnlyAPictureProcessedWithinTheLastSecondStampedWithItsTime) {
    using namespace std::chrono_literals;
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("shot.jpg"));
    FrameQueue queue;
    queue.Start({static_cast<std::int32_t>(StreamKind::RawYuv422), 32, 24}, 1);
    VideoSourceFilter source(queue, FilterSettings{});
    AutoResetEvent stop;
    RecordedSnapshot taker;
    // Each fill sets the picture event: the snapshot does not wait.
    const auto fill = [&](std::size_t bytes) {
        const FramePacketPtr packet =
            FramePacket::Create(static_cast<std::int32_t>(bytes), 400'000);
        std::memset(packet->Data(), 0x70, bytes);
        queue.Append(packet);
        VideoSample sample;
        return source.Pin().FillBuffer(sample) == FillResult::Filled;
    };
    const auto take = [&] {
        taker.message = QStringLiteral("not written");
        taker.snapshot.Take(source.Pin(), stop, false, path, [] { return std::nullopt; });
        taker.snapshot.WaitUntilWritten();
        return taker.message;
    };
    constexpr std::size_t kPicture = 2 * 32 * 24;

    ASSERT_TRUE(fill(kPicture - 2)); // refused: the wrong size
    EXPECT_EQ(take(), QStringLiteral("There is no picture to save."));
    EXPECT_FALSE(QFile::exists(path));

    const QDateTime beforePicture = QDateTime::currentDateTime();
    ASSERT_TRUE(fill(kPicture));
    ASSERT_TRUE(fill(kPicture - 2));
    const QDateTime takeStarted = QDateTime::currentDateTime();
    EXPECT_EQ(take(), QString());
    const QDateTime taken = TimeTaken(ReadExifTags(ReadAll(path)));
    EXPECT_TRUE(beforePicture <= taken && taken <= takeStarted)
        << beforePicture.toString(Qt::ISODateWithMs).toStdString() << " "
        << taken.toString(Qt::ISODateWithMs).toStdString() << " "
        << takeStarted.toString(Qt::ISODateWithMs).toStdString();
    ASSERT_TRUE(QFile::remove(path));

    // The picture grows old; the packets after it give none.
    std::this_thread::sleep_for(Snapshot::kPictureWait + 100ms);
    ASSERT_TRUE(fill(kPicture - 2));
    EXPECT_TRUE(take().startsWith(QStringLiteral("There is no live picture to save: the latest "
                                                 "one is ")))
        << taker.message.toStdString();
    EXPECT_FALSE(QFile::exists(path));
    queue.StopAndDrain();
}

// The disk holds a snapshot in its write: the next snapshot is taken at
// once all the same, and its file is written after the first one's.
TEST(SnapshotOfThePin, AWriteTheDiskHoldsDoesNotHoldTheNextSnapshot) {
    QTemporaryDir folder;
    FrameQueue queue;
    queue.Start({static_cast<std::int32_t>(StreamKind::RawYuv422), 32, 24}, 1);
    VideoSourceFilter source(queue, FilterSettings{});
    const FramePacketPtr packet = FramePacket::Create(2 * 32 * 24, 400'000);
    std::memset(packet->Data(), 0x70, 2 * 32 * 24);
    queue.Append(packet);
    VideoSample sample;
    ASSERT_EQ(source.Pin().FillBuffer(sample), FillResult::Filled);

    test::HeldWrite disk;
    std::mutex mutex;
    QStringList written; // mutex
    Snapshot snapshot([&](const QString& path, bool, const QString& message) {
        if (QFileInfo(path).fileName() == QStringLiteral("first.jpg"))
            disk.Hold();
        const std::lock_guard lock(mutex);
        written << QFileInfo(path).fileName() + QStringLiteral(": ") + message;
    });
    AutoResetEvent stop;
    const auto take = [&](const char* name) {
        snapshot.Take(source.Pin(), stop, true, folder.filePath(QString::fromLatin1(name)),
                      [] { return std::nullopt; });
    };
    take("first.jpg");
    ASSERT_TRUE(disk.WaitUntilHeld());
    take("second.jpg");
    EXPECT_TRUE(disk.IsHeld()) << "the second snapshot waited for the first one's disk";
    disk.Release();
    snapshot.WaitUntilWritten();
    EXPECT_EQ(written,
              QStringList({QStringLiteral("first.jpg: "), QStringLiteral("second.jpg: ")}));
    EXPECT_TRUE(QFile::exists(folder.filePath(QStringLiteral("second.jpg"))));
    queue.StopAndDrain();
}

class SnapshotOfVideo : public ::testing::Test {
protected:
    void SetUp() override {
        videoStarted = QDateTime::currentDateTime();
        ASSERT_TRUE(video.Start());
    }

    // Takes a snapshot of the paused video and checks that the file holds
    // the processed picture without the caption, bit for bit as the encoder
    // makes it, and the time that picture was processed, before the snapshot
    // (shotTags). A
    // picture on its way when the pause came may still change the picture:
    // then it tries again.
    void ExpectSnapshotOfProcessedPicture() {
        const std::shared_ptr<VideoSourcePin> pin = video.Pin();
        ASSERT_NE(pin, nullptr);
        // White caption everywhere: none of it may reach a snapshot.
        pin->WriteCaptionMask(std::vector<std::uint8_t>(320 * 20, 255), 320);
        const QString shot = folder.filePath(QStringLiteral("shot.jpg"));
        const QString expected = folder.filePath(QStringLiteral("expected.jpg"));
        Planes before(320, 240);
        Planes after(320, 240);
        QDateTime takeStarted;
        ASSERT_TRUE(test::WaitUntil([&] {
            // No picture waits to be taken: a snapshot that waits for the
            // next one would wait for ever.
            while (pin->PictureEvent().WaitFor(std::chrono::milliseconds(0))) {
            }
            before.CopyFrom(*pin, false);
            takeStarted = QDateTime::currentDateTime();
            taker.snapshot.Take(*pin, video.session.StopEvent(), video.session.IsPaused(), shot,
                                [this] { return readings; });
            taker.snapshot.WaitUntilWritten();
            after.CopyFrom(*pin, false);
            return before == after;
        }));
        EXPECT_EQ(taker.message, QString());
        ASSERT_EQ(
            WriteJpegFile(expected, before.y.data(), before.cb.data(), before.cr.data(), 320, 240),
            QString());
        const QByteArray bytes = ReadAll(shot);
        EXPECT_EQ(WithoutExifSegment(bytes), ReadAll(expected));
        shotTags = ReadExifTags(bytes);
        ASSERT_TRUE(shotTags.count("Exif.Photo.DateTimeOriginal") != 0);
        const QDateTime taken = TimeTaken(shotTags);
        EXPECT_TRUE(videoStarted <= taken && taken <= takeStarted)
            << taken.toString(Qt::ISODateWithMs).toStdString();
        EXPECT_EQ(shotTags.at("Exif.Image.Software"), kSoftware.toStdString());
    }

    QTemporaryDir folder;
    QDateTime videoStarted;
    test::PausedVideo video;
    RecordedSnapshot taker;
    std::optional<SensorRecord> readings; // what the sensors give the snapshot
    ExifTags shotTags;
};

// No picture comes while the video is paused: the snapshot saves the one on
// the screen rather than wait for ever, with the readings of that moment.
TEST_F(SnapshotOfVideo, WhilePausedSavesTheLastProcessedPictureWithoutTheCaption) {
    readings = SensorRecord{.depth = 125, .heading = 271};
    ExpectSnapshotOfProcessedPicture();
    EXPECT_EQ(shotTags["Exif.Photo.WaterDepth"], "125/10");
    EXPECT_EQ(shotTags["Exif.GPSInfo.GPSImgDirection"], "271/1");
}

// The stop of the first run was never waited for; the next run's snapshot
// still saves its own picture, not the buffers of before. Without fresh
// readings it tells only its time and program.
TEST_F(SnapshotOfVideo, AStopBeforeTheVideoStartedAgainIsDiscarded) {
    ASSERT_TRUE(video.Restart());
    EXPECT_EQ(video.session.Generation(), 2u);
    ExpectSnapshotOfProcessedPicture();
    for (const char* reading :
         {"Exif.Image.ImageDescription", "Exif.Photo.WaterDepth", "Exif.GPSInfo.GPSImgDirection"})
        EXPECT_EQ(shotTags.count(reading), 0u) << reading;
}

} // namespace
} // namespace zelk
