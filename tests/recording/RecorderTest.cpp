#include "recording/Recorder.h"

#include "recording/RecordingCompanion.h"
#include "recording/RecordingJournal.h"
#include "recording/RecordingRecovery.h"
#include "recording/TelemetryTrack.h"
#include "support/ForkedChild.h"
#include "support/QtPrint.h"

#include "AviProbe.h"
#include "SmallDisk.h"
#include "picture/MjpegEncoder.h"
#include "recording/RecordingTestSupport.h"
#include "recording/Snapshot.h"
#include "support/WaitUntil.h"
#include "video/AutoResetEvent.h"
#include "video/VideoSourcePin.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTime>

#include <csignal>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <random>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>

namespace zelk {
namespace {

using test::ProbeAvi;
using test::WaitUntil;

// Keeps what the recording thread reports.
class EventLog : public RecordingObserver {
public:
    void Started(const std::string& path) override {
        std::lock_guard lock(mutex_);
        started_ = path;
        end_.reset(); // a new recording
    }
    void Flushed(std::chrono::milliseconds /*videoTime*/) override {
        std::lock_guard lock(mutex_);
        ++flushes_;
    }
    void Finished(const std::string& path, RecordingEnd reason) override {
        std::lock_guard lock(mutex_);
        finishedPath_ = path;
        end_ = reason;
    }
    std::optional<std::string> StartedPath() const {
        std::lock_guard lock(mutex_);
        return started_;
    }
    std::optional<RecordingEnd> End() const {
        std::lock_guard lock(mutex_);
        return end_;
    }
    int Flushes() const {
        std::lock_guard lock(mutex_);
        return flushes_;
    }
    std::optional<std::string> FinishedPath() const {
        std::lock_guard lock(mutex_);
        return finishedPath_;
    }
    bool WaitForEnd() const {
        return WaitUntil([this] { return End().has_value(); });
    }

private:
    mutable std::mutex mutex_;
    std::optional<std::string> started_;
    std::optional<std::string> finishedPath_;
    std::optional<RecordingEnd> end_;
    int flushes_ = 0;
};

// Plays the video: raw pictures of random bytes (which compress badly, so
// files grow fast) go through a real source pin, this thread acting as the
// streaming thread.
class RecorderTest : public testing::Test {
protected:
    void SetUp() override { recorder.AddObserver(log); }

