// A dive replayed on the sessions the windows show: a short recording made
// by the program's own writer, its pictures through the video session's
// source and renderer, its readings on the sensor session; seeks and steps,
// the readings at the edges of the table, and files from elsewhere or
// damaged ones.
#include "replay/ReplaySession.h"

#include "recording/DiveRecording.h"
#include "recording/TelemetryTrack.h"
#include "replay/AviReader.h"
#include "replay/TelemetryTable.h"
#include "sensors/SensorSession.h"
#include "support/QtPrint.h"
#include "support/WaitUntil.h"
#include "video/VideoSession.h"
#include "video/VideoSourcePin.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <cmath>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zelk {
namespace {

using test::DiveRecording;
using test::WaitUntil;

constexpr std::int64_t kUnitsPerMs = 10'000;

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

class ReplaySessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        QObject::connect(&replay, &ReplaySession::Opened,
                         [this](const QString& path) { opened << path; });
        QObject::connect(&replay, &ReplaySession::Failed,
                         [this](const QString& message) { failures << message; });
    }

    // Opens path and waits for the outcome; true when it replays.
    bool Open(const QString& path) {
        const qsizetype before = opened.size() + failures.size();
        replay.Open(path);
        if (!WaitUntil([&] { return opened.size() + failures.size() > before; }))
            return false;
        if (opened.size() + failures.size() > before + 1 || !failures.isEmpty())
            return false;
        // The renderer converts the whole picture for a window of its size.
        video.SetVideoPosition(1.0, DiveRecording::kWidth, DiveRecording::kHeight);
        return true;
    }

    // The frame whose flat grey the renderer's latest picture shows.
    std::int64_t FrameOnScreen() {
        const RenderedPicture picture = video.TakePicture();
        if (picture.image.isNull())
            return -1;
        const int grey =
            qGray(picture.image.pixel(DiveRecording::kWidth / 2, DiveRecording::kHeight / 2));
        return std::lround((grey - 16) / 4.0);
    }

    // The replay says it shows frame, the renderer has put it on the screen
    // and the source made it from the frame's bytes as recorded.
    bool Shows(std::int64_t frame) {
        return WaitUntil([&] {
            const std::optional<ReplayPosition> now = Where();
            const std::shared_ptr<VideoSourcePin> pin = video.SourcePin();
            const FramePacketPtr packet = pin ? pin->ReceivedPacket() : nullptr;
            if (!now || now->frame != frame || packet == nullptr || FrameOnScreen() != frame)
                return false;
            const std::vector<std::uint8_t>& recorded = dive.Frames()[std::size_t(frame)];
            return std::equal(recorded.begin(), recorded.end(), packet->Data(),
                              packet->Data() + packet->Length());
        });
    }

    // Where the replay says it is; none without a replay.
    std::optional<ReplayPosition> Where() const {
        if (!replay.Now())
            return std::nullopt;
        return replay.Now()->position;
    }

    // The heading the instruments show, or none under "No data".
    std::optional<std::int16_t> Heading() const {
        const std::optional<SensorRecord> reading = sensors.RecordedReading();
        if (!reading)
            return std::nullopt;
        return reading->heading;
    }

    DiveRecording dive;
    VideoSession video;
    SensorSession sensors;
    ReplaySession replay{video, sensors};
    QStringList opened;
    QStringList failures;
};

// Played from the start, every frame is shown once, in order, and at the
// last the replay stops, showing it with the reading of its moment.
TEST_F(ReplaySessionTest, PlaysEveryFrameOfTheRecordingWithTheReadingsOfTheirMoments) {
    constexpr int kFrames = 30;
    ASSERT_TRUE(dive.Record(kFrames));
    ASSERT_TRUE(Open(dive.Path())) << failures.join("; ").toStdString();
    EXPECT_TRUE(sensors.IsReplaying());
    EXPECT_EQ(Where()->frames, kFrames);
    EXPECT_EQ(Where()->length, kFrames * DiveRecording::kFrameMs * kUnitsPerMs);

    // The instruments follow the picture: each frame's reading is the one
    // that was current while it was the newest.
    std::vector<std::int64_t> seen;
    QObject::connect(&replay, &ReplaySession::Moved, [&] {
        const std::optional<ReplaySession::Moment> moment = replay.Now();
        ASSERT_TRUE(moment);
        seen.push_back(moment->position.frame);
        EXPECT_EQ(Heading(), DiveRecording::HeadingAt(moment->position.frame))
            << moment->position.frame;
    });
    ASSERT_TRUE(WaitUntil([&] { return video.IsPaused(); }));
    EXPECT_TRUE(Shows(kFrames - 1));
    EXPECT_EQ(video.SourcePin()->PicturesDelivered(), kFrames) << "each frame once";
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(Heading(), 21);
    const std::optional<ReplaySession::Moment> last = replay.Now();
    ASSERT_TRUE(last && last->recordedAt);
    // The last reading came while frame 20 was the newest; frame 29 began 9
    // frames later.
    EXPECT_EQ(*last->recordedAt, dive.ReadingTime(20).addMSecs(9 * DiveRecording::kFrameMs));
}

