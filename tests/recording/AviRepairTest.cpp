/*
 * Exercises the repair of AVI recordings that a killed recorder left unfinished, the journal that
 * lists recordings in progress, and the recovery that joins the two. The recordings come from a
 * real helper process, killed once it has synced enough frames; their bytes are then cut, nested
 * or followed by empty frames to make harder cases. Results are judged from outside: libavformat
 * reopens and decodes repaired files, and files that must stay as they are get compared byte for
 * byte. A path enters the journal while its file exists, and only then is that file changed or
 * removed.
 */
#include "recording/AviRepair.h"
#include "recording/RecordingJournal.h"
#include "recording/RecordingRecovery.h"

#include "support/ForkedChild.h"
#include "support/QtPrint.h"
#include "support/ResidentMemory.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <functional>
#include <thread>
#include <vector>

#include <sys/wait.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace zelk {
namespace {

// Runs the recorder helper until the file holds at least minFrames synced
// frames, then kills it; returns the frames it had synced by then.
int RecordUntilKilled(const QString& path, int perSecond, int minFrames, int paddedSize = 0) {
    QProcess recorder;
    QStringList arguments{path, QString::number(perSecond)};
    if (paddedSize > 0)
        arguments.append(QString::number(paddedSize));
    recorder.start(QStringLiteral(KILLED_RECORDER), arguments);
    int synced = 0;
    const bool reached = test::WaitUntil(
        [&] {
            // No event loop runs here, so this wait is what takes in the helper's output. Only
            // complete lines are parsed, which keeps a number cut in two from being read as a
            // smaller one.
            recorder.waitForReadyRead(10);
            while (recorder.canReadLine())
                synced = recorder.readLine().trimmed().toInt();
            return synced >= minFrames || recorder.state() == QProcess::NotRunning;
        },
        std::chrono::seconds(120));
    recorder.kill(); // SIGKILL: no trailer, no index, no sizes
    recorder.waitForFinished();
    EXPECT_TRUE(reached && synced >= minFrames) << "the recorder synced " << synced << " frames";
    // Frames synced after the last line read are not counted, so this is a lower bound: a repair
    // may find more frames, but not fewer.
    return synced;
}

// What a player sees of the file: headers, index and every packet decoded.
struct Opened {
    bool opened = false;
    AVCodecID codec = AV_CODEC_ID_NONE;
    int width = 0, height = 0;
    std::int64_t headerFrames = 0; // the stream header's length
    int indexEntries = 0;          // as loaded from the file's index before reading
    int packets = 0, keyFrames = 0, decoded = 0;
};

Opened Open(const QString& path) {
    Opened result;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return result;
    result.opened = format->nb_streams == 1;
    const AVStream* stream = format->streams[0];
    result.codec = stream->codecpar->codec_id;
    result.width = stream->codecpar->width;
    result.height = stream->codecpar->height;
    result.headerFrames = stream->nb_frames;
    result.indexEntries = avformat_index_get_entries_count(stream);

    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    AVCodecContext* decoder = avcodec_alloc_context3(codec);
    avcodec_open2(decoder, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    while (av_read_frame(format, packet) >= 0) {
        ++result.packets;
        result.keyFrames += (packet->flags & AV_PKT_FLAG_KEY) != 0;
        if (avcodec_send_packet(decoder, packet) == 0 && avcodec_receive_frame(decoder, frame) == 0)
            ++result.decoded;
        av_packet_unref(packet);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
    return result;
}

// Checks header, index, packets and decoded pictures against the same count, so a repair that
// mends only one of them fails. A failed ASSERT leaves just this helper, and the calling test goes
// on.
void ExpectPlayable(const QString& path, int frames) {
    const Opened file = Open(path);
    ASSERT_TRUE(file.opened);
    EXPECT_EQ(file.codec, AV_CODEC_ID_MJPEG);
    EXPECT_EQ(file.width, 320);
    EXPECT_EQ(file.height, 240);
    EXPECT_EQ(file.headerFrames, frames);
    EXPECT_EQ(file.indexEntries, frames) << "players seek by the index";
    EXPECT_EQ(file.packets, frames);
    EXPECT_EQ(file.keyFrames, frames);
    EXPECT_EQ(file.decoded, frames);
}

// A missing or unreadable file gives the same empty array as an empty one, so a comparison before
// and after also holds for a file that stays missing.
QByteArray Contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// RIFF sizes are stored with the lowest byte first: 28 becomes 1c 00 00 00.
QByteArray Le32(std::uint32_t value) {
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = char(value >> (8 * i));
    return bytes;
}

// This process's peak resident memory in KiB since the last ResetPeakMemory.
long PeakResidentKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // The line reads like "VmHWM:  5120 kB": dropping the six characters of the label and the
    // blanks around the rest leaves "5120 kB", and the first word is the number.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}
// Writing 5 here makes Linux set the peak back to the current resident size, so an earlier, larger
// peak does not hide what is measured next.
bool ResetPeakMemory() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

class AviRepair : public ::testing::Test {
protected:
    QTemporaryDir dir_;
    QString path_ = dir_.filePath(QStringLiteral("dive.avi"));
};

TEST_F(AviRepair, AKilledRecordingKeepsEveryFrameSyncedBeforeTheKill) {
    const int synced = RecordUntilKilled(path_, 5, 15);
    ASSERT_GE(synced, 15);
    ASSERT_NE(Open(path_).indexEntries, synced) << "the killed file has no index yet";

    const AviRepairResult result = RepairAvi(path_);
    ASSERT_TRUE(result.repaired) << result.reason.toStdString();
    EXPECT_GE(result.frames, synced);
    ExpectPlayable(path_, result.frames);

    // Finishing a finished file changes nothing.
    const QByteArray repaired = Contents(path_);
    EXPECT_EQ(RepairAvi(path_).frames, result.frames);
    EXPECT_EQ(Contents(path_), repaired);
}

TEST_F(AviRepair, ARecordingKilledPast1GiBKeepsTheFramesOfEveryRiff) {
    // Frames of 4 MiB: the muxer starts its second RIFF after about 256.
    const int synced = RecordUntilKilled(path_, 16, 300, 4 << 20);
    ASSERT_GE(synced, 300);
    // 300 frames of 4 MiB are 1200 MiB, well past 1024 MiB, so the repair has to follow more than
    // one RIFF.
    ASSERT_GT(QFileInfo(path_).size(), qint64(1) << 30) << "the muxer went on in a second RIFF";

    const AviRepairResult result = RepairAvi(path_);
    ASSERT_TRUE(result.repaired) << result.reason.toStdString();
    EXPECT_GE(result.frames, synced);
    ExpectPlayable(path_, result.frames);
}

TEST_F(AviRepair, AFrameCutInTheMiddleIsDroppedAndOnlyThatFrame) {
    RecordUntilKilled(path_, 5, 10);
    const AviRepairResult whole = RepairAvi(path_);
    ASSERT_TRUE(whole.repaired);
    const QByteArray finished = Contents(path_);
    // The index is an 8-byte chunk header and 16 bytes a frame: 168 bytes for 10 frames.
    const qsizetype index = 8 + 16 * whole.frames; // 'idx1' ends the file
    const qsizetype framesEnd = finished.size() - index;
    // Each index entry repeats the chunk name 00dc, so the search backwards starts just before the
    // index; from the end of the file it would stop at an entry.
    const qsizetype lastFrame = finished.lastIndexOf("00dc", framesEnd - 1);

    struct Cut {
        const char* what;
        qsizetype size;
        int framesLeft;
    };
    // With 12 whole frames the cuts leave 11, 11 and 12. The second keeps the frame's four name
    // bytes and one byte of its size; the third keeps three bytes of the index's name, which cost
    // no frame. After the first two the headers still declare 12, so the repair must lower that as
    // well.
    for (const Cut& cut :
         {Cut{"in the last frame's data", framesEnd - 10, whole.frames - 1},
          Cut{"in the last frame's header", lastFrame + 5, whole.frames - 1},
          Cut{"in the header after the last frame", framesEnd + 3, whole.frames}}) {
        SCOPED_TRACE(cut.what);
        ASSERT_TRUE(WriteFile(path_, finished.left(cut.size)));
        const AviRepairResult result = RepairAvi(path_);
        ASSERT_TRUE(result.repaired) << result.reason.toStdString();
        EXPECT_EQ(result.frames, cut.framesLeft);
        ExpectPlayable(path_, result.frames);
    }
}

TEST_F(AviRepair, RefusesFilesThatAreNotAviAndLeavesThemAlone) {
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    // The length is given because the literal holds zero bytes. The size field agrees with the
    // file: 0x24 is 36, and 16 + 28 bytes less the first 8 are 36. So the form type, not a broken
    // size, has to give the file away.
    const QByteArray wave = QByteArray("RIFF\x24\0\0\0WAVEfmt ", 16) + QByteArray(28, '\1');
    for (const Case& c :
         {Case{"empty", QByteArray()}, Case{"text", QByteArray("dive notes\n")},
          Case{"a WAVE file", wave}, Case{"a RIFF header cut short", QByteArray("RIFF\xff\xff", 6)},
          Case{"AVI without headers", QByteArray("RIFF\xff\xff\xff\xff"
                                                 "AVI ",
                                                 12)}}) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteFile(path_, c.bytes));
        const AviRepairResult result = RepairAvi(path_);
        EXPECT_FALSE(result.repaired);
        EXPECT_FALSE(result.reason.isEmpty());
        EXPECT_EQ(Contents(path_), c.bytes);
    }
}

// A crafted "recording": the headers of a real one, then lists nested
// deeper than any stack, or a great many empty frames.
QByteArray NestedLists(const QByteArray& recording, int depth) {
    // Each list's size covers its 4-byte type and the 12 bytes of every list within it: a depth of
    // 3 gives 28, 16 and 4. The sizes agree with each other, so the depth alone is the difficulty.
    QByteArray lists;
    for (int level = 0; level < depth; ++level)
        lists += "LIST" + Le32(std::uint32_t(12 * (depth - level - 1) + 4)) + "strl";
    const QByteArray hdrl = "LIST" + Le32(std::uint32_t(4 + lists.size())) + "hdrl" + lists;
    // The search relies on the size ff ff ff ff that a killed recording still has in its movi
    // list, so this needs bytes from before a repair.
    const QByteArray movi = recording.mid(recording.indexOf("LIST\xff\xff\xff\xffmovi"));
    return "RIFF" + Le32(0xffffffff) + "AVI " + hdrl + movi;
}
QByteArray ManyEmptyFrames(const QByteArray& recording, int frames) {
    // The 4 keeps the name movi itself, so that the empty chunks, 8 bytes each with a size of 0,
    // follow straight inside the list.
    const QByteArray headers = recording.left(recording.indexOf("movi") + 4);
    return headers + QByteArray("00dc\0\0\0\0", 8).repeated(frames);
}

// The journal names files in the user's settings folder, and the start-up
// rewrites them: only the very file a recording wrote is repaired, and no
// file, however it is made, crashes the repair or takes memory by its size.
TEST_F(AviRepair, RecoveryRepairsOnlyTheFileItsRecordingWrote) {
    const QString recorded = dir_.filePath(QStringLiteral("recorded.avi"));
    RecordUntilKilled(recorded, 5, 5);
    const QByteArray killed = Contents(recorded);
    constexpr int kEmptyFrames = 2'000'000; // 16 MB
    struct Case {
        const char* what;
        QByteArray recording; // what the recording wrote
        // What happened to the path since; true when that went well.
        std::function<bool(const QString& path)> since;
        QString report; // %1 is the path
        bool changed;   // the file at the path is changed
    };
    // Another recording, finished.
    const QString other = dir_.filePath(QStringLiteral("other.avi"));
    ASSERT_TRUE(WriteFile(other, killed));
    ASSERT_TRUE(RepairAvi(other).repaired);
    // Removing first makes a new file instead of rewriting the recorded one, so even equal bytes
    // count as another file. The lambda holds its own copy of the bytes, as the argument may be a
    // temporary.
    const auto replaceBy = [&](const QByteArray& bytes) {
        return
            [bytes](const QString& path) { return QFile::remove(path) && WriteFile(path, bytes); };
    };
    const QString leftAlone =
        QStringLiteral("Left the unfinished recording %1 alone: another file has taken its place");
    const Case cases[] = {
        {"missing", killed, [](const QString& path) { return QFile::remove(path); },
         QStringLiteral("The unfinished recording %1 was not found"), false},
        {"replaced by the same bytes", killed, replaceBy(killed), leftAlone, false},
        {"a link to another recording", killed,
         [&](const QString& path) { return QFile::remove(path) && QFile::link(other, path); },
         leftAlone, false},
        {"a foreign AVI put in its place", killed, replaceBy(Contents(other)), leftAlone, false},
        {"nested lists", NestedLists(killed, 100'000), [](const QString&) { return true; },
         QStringLiteral("Could not recover the unfinished recording %1: its headers are "
                        "incomplete"),
         false},
        {"a great many empty frames", ManyEmptyFrames(killed, kEmptyFrames),
         [](const QString&) { return true; },
         QStringLiteral("Recovered the unfinished recording %1"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir settings;
        RecordingJournal journal(settings.path());
        ASSERT_TRUE(WriteFile(path_, c.recording));
        ASSERT_TRUE(journal.Add(path_));
        // The change comes after Add, which takes only a file that exists; the recovery has to
        // notice later that the path no longer leads to it.
        ASSERT_TRUE(c.since(path_));
        const QByteArray before = Contents(path_);
        const QByteArray otherBefore = Contents(other);

        ASSERT_TRUE(ResetPeakMemory());
        // What the test itself holds by now, such as the file bytes of the rows, is in this figure
        // and so drops out of the difference.
        const long residentBefore = test::ResidentKb();
        EXPECT_EQ(RecoverUnfinishedRecordings(journal), QStringList{c.report.arg(path_)});
        // The peak is read before Contents loads the file again, which could raise it. The figures
        // are in KiB, so 32 * 1024 is 32 MiB.
        EXPECT_LT(PeakResidentKb() - residentBefore, 32 * 1024)
            << "the repair's memory does not grow with the file's chunks";
        EXPECT_EQ(Contents(path_) != before, c.changed);
        EXPECT_EQ(Contents(other), otherBefore);
        EXPECT_TRUE(journal.Pending().isEmpty()) << "each is told once";
        // After the row with the link, path_ leads to the other recording; without this the next
        // WriteFile would write through the link and overwrite it.
        QFile::remove(path_);
    }
}

TEST(RecordingJournal, KeepsTheRecordingsInProgressAcrossInstances) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("not yet/there"));
    const QString a = dir.filePath(QStringLiteral("a.avi"));
    const QString b = dir.filePath(QStringLiteral("b.avi"));
    const QString odd = dir.filePath(QStringLiteral("Tauchgang\n2024 \u00e9t\u00e9.avi"));
    for (const QString& path : {a, b, odd})
        ASSERT_TRUE(WriteFile(path, QByteArray("RIFF")));
    {
        RecordingJournal journal(folder);
        EXPECT_TRUE(journal.Pending().isEmpty());
        EXPECT_TRUE(journal.Add(a));
        EXPECT_TRUE(journal.Add(odd));
        // Adding a path twice succeeds but leaves one entry: the single Remove below takes it out
        // altogether.
        EXPECT_TRUE(journal.Add(a));
        EXPECT_TRUE(journal.Add(b));
        EXPECT_TRUE(journal.Remove(a));
        EXPECT_FALSE(journal.Add(dir.filePath(QStringLiteral("never made.avi"))));
    }
    RecordingJournal reopened(folder);
    EXPECT_EQ(reopened.Pending(), (QStringList{odd, b}));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files),
              (QStringList{QStringLiteral("recordings.journal"),
                           QStringLiteral("recordings.journal.lock")}))
        << "no temporary file is left behind";