    void Begin(int width, int height, StreamKind kind = StreamKind::RawYuv422) {
        queue.Start({static_cast<std::int32_t>(kind), width, height}, ++generation);
        source = std::make_shared<VideoSourceFilter>(queue, FilterSettings{});
    }
    // The link opened again: a new start with a source of its own, which the
    // running recording is handed.
    void Reconnect(int width, int height, StreamKind kind) {
        Begin(width, height, kind);
        current->Set(std::shared_ptr<VideoSourcePin>(source, &source->Pin()));
    }
    // Processes one picture lasting the given milliseconds.
    void Show(std::int32_t milliseconds = 40) {
        const VideoFormat format = source->GetMediaType();
        std::vector<std::uint8_t> raw(std::size_t{2} * format.width * format.height);
        for (std::uint8_t& byte : raw)
            byte = static_cast<std::uint8_t>(random());
        Send(raw, milliseconds);
    }
    // Hands the pin one packet of the given payload, as the receiver would.
    void Send(const std::vector<std::uint8_t>& payload, std::int32_t milliseconds = 40) {
        const FramePacketPtr packet =
            FramePacket::Create(static_cast<std::int32_t>(payload.size()), milliseconds * 10'000);
        std::copy(payload.begin(), payload.end(), packet->Data());
        queue.Append(packet);
        VideoSample sample;
        ASSERT_EQ(source->Pin().FillBuffer(sample), FillResult::Filled);
    }
    // Shows a picture and waits until the recording wrote it, or ended.
    bool Record() {
        const std::int64_t before = recorder.FramesWritten();
        Show();
        return WaitUntil([&] { return recorder.FramesWritten() > before || log.End(); });
    }
    // The source's pin, as the recording reads it.
    std::shared_ptr<const CurrentPin> CurrentSource() {
        current =
            std::make_shared<CurrentPin>(std::shared_ptr<VideoSourcePin>(source, &source->Pin()));
        return current;
    }
    void StartRecording(const std::string& path, std::uint64_t reserve = 0) {
        RecordingSource input{CurrentSource(), [this] { return wanted.load(); },
                              [this] { return caption.load(); },
                              [this] {
                                  ++readingsTaken;
                                  return SensorRecord{0, 125, 0, 0, 0, 0, 271};
                              }};
        recorder.Start(std::move(input),
                       RecordingOptions{path, reserve, kFlushInterval, recordedPictures, clock});
    }
    void StartAndWait(const std::string& path) {
        StartRecording(path);
        ASSERT_TRUE(WaitUntil([&] { return log.StartedPath() == path; }));
    }
    std::string PathOf(const char* name) const { return dir.filePath(name).toStdString(); }

    static constexpr std::chrono::milliseconds kFlushInterval{100};
    QTemporaryDir dir;
    FrameQueue queue;
    std::uint64_t generation = 0;
    std::shared_ptr<VideoSourceFilter> source;
    std::shared_ptr<CurrentPin> current; // the latest recording's
    std::mt19937 random{12};
    std::atomic<bool> wanted{true};
    std::atomic<bool> caption{false};
    RecordedPictures recordedPictures = RecordedPictures::Processed;
    RecordingClock clock = RecordingOptions{}.clock;
    std::atomic<int> readingsTaken{0};
    EventLog log;
    // The journal and the track, as the client keeps them with each recording.
    QTemporaryDir settings;
    RecordingJournal journal{settings.path()};
    RecordingCompanion companion{journal};
    Recorder recorder;
};

TEST(RecordingFrameRate, WholeFramesPerSecondOfTheAverageDuration) {
    const std::pair<std::int32_t, int> cases[] = {{40, 25}, {33, 30}, {66, 15}, {1, 1000},
                                                  {0, 25},  {-5, 25}, {1500, 1}};
    for (const auto& [milliseconds, rate] : cases)
        EXPECT_EQ(RecordingFrameRate(milliseconds), rate) << milliseconds << " ms";
}

struct RateCase {
    std::int32_t milliseconds; // of the pictures before the start; 0: none came yet
    int framesPerSecond;
};

class RecorderRateTest : public RecorderTest, public testing::WithParamInterface<RateCase> {};

TEST_P(RecorderRateTest, WritesEveryPictureAsAKeyFrameAtTheStreamsRate) {
    Begin(64, 48);
    if (GetParam().milliseconds > 0)
        for (int i = 0; i < 3; ++i)
            Show(GetParam().milliseconds);
    const std::string path = PathOf("rate.avi");
    StartAndWait(path);
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(Record());
    recorder.Finish();

    EXPECT_EQ(log.End(), RecordingEnd::Stopped);
    const test::AviFacts facts = ProbeAvi(path);
    ASSERT_TRUE(facts.opened);
    EXPECT_EQ(facts.codec, AV_CODEC_ID_MJPEG);
    EXPECT_EQ(facts.width, 64);
    EXPECT_EQ(facts.height, 48);
    EXPECT_EQ(facts.pixelFormat, AV_PIX_FMT_YUVJ422P);
    EXPECT_EQ(av_cmp_q(facts.frameRate, AVRational{GetParam().framesPerSecond, 1}), 0)
        << facts.frameRate.num << "/" << facts.frameRate.den;
    EXPECT_EQ(facts.declaredFrames, 5) << "the trailer wrote the count";
    EXPECT_EQ(facts.packets, 5);
    EXPECT_EQ(facts.keyPackets, 5);
}

INSTANTIATE_TEST_SUITE_P(Durations, RecorderRateTest,
                         testing::Values(RateCase{40, 25}, RateCase{33, 30}, RateCase{0, 25}));

// JPEGs of random pictures, as a Motion JPEG camera would send them.
std::vector<std::vector<std::uint8_t>> CameraJpegs(int width, int height, int count) {
    std::mt19937 random(7);
    MjpegEncoder encoder;
    EXPECT_TRUE(encoder.Open(width, height));
    std::vector<std::uint8_t> y(std::size_t(width) * height), cb(y.size() / 2), cr(y.size() / 2);
    std::vector<std::vector<std::uint8_t>> jpegs;
    for (int i = 0; i < count; ++i) {
        for (auto* plane : {&y, &cb, &cr})
            for (std::uint8_t& byte : *plane)
                byte = static_cast<std::uint8_t>(random());
        const EncodedPicture picture = encoder.Encode(y.data(), cb.data(), cr.data());
        jpegs.emplace_back(picture->data, picture->data + picture->size);
    }
    return jpegs;
}

// Recorded as received, the file holds the camera's own JPEGs byte for
// byte, at the stream's rate, without the caption that is on; a packet the
// decoder could not read repeats the picture before it, so that the file
// keeps the stream's time.
TEST_F(RecorderTest, AsReceivedWritesTheCamerasJpegsByteForByte) {
    const std::vector<std::vector<std::uint8_t>> jpegs = CameraJpegs(64, 48, 5);
    Begin(64, 48, StreamKind::Mjpeg);
    for (int i = 0; i < 3; ++i)
        Send(jpegs[0], 100);
    recordedPictures = RecordedPictures::AsReceived;
    caption = true;
    const std::string path = PathOf("received.avi");
    StartAndWait(path);
    const auto sendAndWait = [&](const std::vector<std::uint8_t>& payload) {
        const std::int64_t before = recorder.FramesWritten();
        Send(payload, 100);
        return WaitUntil([&] { return recorder.FramesWritten() > before || log.End(); });
    };
    for (std::size_t i = 0; i < jpegs.size(); ++i) {
        if (i == 2) {
            ASSERT_TRUE(sendAndWait({jpegs[i].begin(), jpegs[i].begin() + 40}));
        }
        ASSERT_TRUE(sendAndWait(jpegs[i]));
    }
    recorder.Finish();

    EXPECT_EQ(log.End(), RecordingEnd::Stopped);
    EXPECT_EQ(readingsTaken, 0) << "no caption was composed";
    const test::AviFacts facts = ProbeAvi(path);
    ASSERT_TRUE(facts.opened);
    EXPECT_EQ(facts.codec, AV_CODEC_ID_MJPEG);
    EXPECT_EQ(facts.width, 64);
    EXPECT_EQ(facts.height, 48);
    EXPECT_EQ(av_cmp_q(facts.frameRate, AVRational{10, 1}), 0)
        << facts.frameRate.num << "/" << facts.frameRate.den;
    EXPECT_EQ(facts.declaredFrames, 6);
    EXPECT_EQ(facts.keyPackets, 6);
    std::vector<std::vector<std::uint8_t>> frames = jpegs;
    frames.insert(frames.begin() + 2, jpegs[1]);
    EXPECT_EQ(test::ReadAviFrames(path), frames);
}

// A recording's time is the stream's: a packet that gives no picture is
// the picture before it again, so that half the pictures refused still make
// a file that plays as long as it was recorded.
TEST_F(RecorderTest, RefusedPicturesRepeatThePictureBeforeSoThatTheFilesTimeIsTheStreams) {
    const std::vector<std::vector<std::uint8_t>> jpegs = CameraJpegs(64, 48, 5);
    Begin(64, 48, StreamKind::Mjpeg);
    for (int i = 0; i < 3; ++i)
        Send(jpegs[0], 40);
    const std::string path = PathOf("half.avi");
    StartAndWait(path);
    const std::vector<std::uint8_t> garbage(jpegs[0].size(), 0x5A);
    for (const std::vector<std::uint8_t>& jpeg : jpegs) {
        for (const std::vector<std::uint8_t>* payload : {&jpeg, &garbage}) {
            const std::int64_t before = recorder.FramesWritten();
            Send(*payload, 40);
            ASSERT_TRUE(WaitUntil([&] { return recorder.FramesWritten() > before || log.End(); }));
        }
    }
    recorder.Finish();

    EXPECT_EQ(log.End(), RecordingEnd::Stopped);
    const test::AviFacts facts = ProbeAvi(path);
    ASSERT_TRUE(facts.opened);
    EXPECT_EQ(av_cmp_q(facts.frameRate, AVRational{25, 1}), 0);
    EXPECT_EQ(facts.packets, 10) << "ten packets of 40 ms: 0.4 s of video";
}

// The camera's pictures of 40 ms at the times of a clock the test moves, with gaps in
// between: the test decides when each picture and each gap comes, so the
// frames that stand for a gap are known exactly.
class RecorderGapTest : public RecorderTest {
protected:
    static constexpr int kFrameMs = 40;