// The instruments and the position bar go with the picture on the screen:
// the frame the replay says it shows is never one whose picture has not been
// presented yet (the frame handed to the queue is a picture ahead, 40 ms at
// 25 f/s, more at a slower speed), also right after a seek.
TEST_F(ReplaySessionTest, TheReadingIsThatOfThePictureOnTheScreen) {
    constexpr int kFrames = 25;
    ASSERT_TRUE(dive.Record(kFrames));
    ASSERT_TRUE(Open(dive.Path()));
    ASSERT_TRUE(WaitUntil([&] { return replay.Table() != nullptr; }));
    std::int64_t lastSeen = -1;
    QObject::connect(&replay, &ReplaySession::Moved, [&] {
        const std::optional<ReplaySession::Moment> moment = replay.Now();
        ASSERT_TRUE(moment);
        const std::int64_t frame = moment->position.frame;
        if (frame == 0)
            return; // before the first picture
        lastSeen = frame;
        EXPECT_LE(frame, FrameOnScreen()) << "the replay is ahead of its picture";
        EXPECT_EQ(Heading(), DiveRecording::HeadingAt(frame)) << frame;
    });
    ASSERT_TRUE(WaitUntil([&] { return video.IsPaused(); }));
    EXPECT_TRUE(Shows(kFrames - 1));
    replay.Seek(12);
    EXPECT_TRUE(Shows(12));
    replay.Step(-1);
    EXPECT_TRUE(Shows(11));
    // Several moves may come as one, but the last is told.
    EXPECT_TRUE(WaitUntil([&] { return lastSeen == 11; }));
}

// While paused, a seek or a step shows its frame at once, and the
// instruments jump with it: none before the first reading, the last one
// recorded up to the frame after it.
TEST_F(ReplaySessionTest, SeeksAndStepsLandOnTheirFramesAndReadings) {
    ASSERT_TRUE(dive.Record(50));
    ASSERT_TRUE(Open(dive.Path()));
    replay.SetPaused(true);
    ASSERT_TRUE(WaitUntil([&] { return replay.Table() != nullptr; }));

    const struct {
        const char* what;
        std::function<void()> move;
        std::int64_t frame;
    } moves[] = {
        {"seek", [&] { replay.Seek(30); }, 30},
        {"step back", [&] { replay.Step(-1); }, 29},
        {"step forward", [&] { replay.Step(1); }, 30},
        {"before the first reading", [&] { replay.Seek(4); }, 4},
        {"at the first reading", [&] { replay.Step(1); }, 5},
        {"between readings", [&] { replay.Seek(9); }, 9},
        {"at the second", [&] { replay.Step(1); }, 10},
        {"back 10 s, past the start", [&] { replay.Jump(-100'000'000); }, 0},
        {"forward 10 s, past the end", [&] { replay.Jump(100'000'000); }, 49},
        {"back to a frame shown before", [&] { replay.Seek(20); }, 20},
    };
    for (const auto& move : moves) {
        move.move();
        EXPECT_TRUE(Shows(move.frame)) << move.what;
        EXPECT_TRUE(WaitUntil([&] { return Heading() == DiveRecording::HeadingAt(move.frame); }))
            << move.what;
        EXPECT_TRUE(video.IsPaused()) << move.what;
    }
    // A snapshot takes the reading shown, and the time its frame was recorded.
    EXPECT_EQ(sensors.FreshRecord(std::chrono::steady_clock::now())->heading, 21);
    EXPECT_EQ(replay.RecordedAtNow(), dive.ReadingTime(20));

    // Played on from there, it runs to the end.
    replay.SetPaused(false);
    EXPECT_TRUE(Shows(49));
    EXPECT_TRUE(video.IsPaused());
}

