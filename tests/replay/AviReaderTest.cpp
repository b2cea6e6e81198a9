// Cut, damaged and hostile recordings through the reader: a recording made
// by the program's own writer, then cut or changed a few bytes at a time the
// way a killed program, a broken copy or a crafted file leaves it.
#include "replay/AviReader.h"

#include "recording/DiveRecording.h"
#include "support/ResidentMemory.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zelk {
namespace {

using test::DiveRecording;

constexpr int kFrames = 20;
constexpr std::int64_t kFrameUnits = DiveRecording::kFrameMs * 10'000;

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

void PutLe32(QByteArray& bytes, qsizetype at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char(value >> (8 * i));
}

std::uint32_t Le32(const QByteArray& bytes, qsizetype at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | std::uint8_t(bytes[at + i]);
    return value;
}

// Where the data of the first chunk with this id begins.
qsizetype DataOf(const QByteArray& bytes, const char* id) {
    const qsizetype at = bytes.indexOf(id);
    return at < 0 ? -1 : at + 8;
}

// A frame chunk of the first stream holding picture.
QByteArray FrameChunk(const std::vector<std::uint8_t>& picture) {
    QByteArray chunk("00dc");
    chunk.append(4, '\0');
    PutLe32(chunk, 4, std::uint32_t(picture.size()));
    chunk.append(reinterpret_cast<const char*>(picture.data()), qsizetype(picture.size()));
    if (picture.size() % 2 != 0)
        chunk.append('\0');
    return chunk;
}

struct Outcome {
    std::int64_t frames = -1; // -1: refused
    bool walked = false;
    bool pastTheIndex = false;
    QString message;
};

Outcome OpenReader(const QString& path) {
    Outcome outcome;
    const std::unique_ptr<AviReader> reader = AviReader::Open(path, outcome.message);
    if (reader == nullptr)
        return outcome;
    outcome.frames = reader->FrameCount();
    outcome.walked = reader->FramesWereWalked();
    outcome.pastTheIndex = reader->FramesWerePastTheIndex();
    // Every frame found is a whole picture of the recording, at its time.
    for (std::int64_t frame = 0; frame < outcome.frames; ++frame) {
        EXPECT_NE(reader->ReadFrame(frame), nullptr) << frame;
        EXPECT_EQ(reader->FrameTime(frame), frame * kFrameUnits) << frame;
    }
    return outcome;
}

// Each file replays up to its last whole frame: the index is trusted only
// where it tells the truth, and the frames behind it are found as well.
TEST(AviReader, ACutOrDamagedRecordingReplaysUpToItsLastWholeFrame) {
    DiveRecording dive;
    ASSERT_TRUE(dive.Record(kFrames, false));
    const QByteArray whole = ReadAll(dive.Path());
    const qsizetype idx1 = DataOf(whole, "idx1");
    const qsizetype movi = whole.indexOf("movi");
    ASSERT_GT(idx1, 0);
    ASSERT_GT(movi, 0);
    // Where frame i's picture lies in the file.
    const auto pictureAt = [&](int frame) {
        const auto& picture = dive.Frames()[std::size_t(frame)];
        return whole.indexOf(
            QByteArray(reinterpret_cast<const char*>(picture.data()), qsizetype(picture.size())));
    };
    // An 'idx1' entry: id, flags, offset from 'movi', size.
    const auto entry = [&](int frame) { return idx1 + 16 * frame; };
    // The frames of the recording again, in a further RIFF list whose
    // index was never written, as a recording killed past 1 GiB leaves it.
    QByteArray avix("RIFF\0\0\0\0AVIXLIST\0\0\0\0movi", 24);
    for (int frame = 0; frame < 5; ++frame)
        avix += FrameChunk(dive.Frames()[std::size_t(frame)]);
    PutLe32(avix, 4, std::uint32_t(avix.size() + 100 - 8)); // cut short: declared longer
    PutLe32(avix, 16, std::uint32_t(avix.size() + 100 - 20));

    const struct {
        const char* what;
        std::function<QByteArray()> make;
        Outcome expected;
    } cases[] = {
        {"whole", [&] { return whole; }, {kFrames, false, false, {}}},
        {"cut inside its index",
         [&] { return whole.left(entry(7) + 5); },
         {kFrames, false, true, {}}},
        {"cut before its index", [&] { return whole.left(idx1 - 8); }, {kFrames, true, false, {}}},
        {"cut inside frame 12",
         [&] { return whole.left(pictureAt(12) + 10); },
         {12, true, false, {}}},
        {"killed in a further RIFF list",
         [&] { return whole + avix; },
         {kFrames + 5, false, true, {}}},
        {"an entry's offset lies",
         [&] {
             QByteArray bytes = whole;
             PutLe32(bytes, entry(6) + 8, Le32(bytes, entry(6) + 8) + 2);
             return bytes;
         },
         {kFrames, true, false, {}}},
        {"an entry's size lies",
         [&] {
             QByteArray bytes = whole;
             PutLe32(bytes, entry(3) + 12, Le32(bytes, entry(3) + 12) - 1);
             return bytes;
         },
         {kFrames, true, false, {}}},
        {"an entry points past the end",
         [&] {
             QByteArray bytes = whole;
             PutLe32(bytes, entry(kFrames - 1) + 8, std::uint32_t(whole.size()));
             return bytes;
         },
         {kFrames, true, false, {}}},
        {"its first 8 pictures are damaged",
         [&] {
             QByteArray bytes = whole;
             for (int frame = 0; frame < 8; ++frame)
                 bytes.replace(pictureAt(frame), 20, QByteArray(20, '\0'));
             return bytes;
         },
         {kFrames, false, false, {}}},
        {"a stream tick of 2^31 seconds",
         [&] {
             QByteArray bytes = whole;
             const qsizetype strh = DataOf(bytes, "strh");
             PutLe32(bytes, strh + 20, 0x7fffffff); // scale
             PutLe32(bytes, strh + 24, 1);          // rate
             return bytes;
         },
         {kFrames, false, false, {}}},
        {"pictures of no size",
         [&] {
             QByteArray bytes = whole;
             const qsizetype strf = DataOf(bytes, "strf");
             PutLe32(bytes, strf + 4, 0);
             PutLe32(bytes, strf + 8, 0);
             const qsizetype avih = DataOf(bytes, "avih");
             PutLe32(bytes, avih + 32, 0);
             PutLe32(bytes, avih + 36, 0);
             return bytes;
         },
         {-1, false, false,
          QStringLiteral("dive.avi cannot be replayed: its headers give its pictures no size "
                         "(0 × 0). The file is damaged.")}},
        {"cut inside its headers",
         [&] { return whole.left(movi - 20); },
         {-1, false, false,
          QStringLiteral("dive.avi cannot be replayed: it is not an AVI file, or it is damaged.")}},
    };
    const QString path = dive.Folder() + QStringLiteral("/dive.avi");
    for (const auto& c : cases) {
        ASSERT_TRUE(WriteAll(path, c.make())) << c.what;
        const Outcome outcome = OpenReader(path);
        EXPECT_EQ(outcome.frames, c.expected.frames)
            << c.what << ": " << outcome.message.toStdString();
        EXPECT_EQ(outcome.walked, c.expected.walked) << c.what;
        EXPECT_EQ(outcome.pastTheIndex, c.expected.pastTheIndex) << c.what;
        if (c.expected.frames < 0) {
            EXPECT_EQ(outcome.message, c.expected.message) << c.what;
        }
    }
}

// A pipe or a device in place of the recording never makes the opening wait:
// it is no file. A pipe left waiting is freed by a writer, so that a test
// that failed ends.
TEST(AviReader, APipeOrADeviceIsNoRecordingAndTheOpeningEndsAtOnce) {
    DiveRecording dive;
    const QString fifo = dive.Folder() + QStringLiteral("/pipe.avi");
    const QString zeros = dive.Folder() + QStringLiteral("/zeros.avi");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zeros));
    for (const QString& path : {fifo, zeros, dive.Folder()}) {
        auto opening = std::async(std::launch::async, [&] { return OpenReader(path); });
        if (opening.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "the opening waits for " << path.toStdString();
            const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close(writer);
        }
        const Outcome outcome = opening.get();
        EXPECT_EQ(outcome.frames, -1);
        EXPECT_EQ(outcome.message, QFileInfo(path).fileName() + QStringLiteral(" is not a file."));
    }
}

// A few bytes that declare a list of 2 GiB are refused without the demuxer
// allocating what they declare.
TEST(AviReader, HeadersLargerThanTheFileAreRefusedWithoutReadingWhatTheyDeclare) {
    DiveRecording dive;
    QByteArray bytes("RIFF\x18\0\0\0AVI LIST\xf0\xff\xff\x7fINFOISFT\xe0\xff\xff\x7f", 32);
    const QString path = dive.Folder() + QStringLiteral("/info.avi");
    ASSERT_TRUE(WriteAll(path, bytes));
    const long before = test::PeakResidentKb();
    const Outcome outcome = OpenReader(path);
    EXPECT_EQ(outcome.frames, -1);
    EXPECT_EQ(
        outcome.message,
        QStringLiteral("info.avi cannot be replayed: it is not an AVI file, or it is damaged."));
    EXPECT_LT(test::PeakResidentKb() - before, 64 * 1024) << "KiB more at the peak";
}

} // namespace
} // namespace zelk