    void SetUp() override {
        RecorderTest::SetUp();
        recorder.AddObserver(companion);
        clock = [this] {
            return std::chrono::steady_clock::time_point(std::chrono::milliseconds(now.load()));
        };
    }
    // count pictures of the camera's, each at the clock's time, which goes on
    // a frame after each.
    void Live(int count) {
        for (int i = 0; i < count; ++i) {
            Send(pictures[static_cast<std::size_t>(i) % pictures.size()]);
            // Frame n stands for the clock's n × 40 ms.
            const std::int64_t frame = now.load() / kFrameMs;
            ASSERT_TRUE(WaitUntil([&] { return recorder.FramesWritten() > frame || log.End(); }));
            now += kFrameMs;
        }
    }
    // No picture for milliseconds: the recording fills the gap as the clock goes.
    void Gap(std::int64_t milliseconds) {
        now += milliseconds - kFrameMs;
        const std::int64_t due = now.load() / kFrameMs;
        ASSERT_TRUE(WaitUntil([&] { return recorder.FramesWritten() >= due || log.End(); }));
        EXPECT_EQ(recorder.FramesWritten(), due);
        now += kFrameMs;
    }
    // Whether a frame shows "NO VIDEO" in the caption's strip: white letters
    // on black, where a live picture of random bytes is grey on the whole.
    static bool MarkedNoVideo(const test::DecodedLuma& frame) {
        int dark = 0;
        int white = 0;
        for (int line = frame.height - kCaptionLines; line < frame.height; ++line) {
            for (int x = 0; x < frame.width; ++x) {
                dark += frame.At(x, line) < 40 ? 1 : 0;
                white += frame.At(x, line) > 215 ? 1 : 0;
            }
        }
        return dark > frame.width * kCaptionLines * 7 / 10 && white > 0;
    }
    static std::vector<std::string> SubtitleLines(const std::string& path) {
        QFile file(TelemetryTrack::SubtitlePath(QString::fromStdString(path)));
        std::vector<std::string> lines;
        if (file.open(QIODevice::ReadOnly))
            for (const QByteArray& line : file.readAll().split('\n'))
                lines.push_back(line.toStdString());
        return lines;
    }

