// The dive log on its own: the files of a dive read back, a note's rewrite,
// the recordings and snapshots it names, and the disks that refuse it.
#include "dive/DiveLog.h"

#include "dive/DiveFormat.h"
#include "recording/SmallDisk.h"
#include "recording/TelemetryTrack.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/mount.h>

namespace zelk::dive {
namespace {

using namespace std::chrono_literals;
using test::WaitUntil;

// The fixture's clock starts here, and the expected folder names, elapsed times and media times
// all follow from it.
const QDateTime kLogin(QDate(2027, 1, 4), QTime(10, 0, 0));
const DiveLog::Vehicle kVehicle{"Digital Helm", "127.0.0.1"};

// A file that cannot be opened gives "(none)", which a comparison can tell from a file that is
// there but empty.
QByteArray Contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
}

// Gives each test its own temporary home, a clock that moves only when the test sets it, and a log
// that reads this clock. The dives folder is not made beforehand, so a test that needs it to exist
// makes it itself.
class DiveLogTest : public ::testing::Test {
protected:
    QString DiveFolder(const char* suffix = "") const {
        return dives.filePath(QStringLiteral("2027.01.04 10.00.00 dive") + QLatin1String(suffix));
    }
    // Begins a dive in the dives folder; true once its folder is there.
    bool Begin() {
        // BeginDive returns before the folder is ready, so this waits until the state leaves
        // Starting. A log that ends up Off, or still Starting when the wait gives up, makes it
        // false.
        log.BeginDive(dives.path(), kVehicle);
        return WaitUntil([&] { return log.CurrentState() != DiveLog::State::Starting; }) &&
               log.CurrentState() == DiveLog::State::Open;
    }