    // A journal that is not one reads as empty and is replaced by the next change.
    ASSERT_TRUE(WriteFile(reopened.FilePath(), QByteArray("{\"not\": \"a list\"")));
    EXPECT_TRUE(reopened.Pending().isEmpty());
    EXPECT_TRUE(reopened.Add(odd));
    EXPECT_EQ(reopened.Pending(), QStringList{odd});
}

// Copies of the program share the journal: each adds and removes its own
// recordings at the same time, and none loses another's.
TEST(RecordingJournal, CopiesSharingItLoseNoEntry) {
    QTemporaryDir dir;
    constexpr int kCopies = 4;
    constexpr int kRecordings = 20;
    std::vector<std::thread> copies;
    for (int copy = 0; copy < kCopies; ++copy) {
        copies.emplace_back([&, copy] {
            RecordingJournal journal(dir.path()); // a journal object of each copy's own
            for (int i = 0; i < kRecordings; ++i) {
                const QString path = dir.filePath(QStringLiteral("%1-%2.avi").arg(copy).arg(i));
                WriteFile(path, QByteArray("RIFF"));
                journal.Add(path);
                // The even recordings stay in progress, 0, 2 and so on to 18, so each copy leaves
                // 10 entries and the four leave 40. The removals mix with the other copies'
                // additions, where writing back a stale list would lose an entry.
                if (i % 2 == 1)
                    journal.Remove(path);
            }
        });
    }
    for (std::thread& copy : copies)
        copy.join();
    QStringList expected;
    for (int copy = 0; copy < kCopies; ++copy)
        for (int i = 0; i < kRecordings; i += 2)
            expected.append(dir.filePath(QStringLiteral("%1-%2.avi").arg(copy).arg(i)));
    QStringList pending = RecordingJournal(dir.path()).Pending();
    pending.sort();
    expected.sort();
    EXPECT_EQ(pending, expected);
}