    const std::vector<std::vector<std::uint8_t>> pictures = CameraJpegs(96, 64, 3);
    std::atomic<std::int64_t> now{0}; // the clock's milliseconds
};

class RecorderGapsTest : public RecorderGapTest,
                         public testing::WithParamInterface<RecordedPictures> {};

// Two gaps of 5 s and 3 s: one file as long as the clock ran, the gaps' frames
// the last picture again with "NO VIDEO" burned in, the live pictures after
// each, and a cue over each gap with its local times; whether the pictures
// are encoded anew or written as received.
TEST_P(RecorderGapsTest, TheFileKeepsTheClocksTimeThroughGapsWithTheirFramesMarked) {
    recordedPictures = GetParam();
    Begin(96, 64, StreamKind::Mjpeg);
    const std::string path = PathOf("gaps.avi");
    StartAndWait(path);
    ASSERT_NO_FATAL_FAILURE(Live(10));
    ASSERT_NO_FATAL_FAILURE(Gap(5000));
    ASSERT_NO_FATAL_FAILURE(Live(10));
    ASSERT_NO_FATAL_FAILURE(Gap(3000));
    ASSERT_NO_FATAL_FAILURE(Live(10));
    const std::int64_t clockMs = now.load();
    recorder.Finish();
    EXPECT_EQ(log.End(), RecordingEnd::Stopped);

    const test::AviFacts facts = ProbeAvi(path);
    ASSERT_TRUE(facts.opened);
    EXPECT_EQ(av_cmp_q(facts.frameRate, AVRational{25, 1}), 0);
    EXPECT_EQ(facts.packets, clockMs / kFrameMs);
    EXPECT_NEAR(static_cast<double>(facts.durationMicroseconds), clockMs * 1000.0,
                kFrameMs * 1000.0)
        << "as long as the clock ran, within a frame";

    const std::vector<test::DecodedLuma> frames = test::DecodeAviFrames(path);
    ASSERT_EQ(static_cast<std::int64_t>(frames.size()), facts.packets);
    // Frames 10 to 134 stand for the first gap, 145 to 219 for the second.
    for (std::size_t n = 0; n < frames.size(); ++n) {
        ASSERT_EQ(frames[n].width, 96) << n;
        const bool inGap = (n >= 10 && n < 135) || (n >= 145 && n < 220);
        EXPECT_EQ(MarkedNoVideo(frames[n]), inGap) << "frame " << n;
    }
    // Above the strip a gap's frame is the last picture before it (encoded
    // once more when the camera's own JPEGs are kept).
    for (const std::size_t last : {std::size_t{9}, std::size_t{144}}) {
        int difference = 0;
        for (int line = 0; line < 32; ++line)
            for (int x = 0; x < 96; ++x)
                difference += std::abs(frames[last + 1].At(x, line) - frames[last].At(x, line));
        EXPECT_LT(difference, 32 * 96 * 3) << "frame " << last + 1;
    }

    std::vector<std::string> lost;
    const std::vector<std::string> lines = SubtitleLines(path);
    for (std::size_t n = 1; n < lines.size(); ++n)
        if (lines[n].starts_with("Video lost "))
            lost.push_back(lines[n - 1] + " | " + lines[n]);
    ASSERT_EQ(lost.size(), 2u);
    const QRegularExpression cue(QStringLiteral(
        "^(\\S+ --> \\S+) \\| Video lost (\\d\\d:\\d\\d:\\d\\d)\u2013(\\d\\d:\\d\\d:\\d\\d)$"));
    const struct {
        const char* times;
        int seconds;
    } expected[] = {{"00:00:00,400 --> 00:00:05,400", 5}, {"00:00:05,800 --> 00:00:08,800", 3}};
    for (std::size_t n = 0; n < lost.size(); ++n) {
        const QRegularExpressionMatch match = cue.match(QString::fromStdString(lost[n]));
        ASSERT_TRUE(match.hasMatch()) << lost[n];
        EXPECT_EQ(match.captured(1).toStdString(), expected[n].times);
        const QTime from = QTime::fromString(match.captured(2), QStringLiteral("HH:mm:ss"));
        const QTime to = QTime::fromString(match.captured(3), QStringLiteral("HH:mm:ss"));
        EXPECT_EQ((from.secsTo(to) + 86400) % 86400, expected[n].seconds) << lost[n];
    }
}

INSTANTIATE_TEST_SUITE_P(Pictures, RecorderGapsTest,
                         testing::Values(RecordedPictures::Processed,
                                         RecordedPictures::AsReceived));

// A picture of another size after a gap goes on in the next file, whether
// the same source or a new one (the link was opened again) brings it; the
// gap stays in the first, which ends where the clock was.
TEST_F(RecorderGapTest, APictureOfAnotherSizeAfterAGapGoesOnInTheNextFile) {
    for (const bool reconnected : {false, true}) {
        SCOPED_TRACE(reconnected ? "a new source" : "the same source");
        now = 0;
        Begin(96, 64, StreamKind::Mjpeg);
        const std::string name = reconnected ? "reconnected" : "resized";
        const std::string path = PathOf((name + ".avi").c_str());
        StartAndWait(path);
        ASSERT_NO_FATAL_FAILURE(Live(5));
        ASSERT_NO_FATAL_FAILURE(Gap(2000));
        if (reconnected)
            Reconnect(64, 48, StreamKind::Mjpeg);
        const std::string next = PathOf((name + " (2).avi").c_str());
        Send(CameraJpegs(64, 48, 1)[0]);
        ASSERT_TRUE(WaitUntil([&] { return recorder.FramesWritten() > 5 + 50; }));
        EXPECT_EQ(log.StartedPath(), next);
        recorder.Finish();
        EXPECT_EQ(log.End(), RecordingEnd::Stopped);

        const test::AviFacts first = ProbeAvi(path);
        const test::AviFacts second = ProbeAvi(next);
        EXPECT_EQ(first.width, 96);
        EXPECT_EQ(first.packets, 5 + 50) << "up to the clock when the picture came";
        EXPECT_EQ(second.width, 64);
        EXPECT_EQ(second.height, 48);
        EXPECT_EQ(second.packets, 1);
        const std::vector<test::DecodedLuma> frames = test::DecodeAviFrames(next);
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_FALSE(MarkedNoVideo(frames[0]));
        const std::vector<std::string> firstCues = SubtitleLines(path);
        EXPECT_NE(std::find(firstCues.begin(), firstCues.end(), "00:00:00,200 --> 00:00:02,200"),
                  firstCues.end());
    }
}

// A recording that got no picture leaves no file that no player can open,
// and says so.
TEST_F(RecorderTest, NoPictureRecordedLeavesNoFileAndSaysSo) {
    Begin(64, 48, StreamKind::Mjpeg);
    const std::string path = PathOf("nothing.avi");
    StartAndWait(path);
    for (int i = 0; i < 3; ++i)
        Send(std::vector<std::uint8_t>(500, 0x5A)); // none decodes
    recorder.Finish();
    EXPECT_EQ(log.End(), RecordingEnd::NothingRecorded);
    EXPECT_EQ(recorder.FramesWritten(), 0);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path)));
}

