#include "recording/AviRepair.h"
#include "recording/RecordingJournal.h"
#include "recording/RecordingRecovery.h"

#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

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
            recorder.waitForReadyRead(10);
            while (recorder.canReadLine())
                synced = recorder.readLine().trimmed().toInt();
            return synced >= minFrames || recorder.state() == QProcess::NotRunning;
        },
        std::chrono::seconds(120));
    recorder.kill(); // SIGKILL: no trailer, no index, no sizes
    recorder.waitForFinished();
    EXPECT_TRUE(reached && synced >= minFrames) << "the recorder synced " << synced << " frames";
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

QByteArray Contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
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
    const qsizetype index = 8 + 16 * whole.frames; // 'idx1' ends the file
    const qsizetype framesEnd = finished.size() - index;
    const qsizetype lastFrame = finished.lastIndexOf("00dc", framesEnd - 1);

    struct Cut {
        const char* what;
        qsizetype size;
        int framesLeft;
    };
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

TEST(RecordingJournal, KeepsTheRecordingsInProgressAcrossInstances) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("not yet/there"));
    const QString odd = QStringLiteral("/media/card/Tauchgang\n2024 \u00e9t\u00e9.avi");
    {
        RecordingJournal journal(folder);
        EXPECT_TRUE(journal.Pending().isEmpty());
        EXPECT_TRUE(journal.Add(QStringLiteral("/media/card/a.avi")));
        EXPECT_TRUE(journal.Add(odd));
        EXPECT_TRUE(journal.Add(QStringLiteral("/media/card/a.avi")));
        EXPECT_TRUE(journal.Add(QStringLiteral("/media/card/b.avi")));
        EXPECT_TRUE(journal.Remove(QStringLiteral("/media/card/a.avi")));
    }
    RecordingJournal reopened(folder);
    EXPECT_EQ(reopened.Pending(), (QStringList{odd, QStringLiteral("/media/card/b.avi")}));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files),
              QStringList{QStringLiteral("recordings.journal")})
        << "no temporary file is left behind";

    // A journal that is not one reads as empty and is replaced by the next change.
    ASSERT_TRUE(WriteFile(reopened.FilePath(), QByteArray("{\"not\": \"a list\"")));
    EXPECT_TRUE(reopened.Pending().isEmpty());
    EXPECT_TRUE(reopened.Add(odd));
    EXPECT_EQ(reopened.Pending(), QStringList{odd});
}

TEST(RecordingRecovery, FinishesEveryPendingRecordingAndEmptiesTheJournal) {
    QTemporaryDir dir;
    RecordingJournal journal(dir.path());
    const QString killed = dir.filePath(QStringLiteral("killed.avi"));
    const QString notes = dir.filePath(QStringLiteral("notes.avi"));
    const QString gone = dir.filePath(QStringLiteral("gone.avi"));
    const QString detached = dir.filePath(QStringLiteral("usb stick/dive.avi"));
    RecordUntilKilled(killed, 5, 5);
    ASSERT_TRUE(WriteFile(notes, QByteArray("dive notes\n")));
    for (const QString& path : {killed, notes, gone, detached})
        ASSERT_TRUE(journal.Add(path));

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

} // namespace
} // namespace zelk