TEST(RecordingRecovery, FinishesEveryPendingRecordingAndEmptiesTheJournal) {
    QTemporaryDir dir;
    RecordingJournal journal(dir.path());
    const QString killed = dir.filePath(QStringLiteral("killed.avi"));
    const QString notes = dir.filePath(QStringLiteral("notes.avi"));
    const QString gone = dir.filePath(QStringLiteral("gone.avi"));
    const QString detached = dir.filePath(QStringLiteral("usb stick/dive.avi"));
    RecordUntilKilled(killed, 5, 5);
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("usb stick")));
    for (const QString& path : {notes, gone, detached})
        ASSERT_TRUE(WriteFile(path, QByteArray("dive notes\n")));
    for (const QString& path : {killed, notes, gone, detached})
        ASSERT_TRUE(journal.Add(path));
    // Both files are lost, but this one's folder stays while the detached one loses its folder
    // too. The reports read the same; the journal drops the first and keeps the second.
    ASSERT_TRUE(QFile::remove(gone));
    ASSERT_TRUE(QDir(dir.filePath(QStringLiteral("usb stick"))).removeRecursively());

    EXPECT_EQ(RecoverUnfinishedRecordings(journal),
              (QStringList{QStringLiteral("Recovered the unfinished recording ") + killed,
                           QStringLiteral("Could not recover the unfinished recording ") + notes +
                               QStringLiteral(": it is not an AVI file"),
                           QStringLiteral("The unfinished recording ") + gone +
                               QStringLiteral(" was not found"),
                           QStringLiteral("The unfinished recording ") + detached +
                               QStringLiteral(" was not found")}));
    EXPECT_EQ(journal.Pending(), QStringList{detached}) << "its disk may come back";
    EXPECT_EQ(Open(killed).indexEntries, Open(killed).packets);
}