// Pictures of another size than the stream's header from the first, then a
// change of size: the file takes the first picture's size, and the new size
// goes on in a next file of its own.
TEST_F(RecorderTest, TheFileTakesThePicturesSizeAndASizeChangeGoesOnInANextFile) {
    const std::vector<std::vector<std::uint8_t>> large = CameraJpegs(96, 64, 3);
    const std::vector<std::vector<std::uint8_t>> small = CameraJpegs(64, 48, 2);
    Begin(64, 48, StreamKind::Mjpeg);
    const std::string path = PathOf("sizes.avi");
    StartAndWait(path);
    for (const auto* pictures : {&large, &small}) {
        for (const std::vector<std::uint8_t>& jpeg : *pictures) {
            const std::int64_t before = recorder.FramesWritten();
            Send(jpeg, 40);
            ASSERT_TRUE(WaitUntil([&] { return recorder.FramesWritten() > before || log.End(); }));
        }
    }
    recorder.Finish();
    EXPECT_EQ(log.End(), RecordingEnd::Stopped);
    const std::string next = PathOf("sizes (2).avi");
    EXPECT_EQ(log.FinishedPath(), next);

    const struct {
        std::string path;
        int width;
        int height;
        std::int64_t frames;
    } files[] = {{path, 96, 64, 3}, {next, 64, 48, 2}};
    for (const auto& file : files) {
        SCOPED_TRACE(file.path);
        const test::AviFacts facts = ProbeAvi(file.path);
        ASSERT_TRUE(facts.opened);
        EXPECT_EQ(facts.width, file.width);
        EXPECT_EQ(facts.height, file.height);
        EXPECT_EQ(facts.packets, file.frames);
    }
}

// A raw camera has no JPEG to keep: its pictures are encoded as ever.
TEST_F(RecorderTest, AsReceivedEncodesARawCamerasPictures) {
    Begin(64, 48);
    Show();
    recordedPictures = RecordedPictures::AsReceived;
    const std::string path = PathOf("raw.avi");
    StartAndWait(path);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(Record());
    recorder.Finish();

    EXPECT_EQ(log.End(), RecordingEnd::Stopped);
    const test::AviFacts facts = ProbeAvi(path);
    ASSERT_TRUE(facts.opened);
    EXPECT_EQ(facts.codec, AV_CODEC_ID_MJPEG);
    EXPECT_EQ(facts.pixelFormat, AV_PIX_FMT_YUVJ422P) << "the frames decode";
    EXPECT_EQ(facts.packets, 3);
}

struct SizeCase {
    int width;
    int height;
    bool jpegHoldsIt = true; // libavcodec writes JPEGs of at most 65500 lines
};

class PictureSizeTest : public RecorderTest, public testing::WithParamInterface<SizeCase> {};

// Every picture the video shows, odd widths and heights included, is
// snapshotted and recorded at exactly its size; an odd width once aborted
// the program on the first Shot or the first recorded picture. A picture
// taller than JPEG allows fails cleanly instead.
TEST_P(PictureSizeTest, SnapshotAndRecordingKeepThePictureSize) {
    const auto [width, height, jpegHoldsIt] = GetParam();
    Begin(width, height);
    Show();
    const QString shot = dir.filePath(QStringLiteral("shot.jpg"));
    QString failure = QStringLiteral("not written");
    Snapshot snapshot([&](const QString&, bool, const QString& text) { failure = text; });
    AutoResetEvent noStop;
    snapshot.Take(source->Pin(), noStop, false, shot, [] { return std::optional<SensorRecord>(); });
    snapshot.WaitUntilWritten();
    const test::OpenedPicture picture = test::OpenPictureFile(shot);

    const std::string path = PathOf("sizes.avi");
    StartRecording(path);
    if (!jpegHoldsIt) {
        EXPECT_EQ(failure, QStringLiteral("The picture could not be encoded as JPEG."));
        EXPECT_FALSE(QFile::exists(shot));
        ASSERT_TRUE(log.WaitForEnd());
        EXPECT_EQ(log.End(), RecordingEnd::EncoderFailed);
        EXPECT_FALSE(QFile::exists(QString::fromStdString(path)));
        return;
    }
    EXPECT_EQ(failure, QString());
    ASSERT_TRUE(picture.opened);
    EXPECT_EQ(picture.width, width);
    EXPECT_EQ(picture.height, height);
    EXPECT_EQ(picture.format, AV_PIX_FMT_YUVJ422P);

    ASSERT_TRUE(WaitUntil([&] { return log.StartedPath() == path; }));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(Record());
    recorder.Finish();
    EXPECT_EQ(log.End(), RecordingEnd::Stopped);
    const test::AviFacts facts = ProbeAvi(path);
    ASSERT_TRUE(facts.opened);
    EXPECT_EQ(facts.width, width);
    EXPECT_EQ(facts.height, height);
    EXPECT_EQ(facts.declaredFrames, 3);
    EXPECT_EQ(facts.packets, 3);
}

// The narrowest picture shown, odd sizes, the widest odd width, and more
// lines than a JPEG holds.
INSTANTIATE_TEST_SUITE_P(Sizes, PictureSizeTest,
                         testing::Values(SizeCase{2, 1}, SizeCase{3, 3}, SizeCase{161, 121},
                                         SizeCase{161, 120}, SizeCase{160, 121}, SizeCase{4095, 64},
                                         SizeCase{2, 65501, false}));