// Without a table the instruments stay grey under "No data", and the time a
// frame was recorded comes from the recording's name, or its subtitles.
TEST_F(ReplaySessionTest, WithoutATableThereIsNoReadingAndTheNameOrSubtitlesGiveTheTime) {
    ASSERT_TRUE(dive.Record(10, false));
    ASSERT_FALSE(QFileInfo::exists(dive.TablePath()));
    ASSERT_TRUE(Open(dive.Path()));
    replay.SetPaused(true);
    replay.Seek(7);
    ASSERT_TRUE(Shows(7));
    EXPECT_TRUE(sensors.IsReplaying());
    EXPECT_EQ(Heading(), std::nullopt);
    EXPECT_EQ(sensors.FreshRecord(std::chrono::steady_clock::now()), std::nullopt);
    EXPECT_EQ(replay.RecordedAtNow(), dive.Start().addMSecs(7 * DiveRecording::kFrameMs));

    // The end of the replay gives the instruments back to the live sensors.
    replay.Close();
    EXPECT_FALSE(replay.IsOpen());
    EXPECT_FALSE(video.IsReplaying());
    EXPECT_FALSE(sensors.IsReplaying());
    EXPECT_FALSE(video.HasRenderer());

    // Renamed, with its subtitles beside it: their first cue tells the time.
    const QString renamed = dive.Folder() + QStringLiteral("/wreck.avi");
    ASSERT_TRUE(QFile::copy(dive.Path(), renamed));
    ASSERT_TRUE(WriteFile(dive.Folder() + QStringLiteral("/wreck.srt"),
                          "1\n00:00:00,400 --> 00:00:01,000\n2026.05.18 09:30:00\n\n"));
    ASSERT_TRUE(Open(renamed));
    replay.SetPaused(true);
    replay.Seek(7);
    ASSERT_TRUE(Shows(7));
    EXPECT_EQ(replay.RecordedAtNow(),
              QDateTime(QDate(2026, 5, 18), QTime(9, 30)).addMSecs(7 * 40 - 400));
}