// A repair that crashes the program (here: the process ends in the middle
// of it) is told once at the next start, which leaves the file as it is,
// and never again.
TEST(RecordingRecovery, ARepairThatBrokeOffIsToldOnceAndNotTriedAgain) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("crashing.avi"));
    RecordUntilKilled(path, 5, 5);
    const QByteArray recording = ManyEmptyFrames(Contents(path), 100'000);
    ASSERT_TRUE(WriteFile(path, recording));
    RecordingJournal journal(dir.path());
    ASSERT_TRUE(journal.Add(path));

    test::ForkedChild child{::fork()};
    ASSERT_GE(child.pid, 0);
    if (child.pid == 0) {
        // The progress callback ends the process in the middle of the repair. _exit runs no
        // destructors, so the child does not delete the temporary folder the parent still uses.
        // The exit code 1 below is reached only if no progress was told.
        RecoverUnfinishedRecordings(journal, [](const QString&, double) { ::_exit(0); });
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child.pid, &status, 0), child.pid);
    child.pid = 0;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the repair told its progress";

    // The parent's memory holds nothing of what the child did, so the broken repair can be known
    // only from what was on disk before the callback ran.
    EXPECT_EQ(RecoverUnfinishedRecordings(journal),
              QStringList{QStringLiteral("The repair of the unfinished recording %1 broke off; "
                                         "the file is left as it is")
                              .arg(path)});
    EXPECT_EQ(Contents(path), recording);
    EXPECT_TRUE(RecoverUnfinishedRecordings(journal).isEmpty());
}

} // namespace
} // namespace zelk