    QTemporaryDir home;
    QDir dives{home.filePath(QStringLiteral("dives"))};
    QDateTime now = kLogin;
    // Guards now, which a test may change while the log asks for the time from its writer's
    // thread.
    std::mutex nowLock;
    // Declared last, so it is destroyed first: the clock it calls uses now and nowLock, which must
    // still exist until the log is gone.
    DiveLog log{[this] {
        const std::lock_guard lock(nowLock);
        return now;
    }};
};

TEST_F(DiveLogTest, ADiveKeepsItsRecordsEventsRecordingsAndSnapshots) {
    ASSERT_TRUE(Begin());
    EXPECT_EQ(log.Folder(), DiveFolder());
    SensorRecord record;
    // Depth is held in tenths of a metre: 125 appears as 12.5 in the telemetry row expected below.
    record.depth = 125;
    record.heading = 271;
    record.light = 80;
    log.AddRecord(record);
    {
        const std::lock_guard lock(nowLock);
        // The second record comes 1.5 s after the start, which gives its row the elapsed time
        // 1.500 and the local time 10:00:01.500.
        now = kLogin.addMSecs(1500);
    }
    log.AddRecord(record);

    DiveEvent first;
    first.localTime = QStringLiteral("2027-01-04 10:00:01");
    first.depthMetres = 12.5;
    EXPECT_EQ(log.Mark(first, std::nullopt, {}), 1);
    const std::string recording = home.filePath(QStringLiteral("survey.avi")).toStdString();
    // No recorder runs here; the test makes the observer's calls itself, in the order Started,
    // FrameWritten, Flushed, Finished.
    static_cast<RecordingObserver&>(log.Recordings()).Started(recording);
    static_cast<RecordingObserver&>(log.Recordings()).FrameWritten(41);
    EXPECT_EQ(log.RunningRecording(), QString::fromStdString(recording));
    EXPECT_EQ(log.RunningFrame(), 41);
    DiveEvent second;
    second.localTime = QStringLiteral("2027-01-04 10:00:02");
    second.recordingFile = log.RunningRecording();
    second.frame = log.RunningFrame();
    EXPECT_EQ(log.Mark(second, std::nullopt, {}), 2);
    // The recording's length in the media table comes from this call: 1720 ms is the value
    // expected there, as Finished carries none.
    static_cast<RecordingObserver&>(log.Recordings()).Flushed(1720ms);
    static_cast<RecordingObserver&>(log.Recordings()).Finished(recording, RecordingEnd::Stopped);
    EXPECT_FALSE(log.RunningFrame());
    // One that the disconnection stops finishes after the dive's end.
    const std::string last = home.filePath(QStringLiteral("last.avi")).toStdString();
    static_cast<RecordingObserver&>(log.Recordings()).Started(last);
    log.AddSnapshot(home.filePath(QStringLiteral("shot.jpg")));
    // A note given later rewrites the row it belongs to.
    EXPECT_TRUE(log.SetNote(1, QStringLiteral("crack, 20 cm")));
    EXPECT_FALSE(log.SetNote(7, QStringLiteral("no such event")));
    // Rows are written in the background, so the files may be read only after this wait.
    log.WaitUntilWritten();

    // Written while the dive goes on.
    const QString folder = DiveFolder();
    const QByteArray table = Contents(QDir(folder).filePath(kTelemetryFile));
    EXPECT_EQ(table, QByteArray::fromStdString(TelemetryTrack::TableHeader()) +
                         "0.000,2027-01-04 10:00:00.000,80,271,12.5,0,0,0,0,\n"
                         "1.500,2027-01-04 10:00:01.500,80,271,12.5,0,0,0,0,\n");
    const EventsRead events = EventsTable::Read(QDir(folder).filePath(kEventsFile));
    ASSERT_EQ(events.events.size(), 2U);
    EXPECT_EQ(events.skippedLines, 0);
    EXPECT_EQ(events.events[0].note, "crack, 20 cm");
    EXPECT_EQ(events.events[0].depthMetres, 12.5);
    EXPECT_EQ(events.events[1].recordingFile, QString::fromStdString(recording));
    EXPECT_EQ(events.events[1].frame, 41);
    // The file must agree with the list in memory, including the note that was added after both
    // events were marked.
    EXPECT_EQ(events.events, log.Events());
    const MediaRead media = MediaTable::Read(QDir(folder).filePath(kMediaFile));
    // Media times come from the log's clock, which still stands at 10:00:01.500, and are written
    // to the whole second.
    const std::vector<DiveMedia> expected{{DiveMedia::Kind::Recording, "2027-01-04 10:00:01",
                                           QString::fromStdString(recording), 1720},
                                          {DiveMedia::Kind::Snapshot, "2027-01-04 10:00:01",
                                           home.filePath("shot.jpg"), std::nullopt}};
    ASSERT_EQ(media.media.size(), 3U);
    // Rows keep the order in which the media were added: the first recording, the one still
    // running, then the snapshot.
    EXPECT_EQ(media.media[0], expected[0]);
    EXPECT_EQ(media.media[1].file, QString::fromStdString(last));
    EXPECT_FALSE(media.media[1].lengthMs) << "still running";
    EXPECT_EQ(media.media[2], expected[1]);

    {
        const std::lock_guard lock(nowLock);
        now = kLogin.addSecs(600);
    }
    log.End();
    // The dive has ended, yet its unfinished recording must still receive its length, 2000 ms, in
    // the row it already has.
    static_cast<RecordingObserver&>(log.Recordings()).Flushed(2000ms);
    static_cast<RecordingObserver&>(log.Recordings()).Finished(last, RecordingEnd::Stopped);
    log.WaitUntilWritten();
    const std::vector<DiveMedia> ended = MediaTable::Read(QDir(folder).filePath(kMediaFile)).media;
    ASSERT_EQ(ended.size(), 3U);
    EXPECT_EQ(ended[1].file, QString::fromStdString(last));
    EXPECT_EQ(ended[1].lengthMs, 2000);
    QSettings info(QDir(folder).filePath(kDiveInfoFile), QSettings::IniFormat);
    info.beginGroup(kDiveGroup);
    EXPECT_EQ(info.value(kVehicleKindKey).toString(), "Digital Helm");
    EXPECT_EQ(info.value(kAddressKey).toString(), "127.0.0.1");
    EXPECT_EQ(info.value(kStartKey).toString(), "2027-01-04 10:00:00");
    // The clock was moved on by 600 s before End, hence ten minutes after the start.
    EXPECT_EQ(info.value(kEndKey).toString(), "2027-01-04 10:10:00");
    // After the end nothing more is taken.
    log.AddRecord(record);
    // Event numbers begin at 1, so 0 says that nothing was marked.
    EXPECT_EQ(log.Mark(first, std::nullopt, {}), 0);
    log.WaitUntilWritten();
    EXPECT_EQ(Contents(QDir(folder).filePath(kTelemetryFile)), table);
    EXPECT_EQ(log.Events().size(), 2U) << "shown until the next dive";
}

TEST_F(DiveLogTest, RowsReachTheDiskWithinASecondWithoutBeingAsked) {
    ASSERT_TRUE(Begin());
    log.AddRecord({});
    const QString table = QDir(DiveFolder()).filePath(kTelemetryFile);
    // Two line ends are the header and the one record. The file is polled without
    // WaitUntilWritten, which would force the very write this test expects to happen unasked.
    EXPECT_TRUE(WaitUntil([&] { return Contents(table).count('\n') == 2; }, 3s));
}

// A folder that is there keeps its files: the dive takes the next name.
TEST_F(DiveLogTest, AFolderOfTheSameNameStaysAndTheDiveTakesTheNext) {
    ASSERT_TRUE(dives.mkpath(DiveFolder()));
    QFile foreign(QDir(DiveFolder()).filePath(kEventsFile));
    ASSERT_TRUE(foreign.open(QIODevice::WriteOnly));
    foreign.write("not ours\n");
    foreign.close();
    ASSERT_TRUE(Begin());
    EXPECT_EQ(log.Folder(), DiveFolder(" (2)"));
    EXPECT_EQ(Contents(foreign.fileName()), "not ours\n");
    // The clock has not moved, so the next dive wants the same name again and finds both the plain
    // one and " (2)" taken.
    log.End();
    ASSERT_TRUE(Begin());
    EXPECT_EQ(log.Folder(), DiveFolder(" (3)"));
}

// A replayed recording's dive: the one whose media table names it, else its
// own folder; its events are read, and a new one joins them.
TEST_F(DiveLogTest, ARecordingOpensTheDiveItBelongsTo) {
    const QString elsewhere = home.filePath(QStringLiteral("recordings"));
    const QString recording = QDir(elsewhere).filePath(QStringLiteral("pipe.avi"));
    const QString older = dives.filePath(QStringLiteral("2027.01.03 09.00.00 dive"));
    const QString named = dives.filePath(QStringLiteral("2027.01.02 09.00.00 dive"));
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    // This folder has the later date but an empty media table, so picking the newest dive instead
    // of the one that names the recording would fail.
    ASSERT_TRUE(write(QDir(older).filePath(kMediaFile), MediaTable::Text({})));
    ASSERT_TRUE(write(QDir(named).filePath(kMediaFile),
                      MediaTable::Text({{DiveMedia::Kind::Recording, "t", recording, 1000}})));
    DiveEvent kept;
    // With a single event numbered 4, the next must be 5; counting the rows would give 2.
    kept.number = 4;
    kept.localTime = QStringLiteral("2027-01-02 09:10:00");
    ASSERT_TRUE(write(QDir(named).filePath(kEventsFile),
                      EventsTable::HeaderLine() + EventsTable::Line(kept)));
    ASSERT_TRUE(write(recording, "avi"));
    const QString alone = QDir(elsewhere).filePath(QStringLiteral("alone.avi"));
    ASSERT_TRUE(write(alone, "avi"));

    struct Case {
        QString recording;
        QString folder;
        std::size_t eventsBefore;
    };
    // The first recording is named in a dive's media table; the second is named in none, so its
    // own folder serves as the dive and starts without events.
    for (const Case& c : {Case{recording, named, 1}, Case{alone, elsewhere, 0}}) {
        log.OpenDiveOf(c.recording, dives.path());
        ASSERT_TRUE(WaitUntil([&] { return log.CurrentState() == DiveLog::State::Open; }));
        EXPECT_EQ(log.Folder(), c.folder);
        EXPECT_FALSE(log.IsLive());
        ASSERT_EQ(log.Events().size(), c.eventsBefore);
        DiveEvent marked;
        marked.recordingFile = c.recording;
        marked.frame = 250;
        const int number = log.Mark(marked, std::nullopt, {});
        EXPECT_EQ(number, c.eventsBefore == 0 ? 1 : 5) << "after the highest number";
        log.WaitUntilWritten();
        const EventsRead read = EventsTable::Read(QDir(c.folder).filePath(kEventsFile));
        ASSERT_EQ(read.events.size(), c.eventsBefore + 1);
        // The new event has to be the last row, after those read from the file.
        EXPECT_EQ(read.events.back().frame, 250);
        EXPECT_EQ(read.events.back().number, number);
    }
    // Another program's table beside a recording stays as it is.
    ASSERT_TRUE(write(QDir(elsewhere).filePath(kEventsFile), "time,what\n"));
    log.OpenDiveOf(alone, dives.path());
    ASSERT_TRUE(WaitUntil([&] { return log.CurrentState() == DiveLog::State::Off; }));
    EXPECT_TRUE(log.OffReason().endsWith("belongs to another program and stays."));
}

// The disks that refuse the log: the log is off and says why; nothing is
// marked in it.
TEST_F(DiveLogTest, ADiskThatRefusesTheLogTurnsItOffAndSaysWhy) {
    struct Case {
        const char* what;
        // Makes the dives folder refuse; skips the test when it cannot here.
        std::function<void(test::SmallDisk&)> refuse;
        const char* why;
    };
    const std::vector<Case> cases{
        {"a file where the dives folder should be",
         [&](test::SmallDisk&) {
             // A plain file at this path keeps the folder from being made.
             QFile file(dives.path());
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         },
         "cannot be written (it cannot be made)"},
        {"a read-only file system",
         [&](test::SmallDisk& disk) {
             ASSERT_TRUE(dives.mkpath(dives.path()));
             disk.Mount(dives.path(), "1m", MS_RDONLY);
         },
         "cannot be written (Read-only file system)"},
        {"a full disk",
         [&](test::SmallDisk& disk) {
             ASSERT_TRUE(dives.mkpath(dives.path()));
             // The disk is mounted with a size of 4k, less than the records added below need.
             disk.Mount(dives.path(), "4k");
         },
         "could not be written (No space left on device)"},
    };
    for (const Case& c : cases) {
        // The case before may have left a folder or a plain file at this path; the first call
        // removes the one, the second the other.
        QDir(dives.path()).removeRecursively();
        QFile::remove(dives.path());
        test::SmallDisk disk;
        c.refuse(disk);
        // A skip inside refuse returns only from the function that calls it, so the test has to
        // look for it here and leave by itself.
        if (::testing::Test::IsSkipped())
            return;
        // The log's writer starts within the disk's namespace.
        DiveLog refused([] { return kLogin; });
        // Listens before BeginDive, so that a refusal that comes at once is not missed.
        QSignalSpy off(&refused, &DiveLog::Off);
        refused.BeginDive(dives.path(), kVehicle);
        // The records are added without waiting for the folder. At over 40 bytes a row, 200 of
        // them come to more than 8000 bytes, which cannot fit on the 4k disk.
        for (int i = 0; i < 200; ++i)
            refused.AddRecord({});
        ASSERT_TRUE(WaitUntil([&] { return !off.isEmpty(); }, 5s)) << c.what;
        EXPECT_EQ(refused.CurrentState(), DiveLog::State::Off) << c.what;
        EXPECT_TRUE(refused.OffReason().startsWith("The dive log is off: ")) << c.what;
        EXPECT_TRUE(refused.OffReason().contains(QLatin1String(c.why)))
            << c.what << ": " << refused.OffReason().toStdString();
        QString whyNot;
        // Mark must refuse with 0 and hand back the same reason that the log gives for being off.
        EXPECT_EQ(refused.Mark({}, std::nullopt, {}, &whyNot), 0) << c.what;
        EXPECT_EQ(whyNot, refused.OffReason()) << c.what;
    }
}

} // namespace
} // namespace zelk::dive
