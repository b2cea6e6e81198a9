// "Shot" on a video session connected to zelk-sim, the operator accepting
// each proposed name, with a sensor session that a scripted peer feeds.
#include "recording/widgets/SnapshotHandler.h"
#include "recording/RecordingSettings.h"

#include "recording/Caption.h"
#include "recording/ExifProbe.h"
#include "recording/RecordingTestSupport.h"
#include "sensors/SensorSession.h"
#include "support/QtPrint.h"
#include "support/ScriptedPeer.h"
#include "video/VideoSession.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace zelk {
namespace {

using test::ExifTags;
using test::WaitUntil;

ExifTags ExifTagsOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? test::ReadExifTags(file.readAll()) : ExifTags();
}

class SnapshotHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.Start({"--video-small", "160x120@25"}));
        session.SetEndpoints(sim.endpoints);
        session.OpenVideoLink({1, 2, 3, 4}, kLoopbackIpv4, 0);
        ASSERT_TRUE(WaitUntil([&] { return session.HasRenderer(); }));
        // The operator keeps the proposed name, in the test's folder.
        handler.SetFileChooser(
            [this](QWidget*, const QString&, const QString&, const QString& proposed) {
                proposals << proposed;
                return dir.filePath(QFileInfo(proposed).fileName());
            });
    }
    QString Shoot() {
        handler.TakeSnapshot();
        handler.WaitUntilWritten();
        return dir.filePath(QFileInfo(proposals.last()).fileName());
    }

    QTemporaryDir dir;
    QStringList proposals;
    test::LiveSim sim;
    VideoSession session;
    SensorSession sensors;
    SnapshotHandler handler{session, sensors, nullptr};
};

// Two shots within a second once proposed the same name, and the second
// replaced the first picture without a question.
TEST_F(SnapshotHandlerTest, TwoShotsInARowKeepBothPictures) {
    const QString first = Shoot();
    const QString second = Shoot();
    EXPECT_EQ(QFileInfo(proposals.last()).absolutePath(), dir.path())
        << "proposed where the last picture went";
    EXPECT_NE(second, first);
    for (const QString& path : {first, second}) {
        const test::OpenedPicture picture = test::OpenPictureFile(path);
        EXPECT_TRUE(picture.opened) << path.toStdString();
        EXPECT_EQ(picture.width, 160);
    }
}

// The first shot is proposed in the user's pictures folder (the XDG user
// folder); later ones, also after the next start, where the last went while
// that folder is there.
TEST_F(SnapshotHandlerTest, ShotsStartInThePicturesFolderAndThenWhereTheLastWent) {
    QTemporaryDir pictures;
    QFile userDirs(qEnvironmentVariable("XDG_CONFIG_HOME") + "/user-dirs.dirs");
    ASSERT_TRUE(userDirs.open(QIODevice::WriteOnly));
    userDirs.write("XDG_PICTURES_DIR=\"" + pictures.path().toUtf8() + "\"\n");
    userDirs.close();
    settings::kSnapshotFolder.Write({});

    Shoot();
    EXPECT_EQ(QFileInfo(proposals.last()).absolutePath(), pictures.path());
    SnapshotHandler nextStart{session, sensors, nullptr};
    nextStart.SetFileChooser(
        [this](QWidget*, const QString&, const QString&, const QString& proposed) {
            proposals << proposed;
            return QString();
        });
    nextStart.TakeSnapshot();
    EXPECT_EQ(QFileInfo(proposals.last()).absolutePath(), dir.path());
    {
        QTemporaryDir gone;
        settings::kSnapshotFolder.Write(gone.path());
    }
    nextStart.TakeSnapshot();
    EXPECT_EQ(QFileInfo(proposals.last()).absolutePath(), pictures.path())
        << "a folder no longer there";
    userDirs.remove();
}

// The readings of the sensor session go in while they are fresh, and none
// while the sensors are off.
TEST_F(SnapshotHandlerTest, AShotCarriesTheFreshReadingsOfTheSensorSession) {
    const ExifTags off = ExifTagsOf(Shoot());
    EXPECT_EQ(off.count("Exif.Photo.DateTimeOriginal"), 1u);
    EXPECT_EQ(off.count("Exif.Photo.WaterDepth"), 0u);

    test::ScriptedPeer peer;
    sensors.SetEndpoints(Endpoints{.sensorsPort = peer.Port()});
    sensors.Start(kLoopbackIpv4, {});
    ASSERT_TRUE(peer.Accept());
    ASSERT_EQ(peer.Read(4).size(), 4u);
    const SensorRecord record{.depth = 125, .heading = 271};
    // A busy machine may let the record grow stale before the picture
    // comes: then the peer sends it again for another shot.
    ExifTags fresh;
    ASSERT_TRUE(WaitUntil([&] {
        if (!peer.Send(record.Encode()) ||
            !WaitUntil([&] { return sensors.FreshRecord(std::chrono::steady_clock::now()); }))
            return false;
        fresh = ExifTagsOf(Shoot());
        return fresh.count("Exif.Photo.WaterDepth") != 0;
    }));
    EXPECT_EQ(fresh["Exif.Photo.WaterDepth"], "125/10");
    EXPECT_EQ(fresh["Exif.GPSInfo.GPSImgDirection"], "271/1");
    EXPECT_EQ(fresh["Exif.GPSInfo.GPSImgDirectionRef"], "M");
    const QDateTime taken = QDateTime::fromString(
        QString::fromStdString(fresh["Exif.Photo.DateTimeOriginal"]), "yyyy:MM:dd HH:mm:ss");
    EXPECT_EQ(fresh["Exif.Image.ImageDescription"], CaptionText(taken, record).toStdString());
}

} // namespace
} // namespace zelk