// The subtitles once took their cue times from the clock while the file
// counts frames: pictures of 40 ms make a file of 25 frames a second, and
// here they come much faster than that. Each cue starts and ends at the
// time a player shows a frame, and the last one ends with the video.
TEST_F(RecorderTest, SubtitleCuesAreTimedByTheFramesWritten) {
    const QTemporaryDir settings;
    RecordingJournal journal(settings.path());
    RecordingCompanion companion(journal);
    recorder.AddObserver(companion);
    Begin(32, 24);
    for (int i = 0; i < 3; ++i)
        Show(40);
    const std::string path = PathOf("cues.avi");
    StartAndWait(path);
    constexpr int kFrames = 30;
    for (int i = 0; i < kFrames; ++i) {
        ASSERT_TRUE(Record());
        if (i == kFrames / 2) { // a cue ends in the middle
            const int flushes = log.Flushes();
            ASSERT_TRUE(WaitUntil([&] { return log.Flushes() > flushes; }));
        }
    }
    recorder.Finish();

    QFile subtitles(TelemetryTrack::SubtitlePath(QString::fromStdString(path)));
    ASSERT_TRUE(subtitles.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(subtitles.readAll());
    const QRegularExpression cueTimes(
        QStringLiteral(R"((\d\d):(\d\d):(\d\d),(\d{3}) --> (\d\d):(\d\d):(\d\d),(\d{3}))"));
    const auto milliseconds = [](const QRegularExpressionMatch& match, int first) {
        return ((match.captured(first).toInt() * 60 + match.captured(first + 1).toInt()) * 60 +
                match.captured(first + 2).toInt()) *
                   1000 +
               match.captured(first + 3).toInt();
    };
    int cues = 0;
    int end = 0;
    for (const QRegularExpressionMatch& cue : cueTimes.globalMatch(text)) {
        EXPECT_EQ(milliseconds(cue, 1), end) << "each cue starts where the last ended";
        end = milliseconds(cue, 5);
        EXPECT_EQ(end % 40, 0) << "at a frame's time";
        ++cues;
    }
    EXPECT_GE(cues, 2);
    EXPECT_EQ(end, kFrames * 40);
}

// "Record" pressed again, or the video stopped: the file is finished without
// waiting for another picture.
TEST_F(RecorderTest, EndsWithoutAnotherPictureWhenStopped) {
    for (const bool byVideo : {false, true}) {
        SCOPED_TRACE(byVideo ? "the video stopped" : "Record pressed");
        Begin(32, 24);
        EventLog ended;
        Recorder own;
        own.AddObserver(ended);
        wanted = true;
        const std::string path = PathOf(byVideo ? "video.avi" : "record.avi");
        own.Start({CurrentSource(), [this] { return wanted.load(); }, [] { return false; },
                   [] { return SensorRecord{}; }},
                  {path, 0, kFlushInterval});
        ASSERT_TRUE(WaitUntil([&] { return ended.StartedPath().has_value(); }));
        for (int i = 1; i <= 3; ++i) {
            Show();
            ASSERT_TRUE(WaitUntil([&] { return own.FramesWritten() == i; }));
        }
        if (byVideo)
            wanted = false;
        else
            own.Stop();
        ASSERT_TRUE(ended.WaitForEnd());
        EXPECT_EQ(ended.End(), RecordingEnd::Stopped);
        EXPECT_EQ(ProbeAvi(path).declaredFrames, 3);
    }
}

// A picture that comes the moment the start is told (here: while it is told)
// is the recording's first; it was once forgotten with the ones before.
TEST_F(RecorderTest, APictureRightAfterTheStartIsRecorded) {
    struct ShowOnStart : RecordingObserver {
        void Started(const std::string& /*path*/) override { show(); }
        void Finished(const std::string& /*path*/, RecordingEnd /*reason*/) override {}
        std::function<void()> show;
    } showOnStart;
    showOnStart.show = [this] { Show(); };
    recorder.AddObserver(showOnStart);
    Begin(32, 24);
    StartRecording(PathOf("first.avi"));
    EXPECT_TRUE(WaitUntil([&] { return recorder.FramesWritten() == 1; }));
    recorder.Finish();
}

// The recording composes the caption itself, from the latest readings, and
// only while it is asked for: the bottom lines of a captioned copy change,
// nothing above them.
TEST_F(RecorderTest, ComposesTheCaptionFromTheReadingsWhileItIsOn) {
    constexpr int kWidth = 320, kHeight = 60;
    Begin(kWidth, kHeight);
    StartAndWait(PathOf("caption.avi"));
    ASSERT_TRUE(Record());
    EXPECT_EQ(readingsTaken, 0);

    caption = true;
    ASSERT_TRUE(Record());
    ASSERT_TRUE(Record()); // the wait before this picture saw the caption on
    EXPECT_GE(readingsTaken, 1);
    recorder.Finish();

    VideoSourcePin& pin = source->Pin();
    const std::size_t luma = std::size_t{kWidth} * kHeight;
    std::vector<std::uint8_t> plain(kLumaBufferBytes), captioned(kLumaBufferBytes),
        cb(kChromaBufferBytes), cr(kChromaBufferBytes);
    pin.CopyPicture(plain.data(), cb.data(), cr.data(), false);
    pin.CopyPicture(captioned.data(), cb.data(), cr.data(), true);
    plain.resize(luma);
    captioned.resize(luma);
    const std::size_t top = std::size_t{kHeight - kCaptionLines} * kWidth;
    EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + top, captioned.begin()));
    EXPECT_FALSE(std::equal(plain.begin() + top, plain.end(), captioned.begin() + top));
}

