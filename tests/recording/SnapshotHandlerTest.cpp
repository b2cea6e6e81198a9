// "Shot" on a video session connected to zelk-sim, the operator accepting
// each proposed name.
#include "recording/widgets/SnapshotHandler.h"

#include "recording/RecordingTestSupport.h"
#include "support/QtPrint.h"
#include "video/VideoSession.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace zelk {
namespace {

using test::WaitUntil;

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
    SnapshotHandler handler{session, nullptr};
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

} // namespace
} // namespace zelk