// A recording cut short (the disk pulled out, a copy broken off) has no
// index: its frames are found in the file, and the last whole one is the end.
TEST_F(ReplaySessionTest, ACutRecordingReplaysToItsLastWholeFrame) {
    ASSERT_TRUE(dive.Record(40));
    // Cut in the middle of frame 30's picture.
    QFile file(dive.Path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    file.close();
    const auto& thirty = dive.Frames()[30];
    const qsizetype at = bytes.indexOf(
        QByteArray(reinterpret_cast<const char*>(thirty.data()), qsizetype(thirty.size())));
    ASSERT_GT(at, 0);
    ASSERT_TRUE(file.resize(at + qsizetype(thirty.size()) / 2));

    QString message;
    const std::unique_ptr<AviReader> reader = AviReader::Open(dive.Path(), message);
    ASSERT_NE(reader, nullptr) << message.toStdString();
    EXPECT_TRUE(reader->FramesWereWalked());
    EXPECT_EQ(reader->FrameCount(), 30);

    ASSERT_TRUE(Open(dive.Path()));
    EXPECT_TRUE(Shows(29));
    EXPECT_TRUE(video.IsPaused());
}

// Writes an AVI file with libavformat: one video stream of codec, whose
// packets are the given bytes.
bool WriteAvi(const QString& path, AVCodecID codec, const std::vector<QByteArray>& packets) {
    AVFormatContext* out = nullptr;
    const QByteArray name = QFile::encodeName(path);
    if (avformat_alloc_output_context2(&out, nullptr, "avi", name.constData()) < 0)
        return false;
    AVStream* stream = avformat_new_stream(out, nullptr);
    stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    stream->codecpar->codec_id = codec;
    stream->codecpar->width = DiveRecording::kWidth;
    stream->codecpar->height = DiveRecording::kHeight;
    stream->time_base = {1, 25};
    bool ok = avio_open(&out->pb, name.constData(), AVIO_FLAG_WRITE) >= 0 &&
              avformat_write_header(out, nullptr) >= 0;
    for (std::size_t i = 0; ok && i < packets.size(); ++i) {
        AVPacket* packet = av_packet_alloc();
        ok = av_new_packet(packet, int(packets[i].size())) == 0;
        if (ok) {
            std::memcpy(packet->data, packets[i].constData(), std::size_t(packets[i].size()));
            packet->pts = packet->dts = std::int64_t(i);
            packet->flags |= AV_PKT_FLAG_KEY;
            av_packet_rescale_ts(packet, {1, 25}, stream->time_base);
            ok = av_interleaved_write_frame(out, packet) == 0;
        }
        av_packet_free(&packet);
    }
    ok = ok && av_write_trailer(out) == 0;
    avio_closep(&out->pb);
    avformat_free_context(out);
    return ok;
}

// Files from elsewhere and damaged ones are refused with a message that
// says why; a replay running goes on as it was.
TEST_F(ReplaySessionTest, ForeignAndDamagedFilesAreRefusedWithAMessageAndNothingElseHappens) {
    ASSERT_TRUE(dive.Record(10));
    const auto in = [&](const char* name) { return dive.Folder() + QLatin1Char('/') + name; };
    const std::vector<QByteArray> garbage(5, QByteArray(3000, '\x5a'));
    QFile recorded(dive.Path());
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    const QByteArray head = recorded.read(100);
    ASSERT_TRUE(WriteAvi(in("mpeg4.avi"), AV_CODEC_ID_MPEG4, garbage));
    ASSERT_TRUE(WriteAvi(in("noise.avi"), AV_CODEC_ID_MJPEG, garbage));
    ASSERT_TRUE(WriteAvi(in("empty.avi"), AV_CODEC_ID_MJPEG, {}));
    ASSERT_TRUE(WriteFile(in("notes.avi"), "dive notes\n"));
    ASSERT_TRUE(WriteFile(in("head.avi"), head));

    const struct {
        const char* file;
        const char* message;
    } cases[] = {
        {"mpeg4.avi", "mpeg4.avi cannot be replayed: its video is mpeg4, not Motion JPEG. The "
                      "program replays Motion JPEG AVI files, such as its own recordings."},
        {"noise.avi", "noise.avi cannot be replayed: its pictures cannot be read. The file is "
                      "damaged."},
        {"empty.avi", "empty.avi cannot be replayed: it holds no whole picture. The file is "
                      "damaged."},
        {"notes.avi", "notes.avi cannot be replayed: it is not an AVI file, or it is damaged."},
        {"head.avi", "head.avi cannot be replayed: it is not an AVI file, or it is damaged."},
        {"missing.avi", "missing.avi could not be opened: No such file or directory"},
    };

    ASSERT_TRUE(Open(dive.Path()));
    replay.SetPaused(true);
    replay.Seek(6);
    ASSERT_TRUE(Shows(6));
    for (const auto& c : cases) {
        failures.clear();
        replay.Open(in(c.file));
        ASSERT_TRUE(WaitUntil([&] { return !failures.isEmpty(); })) << c.file;
        EXPECT_EQ(failures, QStringList{QString::fromUtf8(c.message)});
        EXPECT_EQ(opened.size(), 1) << c.file;
        EXPECT_EQ(replay.Path(), dive.Path()) << c.file;
        EXPECT_TRUE(Shows(6)) << c.file;
        EXPECT_EQ(Heading(), 5) << c.file;
    }
}

// The table read back: which reading is current at a frame, at the edges.
TEST(TelemetryTable, TheReadingOfAFrameIsTheLastOneRecordedUpToIt) {
    DiveRecording dive;
    ASSERT_TRUE(dive.Record(30));
    const TelemetryTable table = TelemetryTable::Read(dive.TablePath());
    ASSERT_TRUE(table.HasFrameColumn());
    EXPECT_EQ(table.SkippedLines(), 0);
    const auto heading = [&](std::int64_t frame) -> std::optional<std::int16_t> {
        const TelemetryTable::Row* row = table.At(frame, (frame + 1) * DiveRecording::kFrameMs);
        if (row == nullptr)
            return std::nullopt;
        return row->record.heading;
    };
    for (std::int64_t frame : {0, 4, 5, 6, 9, 10, 19, 20, 29, 1000})
        EXPECT_EQ(heading(frame), DiveRecording::HeadingAt(frame)) << frame;
    const TelemetryTable::Row* row = table.At(10, 0);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->record.depth, 100);
    EXPECT_EQ(row->record.light, 100);
    EXPECT_EQ(row->LocalTime(), dive.ReadingTime(10));

    const auto frameTime = [](std::int64_t frame) { return frame * DiveRecording::kFrameMs; };
    // Before the first reading, the time counts back from it.
    const auto recordedAt = [&](std::int64_t frame) {
        return table.RecordedAt(table.At(frame, frameTime(frame + 1)), frameTime(frame), frameTime);
    };
    EXPECT_EQ(recordedAt(0), dive.ReadingTime(5).addMSecs(-5 * 40));
    EXPECT_EQ(recordedAt(7), dive.ReadingTime(5).addMSecs(2 * 40));
}