TEST_F(RecorderTest, AFolderThatDoesNotExistLeavesNoFile) {
    Begin(32, 24);
    const std::string path = PathOf("missing/folder.avi");
    StartRecording(path);
    ASSERT_TRUE(log.WaitForEnd());
    EXPECT_EQ(log.End(), RecordingEnd::FileNotOpened);
    EXPECT_EQ(log.FinishedPath(), path);
    EXPECT_FALSE(log.StartedPath().has_value());
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path)));
    EXPECT_FALSE(QDir(dir.filePath("missing")).exists());
}

// A recording that was replaced never writes again, even when it had not yet
// seen a picture since its stop.
TEST_F(RecorderTest, ANewRecordingFinishesTheOneBefore) {
    Begin(32, 24);
    const std::string first = PathOf("first.avi");
    const std::string second = PathOf("second.avi");
    StartAndWait(first);
    ASSERT_TRUE(Record());
    ASSERT_TRUE(Record());
    StartAndWait(second);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(Record());
    recorder.Finish();
    EXPECT_EQ(ProbeAvi(first).declaredFrames, 2);
    EXPECT_EQ(ProbeAvi(first).packets, 2);
    EXPECT_EQ(ProbeAvi(second).declaredFrames, 3);
}

// The disk holds the recording before in its end (here: an observer that
// hears of it): a new recording is started at once all the same, and begins
// once the one before is finished.
TEST_F(RecorderTest, ANewRecordingDoesNotWaitForTheDiskOfTheOneBefore) {
    struct HeldAtTheEnd : RecordingObserver {
        void Finished(const std::string& path, RecordingEnd /*reason*/) override {
            if (path == first)
                disk.Hold();
        }
        std::string first;
        test::HeldWrite disk;
    } held;
    recorder.AddObserver(held);
    Begin(32, 24);
    held.first = PathOf("first.avi");
    const std::string second = PathOf("second.avi");
    StartAndWait(held.first);
    ASSERT_TRUE(Record());
    recorder.Stop();
    ASSERT_TRUE(held.disk.WaitUntilHeld());
    StartRecording(second);
    EXPECT_TRUE(held.disk.IsHeld()) << "the start waited for the recording before";
    EXPECT_FALSE(log.StartedPath() == second);
    held.disk.Release();
    ASSERT_TRUE(WaitUntil([&] { return log.StartedPath() == second; }));
    ASSERT_TRUE(Record());
    recorder.Finish();
    EXPECT_EQ(ProbeAvi(held.first).declaredFrames, 1);
    EXPECT_EQ(ProbeAvi(second).declaredFrames, 1);
}

// A second copy of the program starts while this one records: its recovery
// of unfinished recordings leaves the running one and its journal entry
// alone, and the file is finished by its writer.
TEST_F(RecorderTest, AnotherCopysRecoveryLeavesARunningRecordingAlone) {
    recorder.AddObserver(companion);
    Begin(64, 48);
    const std::string path = PathOf("running.avi");
    StartAndWait(path);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(Record());
    ASSERT_TRUE(WaitUntil([&] { return log.Flushes() > 0; }));
    const QStringList running{QString::fromStdString(path)};
    ASSERT_EQ(journal.Pending(), running);

    EXPECT_EQ(RecoverUnfinishedRecordings(journal), QStringList());
    EXPECT_EQ(journal.Pending(), running);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(Record());
    recorder.Finish();
    const test::AviFacts facts = ProbeAvi(path);
    EXPECT_EQ(facts.declaredFrames, 6);
    EXPECT_EQ(facts.packets, 6);
    EXPECT_TRUE(journal.Pending().isEmpty());
}

// A file system that takes no larger file (FAT's 4 GiB; here the process's
// file-size limit): the recording goes on in a next file beside the first,
// each file is whole and has its own track, and no picture is lost.
TEST_F(RecorderTest, GoesOnInANextFileAtTheLargestFileTheDiskTakes) {
    constexpr int kPictures = 30; // about 2.5 MB
    constexpr rlim_t kLargest = 1 << 20;
    Begin(320, 240);
    const std::string path = PathOf("dive.avi");
    test::ForkedChild child{::fork()};
    ASSERT_GE(child.pid, 0);
    if (child.pid == 0) {
        // A write past the limit fails with EFBIG rather than ending the child.
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{kLargest, kLargest};
        const bool limited = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
        recorder.AddObserver(companion);
        StartRecording(path);
        bool recorded = limited && WaitUntil([&] { return log.StartedPath() == path; },
                                             test::kBound, test::QtEvents::Hold);
        for (int i = 1; i <= kPictures && recorded; ++i) {
            Show();
            recorded = WaitUntil([&] { return recorder.FramesWritten() == i; }, test::kBound,
                                 test::QtEvents::Hold);
        }
        recorder.Finish();
        ::_exit(recorded && log.End() == RecordingEnd::Stopped ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child.pid, &status, 0), child.pid);
    child.pid = 0;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the recording ended early";

    QStringList parts{QString::fromStdString(path)};
    for (int part = 2; QFile::exists(dir.filePath(QStringLiteral("dive (%1).avi").arg(part)));
         ++part)
        parts.append(dir.filePath(QStringLiteral("dive (%1).avi").arg(part)));
    EXPECT_GE(parts.size(), 2);
    std::int64_t pictures = 0;
    for (const QString& part : parts) {
        SCOPED_TRACE(part.toStdString());
        const test::AviFacts facts = ProbeAvi(part.toStdString());
        EXPECT_GT(facts.declaredFrames, 0);
        EXPECT_EQ(facts.declaredFrames, facts.packets) << "each file is finished whole";
        EXPECT_TRUE(QFile::exists(TelemetryTrack::SubtitlePath(part)));
        EXPECT_TRUE(QFile::exists(TelemetryTrack::TablePath(part)));
        pictures += facts.packets;
    }
    EXPECT_EQ(pictures, kPictures);
    EXPECT_TRUE(journal.Pending().isEmpty());
}

