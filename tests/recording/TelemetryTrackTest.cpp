/*
 * Checks the two text files written beside a recorded video: subtitles with one cue per tick and a
 * table with one row per sensor record. The TelemetryTrack tests drive the track by hand through
 * Start, AddRecord, Tick, Flush and Finish, passing in the times, then read the files back and
 * compare their text. They also cover a second thread, a full buffer, a folder that does not exist
 * and a failing write. The RecordingCompanion tests go one layer up: they report the events of a
 * recording, whose video is at most an empty file, and look at which side files appear and which
 * frame each row names.
 */
#include "recording/TelemetryTrack.h"

#include "recording/RecordingCompanion.h"

#include "support/CommaLocale.h"
#include "support/QtPrint.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <sys/resource.h>
#include <thread>

namespace zelk {
namespace {

// Gives an empty string for a file that cannot be opened as well as for an empty one, so a
// comparison with expected text also fails when the file is missing.
QString ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Counts line ends, so a last line that was cut off before its newline does not count.
qsizetype LineCount(const QString& path) {
    return ReadAll(path).count(QLatin1Char('\n'));
}

// A folder for one test and the paths in it. The video itself is never created, as the track only
// derives its own names from the path. Declare it before the track: locals go in reverse order, so
// the track is gone before the folder is deleted.
class TelemetryTrackFiles {
public:
    // The dots in the name matter: only the last suffix may be exchanged, giving "2024.05.17
    // 14.03.58.srt" and not "2024.srt".
    QString AviPath() const { return dir_.filePath(QStringLiteral("2024.05.17 14.03.58.avi")); }
    // Reads the file afresh at each call, so a test sees just what has reached the disk by then.
    QString Subtitles() const { return ReadAll(TelemetryTrack::SubtitlePath(AviPath())); }
    QString Table() const { return ReadAll(TelemetryTrack::TablePath(AviPath())); }
    QString Folder() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
};

// A short recording: a record in the first second, a tick, a record with
// negative values, a tick, the end. Each flush puts on disk what came before.
void ExpectFirstLinesOfBothFiles() {
    const TelemetryTrackFiles files;
    const QDateTime start(QDate(2024, 5, 17), QTime(14, 3, 58));
    TelemetryTrack track;
    ASSERT_TRUE(track.Start(files.AviPath(), start));
    EXPECT_EQ(TelemetryTrack::SubtitlePath(files.AviPath()),
              files.Folder() + QStringLiteral("/2024.05.17 14.03.58.srt"));

    SensorRecord first;
    first.light = 200;
    first.heading = 271;
    // Depth is in tenths of a metre: 125 becomes 12.5 in both files.
    first.depth = 125;
    first.jetA = 252;
    first.jetB = -252;
    first.jetLeft = 50;
    first.jetRight = -50;
    track.AddRecord(first, start.addMSecs(250), TelemetryTrack::kNoFrame);
    // A tick ends the running cue at the given video time. The text of a cue is settled when it
    // begins, so the record of 0.250 s shows up only in the cue that starts here.
    track.Tick(start.addMSecs(1000), 1000);
    ASSERT_TRUE(track.Flush());
    const QString header = QStringLiteral(
        "seconds,local_time,light,heading_deg,depth_m,jet_a,jet_b,jet_left,jet_right,frame\n");
    // Before the first frame, the frame column is empty.
    const QString firstRow =
        QStringLiteral("0.250,2024-05-17 14:03:58.250,200,271,12.5,252,-252,50,-50,\n");
    // The first cue ran before any record came: the time alone.
    const QString firstCue =
        QStringLiteral("1\n00:00:00,000 --> 00:00:01,000\n2024.05.17 14:03:58\n\n");
    EXPECT_EQ(files.Table(), header + firstRow);
    EXPECT_EQ(files.Subtitles(), firstCue);

    SensorRecord second;
    second.heading = -5;
    // The whole part of -0.3 is zero, so the sign is lost if whole metres and tenths are formatted
    // apart without care.
    second.depth = -3;
    track.AddRecord(second, start.addMSecs(1500), 37);
    track.Tick(start.addMSecs(2000), 2000);
    // The video's end: the last cue ends with it.
    track.Tick(start.addMSecs(2500), 2400);
    // No flush came after the second record, so Finish itself has to write the waiting row and the
    // last two cues.
    EXPECT_TRUE(track.Finish());
    EXPECT_FALSE(track.IsWriting());
    EXPECT_EQ(files.Table(),
              header + firstRow +
                  QStringLiteral("1.500,2024-05-17 14:03:59.500,0,-5,-0.3,0,0,0,0,37\n"));
    EXPECT_EQ(files.Subtitles(),
              firstCue +
                  QStringLiteral("2\n00:00:01,000 --> 00:00:02,000\n2024.05.17 14:03:59    271") +
                  QChar(0x00B0) + QStringLiteral("    12.5m\n\n") +
                  QStringLiteral("3\n00:00:02,000 --> 00:00:02,400\n2024.05.17 14:04:00    -5") +
                  QChar(0x00B0) + QStringLiteral("    -0.3m\n\n"));
}

TEST(TelemetryTrack, WritesOneCueASecondAndOneRowARecord) {
    ExpectFirstLinesOfBothFiles();
}

using test::CommaLocaleTest;

// With a decimal comma, 12.5 would become "12,5" and split one table field into two.
TEST_F(CommaLocaleTest, TelemetryTrackKeepsItsDecimalPoints) {
    ExpectFirstLinesOfBothFiles();
}

// Records come on the receiver thread while another thread ticks and
// flushes as fast as it can: every record gets its row, in order.
TEST(TelemetryTrack, KeepsEveryRecordWhileFlushing) {
    const TelemetryTrackFiles files;
    const QDateTime start = QDateTime::currentDateTime();
    TelemetryTrack track;
    ASSERT_TRUE(track.Start(files.AviPath(), start));
    constexpr int kRecords = 5000;
    std::atomic<bool> received{false};
    std::thread receiver([&] {
        for (int i = 0; i < kRecords; ++i) {
            SensorRecord record;
            // The heading serves as a serial number; 4999, the last one, still fits in 16 bits.
            record.heading = static_cast<std::int16_t>(i);
            track.AddRecord(record, start.addMSecs(i), 0);
        }
        received = true;
    });
    int ticks = 0;
    while (!received) {
        ++ticks;
        track.Tick(start.addSecs(ticks), ticks * 1000);
        ASSERT_TRUE(track.Flush());
    }
    // Only after the join is the last record surely in, so Finish comes after it and writes what
    // the loop's last flush did not get.
    receiver.join();
    EXPECT_TRUE(track.Finish());

    const QStringList rows = files.Table().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // One more than the records, for the header. Field 3, counted from 0, is the heading, so row i
    // + 1 must hold i: a lost, doubled or swapped row shows at once.
    ASSERT_EQ(rows.size(), kRecords + 1);
    for (int i = 0; i < kRecords; ++i)
        ASSERT_EQ(rows[i + 1].section(QLatin1Char(','), 3, 3), QString::number(i)) << i;
    // Each tick closes one cue, and a cue takes four lines: number, times, text and an empty line.
    EXPECT_EQ(LineCount(TelemetryTrack::SubtitlePath(files.AviPath())), ticks * 4);
}

// Without flushes the waiting text stops at its bound, and what is dropped
// is dropped as whole rows.
TEST(TelemetryTrack, WaitingTextIsBounded) {
    const TelemetryTrackFiles files;
    const QDateTime start = QDateTime::currentDateTime();
    // A hundred rows of nearly 50 bytes each come to almost five times this bound, so most of them
    // must be dropped.
    constexpr std::size_t kBound = 1000;
    TelemetryTrack track(kBound);
    ASSERT_TRUE(track.Start(files.AviPath(), start));
    for (int i = 0; i < 100; ++i)
        track.AddRecord(SensorRecord{}, start.addMSecs(i), 0);
    // Dropped rows are no write error: Finish still reports success.
    EXPECT_TRUE(track.Finish());

    const QString table = files.Table();
    EXPECT_LE(table.size(), static_cast<qsizetype>(kBound));
    // Guards against a track that keeps the bound by dropping nearly everything.
    EXPECT_GT(LineCount(TelemetryTrack::TablePath(files.AviPath())), 10);
    for (const QString& row : table.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        EXPECT_EQ(row.count(QLatin1Char(',')), 9) << row.toStdString();
    EXPECT_TRUE(table.endsWith(QLatin1Char('\n')));
}

// After a failed Start the other calls must do no harm: records and ticks are ignored, Flush
// reports false and nothing is created.
TEST(TelemetryTrack, AFolderThatDoesNotExistStartsNothing) {
    const TelemetryTrackFiles files;
    const QString avi = files.Folder() + QStringLiteral("/missing/x.avi");
    TelemetryTrack track;
    EXPECT_FALSE(track.Start(avi, QDateTime::currentDateTime()));
    EXPECT_FALSE(track.IsWriting());
    track.AddRecord(SensorRecord{}, QDateTime::currentDateTime(), 0);
    track.Tick(QDateTime::currentDateTime(), 1000);
    EXPECT_FALSE(track.Flush());
    EXPECT_TRUE(QDir(files.Folder()).isEmpty());
}

// The files may grow to a few bytes only: the next flush fails, the track
// stops and keeps what it wrote, and what comes later is ignored.
TEST(TelemetryTrack, AWriteErrorStopsTheTrack) {
    const TelemetryTrackFiles files;
    const QDateTime start = QDateTime::currentDateTime();
    TelemetryTrack track;
    ASSERT_TRUE(track.Start(files.AviPath(), start));
    // This flush succeeds under the normal limit, so the failure below can only come from the
    // lowered one.
    ASSERT_TRUE(track.Flush());

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default this signal ends the process; ignored, it lets the write return an error that the
    // track can handle.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN); // EFBIG instead
    rlimit small = saved;
    // Room for the header of 82 bytes and about two rows. Only the soft limit is lowered, since a
    // process without privileges could not raise the hard one again.
    small.rlim_cur = 200;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    for (int i = 0; i < 100; ++i)
        track.AddRecord(SensorRecord{}, start.addMSecs(i), 0);
    // The result is kept and checked later, because the limit holds for the whole process: it is
    // put back before any check can print into a file.
    const bool flushed = track.Flush();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(flushed);
    EXPECT_FALSE(track.IsWriting());
    const qsizetype lines = LineCount(TelemetryTrack::TablePath(files.AviPath()));
    // The limit is normal again, so this row could be written; that the line count stays the same
    // shows that the track does not resume.
    track.AddRecord(SensorRecord{}, start.addSecs(1), 0);
    EXPECT_FALSE(track.Flush());
    EXPECT_FALSE(track.Finish());
    EXPECT_EQ(LineCount(TelemetryTrack::TablePath(files.AviPath())), lines);
    EXPECT_TRUE(files.Table().startsWith(QStringLiteral("seconds,")));
}

// What lies beside a recording before it starts, and where its side files
// go. A side file replaces only an earlier one of ours (or an empty file);
// anything else stays as it was, and the side file takes a free name, which
// the status bar tells.
struct BesideCase {
    // Names the case in the output of a failed check.
    const char* what;
    QMap<QString, QByteArray> before; // file name: content
    // Sorted by name as the folder listing is, where "survey (2)" comes before "survey." because a
    // space sorts before a dot.
    QStringList after;                // the folder once the recording ended
    // All lines told during the recording, joined by spaces; empty when nothing had to be told.
    QString statusLine;
};

TEST(RecordingCompanion, ReplacesOnlyItsOwnSideFiles) {
    const QByteArray foreignSubtitles = "1\n00:00:01,000 --> 00:00:02,000\nWelcome aboard\n\n";
    const QByteArray foreignTable = "depth,time\n12.5,14:03\n";
    const QByteArray ourSubtitles = "1\n00:00:00,000 --> 00:00:01,000\n2024.05.17 14:03:58\n\n";
    const QByteArray ourTable =
        "seconds,local_time,light,heading_deg,depth_m,jet_a,jet_b,jet_left,jet_right,frame\n"
        "0.250,2024-05-17 14:03:58.250,200,271,12.5,252,-252,50,-50,3\n";
    const QByteArray ourTableWithoutFrames =
        "seconds,local_time,light,heading_deg,depth_m,jet_a,jet_b,jet_left,jet_right\n"
        "0.250,2024-05-17 14:03:58.250,200,271,12.5,252,-252,50,-50\n";
    // The two side files get their names independently: with survey.csv and survey (2).csv taken
    // the table goes to survey (3).csv, while the subtitles stay in survey.srt.
    const BesideCase cases[] = {
        {"nothing", {}, {"survey.avi", "survey.csv", "survey.srt"}, {}},
        {"a foreign subtitle file",
         {{"survey.srt", foreignSubtitles}},
         {"survey (2).srt", "survey.avi", "survey.csv", "survey.srt"},
         "survey.srt belongs to another program and stays; the subtitles are in survey (2).srt."},
        {"a foreign table and its free name taken",
         {{"survey.csv", foreignTable}, {"survey (2).csv", foreignTable}},
         {"survey (2).csv", "survey (3).csv", "survey.avi", "survey.csv", "survey.srt"},
         "survey.csv belongs to another program and stays; the table is in survey (3).csv."},
        {"both ours from before",
         {{"survey.srt", ourSubtitles}, {"survey.csv", ourTable}},
         {"survey.avi", "survey.csv", "survey.srt"},
         {}},
        {"our table from before it had frames",
         {{"survey.csv", ourTableWithoutFrames}},
         {"survey.avi", "survey.csv", "survey.srt"},
         {}},
        {"empty files",
         {{"survey.srt", {}}, {"survey.csv", {}}},
         {"survey.avi", "survey.csv", "survey.srt"},
         {}},
    };
    for (const BesideCase& beside : cases) {
        SCOPED_TRACE(beside.what);
        const QTemporaryDir folder;
        // The journal gets a folder of its own, so that nothing it may store turns up in the
        // listing below.
        const QTemporaryDir settings;
        for (auto file = beside.before.begin(); file != beside.before.end(); ++file) {
            QFile created(folder.filePath(file.key()));
            ASSERT_TRUE(created.open(QIODevice::WriteOnly));
            created.write(file.value());
        }
        const QString avi = folder.filePath(QStringLiteral("survey.avi"));
        // Stands in for the recorder, which is not part of this test; the companion is told only
        // the path.
        QFile(avi).open(QIODevice::WriteOnly);
        RecordingJournal journal(settings.path());
        RecordingCompanion companion(journal);
        QStringList lines;
        companion.SetStatusLine([&](const QString& line) { lines << line; });
        companion.Started(avi.toStdString());
        companion.Flushed(std::chrono::milliseconds(1000));
        companion.Finished(avi.toStdString(), RecordingEnd::Stopped);

        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files, QDir::Name), beside.after);
        EXPECT_EQ(lines.join(QLatin1Char(' ')), beside.statusLine);
        // Ours are written anew; foreign ones keep every byte.
        for (auto file = beside.before.begin(); file != beside.before.end(); ++file) {
            // One comparison covers both rules: a foreign file must equal its old content, and an
            // earlier one of ours or an empty one must differ from it.
            const bool foreign = file.value() == foreignSubtitles || file.value() == foreignTable;
            EXPECT_EQ(ReadAll(folder.filePath(file.key())).toUtf8() == file.value(), foreign)
                << file.key().toStdString();
        }
    }
}

// Each row names the latest frame of the file being written when its record
// came: none before the first, and a next file counts from 0 again.
TEST(RecordingCompanion, RowsNameTheLatestFrameOfTheirFile) {
    const QTemporaryDir folder;
    const QTemporaryDir settings;
    RecordingJournal journal(settings.path());
    // One companion serves both files, so a frame number left over from the first would show in
    // the second.
    RecordingCompanion companion(journal);
    const auto frameColumn = [](const QString& table) {
        QStringList frames;
        for (const QString& row : table.split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(1))
            frames << row.section(QLatin1Char(','), 9);
        // The frame is the last of ten fields, number 9 counted from 0, and is an empty string
        // before the first frame. The header row was skipped by mid(1).
        return frames;
    };
    const std::string first = folder.filePath(QStringLiteral("dive.avi")).toStdString();
    const std::string next = folder.filePath(QStringLiteral("dive (2).avi")).toStdString();
    companion.Started(first);
    companion.AddRecord(SensorRecord{});
    companion.FrameWritten(0);
    companion.AddRecord(SensorRecord{});
    companion.FrameWritten(1);
    companion.FrameWritten(2);
    // Frames 1 and 2 were both written since the last record, so this row names 2 and no row names
    // 1.
    companion.AddRecord(SensorRecord{});
    companion.Finished(first, RecordingEnd::FileFull);
    companion.Started(next);
    // The latest frame was 2, but of the file before: this row must have an empty frame field.
    companion.AddRecord(SensorRecord{});
    companion.FrameWritten(0);
    companion.AddRecord(SensorRecord{});
    companion.Finished(next, RecordingEnd::Stopped);

    EXPECT_EQ(frameColumn(ReadAll(folder.filePath(QStringLiteral("dive.csv")))),
              (QStringList{"", "0", "2"}));
    EXPECT_EQ(frameColumn(ReadAll(folder.filePath(QStringLiteral("dive (2).csv")))),
              (QStringList{"", "0"}));
}

} // namespace
} // namespace zelk