// A table written before the frame column existed places its rows by their
// seconds; lines that are no rows, or too long, are skipped.
TEST(TelemetryTable, AnOldTableGoesByTimeAndBadLinesAreSkipped) {
    QByteArray text =
        "seconds,local_time,light,heading_deg,depth_m,jet_a,jet_b,jet_left,jet_right\r\n"
        "0.100,2026-05-17 14:03:59.100,10,90,1.5,0,0,0,0\r\n"
        "garbage\n"
        "0.200,2026-05-17 14:03:59.200,10,91,1.5,0,0,0\n"     // a column short
        "0.300,2026-05-17 14:03:59.300,300,92,1.5,0,0,0,0\n"  // light out of range
        "0.400,2026-13-17 14:03:59.400,10,93,1.5,0,0,0,0\n" + // no such month
        QByteArray(int(TelemetryTable::kLongestLine) + 10, '7') +
        "\n"
        "0.500,2026-05-17 14:03:59.500,10,-95,-0.3,1,-2,3,-4\n"
        "0.510,2026-05-17 14:03:59.510,10,96,2.0,0,0,0,0"; // cut off: no line end
    QBuffer buffer(&text);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    const TelemetryTable table = TelemetryTable::Read(buffer);
    EXPECT_FALSE(table.HasFrameColumn());
    EXPECT_EQ(table.SkippedLines(), 5);
    ASSERT_EQ(table.Rows().size(), 3u);
    const auto heading = [&](std::int64_t frameEndMs) -> std::optional<std::int16_t> {
        const TelemetryTable::Row* row = table.At(0, frameEndMs);
        if (row == nullptr)
            return std::nullopt;
        return row->record.heading;
    };
    EXPECT_EQ(heading(80), std::nullopt);
    EXPECT_EQ(heading(120), 90);
    EXPECT_EQ(heading(500), 90);
    EXPECT_EQ(heading(501), -95);
    EXPECT_EQ(heading(100'000), 96);
    const SensorRecord expected{.light = 10,
                                .jetA = 1,
                                .jetB = -2,
                                .jetLeft = 3,
                                .jetRight = -4,
                                .depth = -3,
                                .heading = -95};
    EXPECT_EQ(table.At(0, 505)->record, expected);

    // A file that is no table of ours reads as none.
    QByteArray foreign = "depth,time\n12,3\n";
    QBuffer other(&foreign);
    ASSERT_TRUE(other.open(QIODevice::ReadOnly));
    EXPECT_TRUE(TelemetryTable::Read(other).IsEmpty());
}

// A table opened and saved again by other programs, or copied between
// systems, may end its lines with a carriage return alone, or with both in
// either order, or with a mix, and a spreadsheet may put every field in
// quotes: every row is read, whichever it is.
TEST(TelemetryTable, ATableSavedAgainByAnotherProgramReadsTheSame) {
    const QByteArrayList lines = {
        "seconds,local_time,light,heading_deg,depth_m,jet_a,jet_b,jet_left,jet_right,frame",
        "0.000,2026-05-17 14:03:58.250,0,350,0.0,0,0,0,0,",
        "0.040,2026-05-17 14:03:58.290,90,351,1.5,0,0,0,0,0",
        "0.080,2026-05-17 14:03:58.330,180,352,3.0,0,0,0,0,1",
    };
    const struct {
        const char* name;
        QByteArray text;
    } cases[] = {
        {"LF", lines.join('\n') + '\n'},
        {"CR LF", lines.join("\r\n") + "\r\n"},
        {"CR", lines.join('\r') + '\r'},
        {"LF CR", lines.join("\n\r") + "\n\r"},
        {"CR CR LF", lines.join("\r\r\n") + "\r\r\n"},
        {"mixed, the last line without one",
         lines[0] + "\r\n" + lines[1] + '\n' + lines[2] + '\r' + lines[3]},
        {"every field quoted",
         [&] {
             QByteArray text;
             for (const QByteArray& line : lines)
                 text += '"' + QByteArray(line).replace(",", "\",\"") + "\"\r\n";
             return text;
         }()},
    };
    for (const auto& c : cases) {
        QByteArray text = c.text;
        QBuffer buffer(&text);
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
        const TelemetryTable table = TelemetryTable::Read(buffer, {2, 80});
        EXPECT_TRUE(table.HasFrameColumn()) << c.name;
        EXPECT_EQ(table.SkippedLines(), 0) << c.name;
        ASSERT_EQ(table.Rows().size(), 3u) << c.name;
        EXPECT_EQ(table.At(1, 0)->record.heading, 352) << c.name;
    }
}

// A table's memory follows the video beside it, not the file: rows past the
// video's end are never current, and the rows of one frame, in any order,
// keep only the last. A table saved by a spreadsheet, with a byte-order mark
// before its header, is read.
TEST(TelemetryTable, ATableTakesNoMoreThanItsVideoNeedsAndMayBeginWithAByteOrderMark) {
    const QByteArray header =
        "seconds,local_time,light,heading_deg,depth_m,jet_a,jet_b,jet_left,jet_right,frame\n";
    const auto row = [](std::int64_t frame, int heading) {
        return QByteArray("1.000,2026-05-17 14:03:59.100,10,") + QByteArray::number(heading) +
               ",1.5,0,0,0,0," + QByteArray::number(frame) + '\n';
    };
    const auto read = [](QByteArray text, const VideoExtent& video) {
        QBuffer buffer(&text);
        EXPECT_TRUE(buffer.open(QIODevice::ReadOnly));
        return TelemetryTable::Read(buffer, video);
    };

    const TelemetryTable marked = read("\xEF\xBB\xBF" + header + row(3, 33), {});
    ASSERT_EQ(marked.Rows().size(), 1u);
    EXPECT_EQ(marked.At(5, 0)->record.heading, 33);

    // 10 s of video at 25 f/s beside 200,000 rows, one a frame, then rows of
    // two frames taking turns.
    constexpr std::int64_t kVideoFrames = 250;
    QByteArray text = header;
    for (std::int64_t frame = 0; frame < 200'000; ++frame)
        text += row(frame, int(frame % 360));
    for (int turn = 0; turn < 20'000; ++turn)
        text += row(turn % 2 == 0 ? 7 : 100, turn % 360);
    const TelemetryTable table = read(text, {kVideoFrames, 10'000});
    EXPECT_EQ(table.Rows().size(), std::size_t(kVideoFrames));
    EXPECT_EQ(table.At(kVideoFrames - 1, 0)->record.heading, kVideoFrames - 1);
    EXPECT_EQ(table.At(7, 0)->record.heading, 19'998 % 360) << "the last row of frame 7";
    EXPECT_EQ(table.At(100, 0)->record.heading, 19'999 % 360) << "the last row of frame 100";
    EXPECT_EQ(table.At(99, 0)->record.heading, 99);
}

// A pipe or a device beside the recording, in place of its table or its
// subtitles, is not read: the opening ends, and so can the program.
TEST_F(ReplaySessionTest, APipeOrADeviceBesideTheRecordingIsNotRead) {
    ASSERT_TRUE(dive.Record(10, false));
    const QByteArray table = QFile::encodeName(dive.TablePath());
    const QByteArray subtitles = QFile::encodeName(TelemetryTrack::SubtitlePath(dive.Path()));
    ASSERT_EQ(::mkfifo(subtitles.constData(), 0600), 0);
    for (const bool pipe : {true, false}) {
        QFile::remove(dive.TablePath());
        if (pipe)
            ASSERT_EQ(::mkfifo(table.constData(), 0600), 0);
        else
            ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), dive.TablePath()));
        const bool opened = Open(dive.Path());
        EXPECT_TRUE(opened) << (pipe ? "pipe" : "/dev/zero");
        EXPECT_TRUE(opened && WaitUntil([&] { return replay.Table() != nullptr; }));
        EXPECT_TRUE(replay.Table() != nullptr && replay.Table()->IsEmpty());
        // A test that failed frees the opening that waits for a writer.
        for (const QByteArray& fifo : {table, subtitles}) {
            const int writer = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close(writer);
        }
        replay.Close();
    }
}

TEST(ReplayClockText, MinutesAndSecondsOrHoursWhenTheRecordingIsLong) {
    EXPECT_EQ(ReplayClockText(0, 59'000), QStringLiteral("00:00"));
    EXPECT_EQ(ReplayClockText(83'999, 600'000), QStringLiteral("01:23"));
    EXPECT_EQ(ReplayClockText(3'599'999, 3'599'999), QStringLiteral("59:59"));
    EXPECT_EQ(ReplayClockText(83'000, 3'600'000), QStringLiteral("0:01:23"));
    EXPECT_EQ(ReplayClockText(36'000'000, 36'000'000), QStringLiteral("10:00:00"));
}

} // namespace
} // namespace zelk