class RecorderOnSmallDiskTest : public RecorderTest {
protected:
    void Mount(const char* size) { disk.Mount(dir.path(), size); }
    test::SmallDisk disk;
};

TEST_F(RecorderOnSmallDiskTest, EndsWithACompleteFileBelowTheReserve) {
    Mount("16m");
    Begin(320, 240);
    const std::string path = PathOf("reserve.avi");
    constexpr std::uint64_t kReserve = 12 * 1024 * 1024;
    StartRecording(path, kReserve);
    ASSERT_TRUE(WaitUntil([&] { return log.StartedPath().has_value(); }));
    for (int i = 0; i < 1000 && !BelowReserve(dir.path().toStdString(), kReserve); ++i)
        ASSERT_TRUE(Record());
    ASSERT_TRUE(log.WaitForEnd()) << "the free space is looked at every flush";
    EXPECT_EQ(log.End(), RecordingEnd::LowDiskSpace);
    EXPECT_GT(log.Flushes(), 0);
    const test::AviFacts facts = ProbeAvi(path);
    EXPECT_GT(facts.declaredFrames, 0);
    EXPECT_EQ(facts.declaredFrames, recorder.FramesWritten());
    EXPECT_EQ(facts.packets, recorder.FramesWritten());
}

// A disk below the reserve before the first picture: no file is kept, and
// none is called complete.
TEST_F(RecorderOnSmallDiskTest, ADiskThatTakesNoPictureLeavesNoFileAndSaysSo) {
    Mount("16m");
    const std::string folder = dir.path().toStdString();
    constexpr std::uint64_t kReserve = 12 * 1024 * 1024;
    // Room for the file's header, but less than the reserve.
    const std::uint64_t reserve = ReserveIn(folder, kReserve);
    const std::optional<std::uint64_t> free = FreeBytes(folder);
    ASSERT_TRUE(free.has_value() && *free > reserve);
    QFile filler(dir.filePath("filler"));
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    const auto fill = static_cast<qsizetype>(*free - reserve / 2);
    ASSERT_EQ(filler.write(QByteArray(fill, 'x')), fill);
    filler.close();
    ASSERT_TRUE(BelowReserve(folder, kReserve));
    Begin(320, 240);
    const std::string path = PathOf("no room.avi");
    StartRecording(path, kReserve);
    ASSERT_TRUE(log.WaitForEnd()) << "the free space is looked at every flush";
    EXPECT_EQ(log.End(), RecordingEnd::NothingWritten);
    EXPECT_EQ(recorder.FramesWritten(), 0);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path)));
}

TEST_F(RecorderOnSmallDiskTest, EndsWhenTheDiskIsFull) {
    Mount("1m");
    Begin(320, 240);
    const std::string path = PathOf("full.avi");
    StartRecording(path);
    ASSERT_TRUE(WaitUntil([&] { return log.StartedPath().has_value(); }));
    for (int i = 0; i < 1000 && !log.End(); ++i)
        ASSERT_TRUE(Record());
    EXPECT_EQ(log.End(), RecordingEnd::WriteFailed);
    EXPECT_GT(recorder.FramesWritten(), 0);
}

// Another program fills the disk between two looks at the free space: the
// write fails, and the journal keeps the recording until its file is
// finished, at once when the repair finds room, else at the next start.
TEST_F(RecorderOnSmallDiskTest, AFileAWriteFailedInIsFinishedByTheRepair) {
    Mount("4m");
    recorder.AddObserver(companion);
    Begin(320, 240);
    const std::string path = PathOf("filled.avi");
    StartAndWait(path);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(Record());
    // A flush may have come between the frames: the one after the third puts
    // all three on the disk.
    const int flushes = log.Flushes();
    ASSERT_TRUE(WaitUntil([&] { return log.Flushes() > flushes; })) << "the frames are on the disk";
    QFile filler(dir.filePath(QStringLiteral("filler")));
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    const QByteArray block(64 * 1024, 'x');
    while (filler.write(block) == block.size() && filler.flush()) {
    }
    for (int i = 0; i < 1000 && !log.End(); ++i)
        ASSERT_TRUE(Record());
    ASSERT_TRUE(log.End().has_value());
    recorder.Finish(); // every observer, the journal's too, has heard the end

    const test::AviFacts facts = ProbeAvi(path);
    const bool complete = facts.declaredFrames > 0 && facts.declaredFrames == facts.packets;
    if (log.End() == RecordingEnd::WriteFailed) {
        EXPECT_TRUE(complete) << "said to be complete";
    }
    EXPECT_EQ(journal.Pending().isEmpty(), complete) << "the journal keeps it until it is";

    filler.remove();
    RecoverUnfinishedRecordings(journal);
    const test::AviFacts recovered = ProbeAvi(path);
    EXPECT_GE(recovered.declaredFrames, 3);
    EXPECT_EQ(recovered.declaredFrames, recovered.packets);
    EXPECT_TRUE(journal.Pending().isEmpty());
}

} // namespace
} // namespace zelk
