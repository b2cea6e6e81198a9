#include "recording/Snapshot.h"

#include "picture/MjpegEncoder.h"
#include "picture/StreamLimits.h"
#include "video/AutoResetEvent.h"
#include "video/VideoSourcePin.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>
#include <unistd.h>

extern "C" {
#include <libavcodec/packet.h>
}

namespace zelk {
namespace {

// A snapshot is one picture, kept to look at: finer than a recording's 8,
// as the rate control that encoded it before gave a first picture (4 to 5).
constexpr int kSnapshotQuantiser = 4;

EncodedPicture EncodeJpeg(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr,
                          int width, int height) {
    MjpegSettings settings;
    settings.quantiser = kSnapshotQuantiser;
    MjpegEncoder encoder;
    return encoder.Open(width, height, settings) ? encoder.Encode(y, cb, cr) : nullptr;
}

// Writes bytes aside in path's folder and links the whole file to path, which
// fails when a file is there: the one there stays. Empty, or why not.
QString WriteNewFile(const QString& path, const QByteArray& bytes) {
    QTemporaryFile aside(QFileInfo(path).dir().filePath(QStringLiteral(".picture-XXXXXX")));
    if (!aside.open())
        return aside.errorString();
    if (aside.write(bytes) != bytes.size() || !aside.flush() || ::fdatasync(aside.handle()) != 0)
        return aside.errorString();
    if (::link(QFile::encodeName(aside.fileName()).constData(),
               QFile::encodeName(path).constData()) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    return {};
}

struct SavedPicture {
    bool saved = false; // the file is there, with its metadata or without
    QString message;
};

SavedPicture WriteJpeg(const QString& path, QByteArray jpeg,
                       const std::optional<PictureMetadata>& metadata, PictureFile file) {
    QString message;
    if (metadata) {
        const QString why = AddPictureMetadata(jpeg, *metadata);
        if (!why.isEmpty())
            message = QStringLiteral("The snapshot was saved as %1, but without its time, depth "
                                     "and heading:\n%2")
                          .arg(QDir::toNativeSeparators(path), why);
    }
    const auto failed = [&path](const QString& why) {
        return SavedPicture{false, QStringLiteral("The snapshot could not be saved as %1:\n%2")
                                       .arg(QDir::toNativeSeparators(path), why)};
    };
    if (file == PictureFile::NewOnly) {
        const QString why = WriteNewFile(path, jpeg);
        return why.isEmpty() ? SavedPicture{true, message} : failed(why);
    }
    // Written aside and renamed: a full disk or a lost folder leaves no
    // half-written file behind, and an older file of that name stays whole.
    QSaveFile saved(path);
    if (!saved.open(QIODevice::WriteOnly) || saved.write(jpeg) != jpeg.size() || !saved.commit())
        return failed(saved.errorString());
    return {true, message};
}

// Writes the encoded picture as WriteJpegBytes does.
SavedPicture WriteEncodedJpeg(const QString& path, const EncodedPicture& jpeg,
                              const std::optional<PictureMetadata>& metadata,
                              PictureFile file = PictureFile::ReplaceOld) {
    if (jpeg == nullptr)
        return {false, QStringLiteral("The picture could not be encoded as JPEG.")};
    // The packet's bytes, not copied: they outlive the write.
    return WriteJpeg(path,
                     QByteArray::fromRawData(reinterpret_cast<const char*>(jpeg->data), jpeg->size),
                     metadata, file);
}

} // namespace

QString WriteJpegBytes(const QString& path, QByteArray jpeg,
                       const std::optional<PictureMetadata>& metadata, PictureFile file) {
    return WriteJpeg(path, std::move(jpeg), metadata, file).message;
}

QString WriteJpegFile(const QString& path, const std::uint8_t* y, const std::uint8_t* cb,
                      const std::uint8_t* cr, int width, int height,
                      const std::optional<PictureMetadata>& metadata) {
    return WriteEncodedJpeg(path, EncodeJpeg(y, cb, cr, width, height), metadata).message;
}

Snapshot::Snapshot(Written written, PictureFile file)
    : written_(std::move(written)), file_(file),
      y_(std::make_unique<std::uint8_t[]>(kLumaBufferBytes)),
      cb_(std::make_unique<std::uint8_t[]>(kChromaBufferBytes)),
      cr_(std::make_unique<std::uint8_t[]>(kChromaBufferBytes)) {}

Snapshot::~Snapshot() {
    WaitUntilWritten();
}

void Snapshot::WaitUntilWritten() {
    if (writer_.joinable())
        writer_.join();
}

void Snapshot::WaitForBuffers() {
    std::unique_lock lock(mutex_);
    buffersReleased_.wait(lock, [this] { return !buffersBusy_; });
}

void Snapshot::ReleaseBuffers() {
    {
        const std::lock_guard lock(mutex_);
        buffersBusy_ = false;
    }
    buffersReleased_.notify_one();
}

void Snapshot::Take(VideoSourcePin& pin, AutoResetEvent& stopEvent, bool paused,
                    const QString& path, const FreshReadings& readings,
                    const std::optional<QDateTime>& takenAt) {
    WaitForBuffers(); // the buffers are the writer's until it has encoded them
    // The stop event cannot become set during the wait: only StopVideo sets
    // it, on this thread. A paused video processes no pictures, so the one
    // on the screen is the one to save.
    const bool stopped = stopEvent.WaitFor(std::chrono::milliseconds(0));
    if (!stopped && !paused)
        pin.PictureEvent().WaitFor(kPictureWait);
    const PictureCopy copy = pin.CopyPicture(y_.get(), cb_.get(), cr_.get(), false);
    if (!copy.copied) {
        written_(path, false, QStringLiteral("There is no picture to save."));
        return;
    }
    // A picture that stands still on the screen because none came after it
    // is not the camera's view of now; a paused one is what the operator chose.
    const auto sinceProcessed = std::chrono::steady_clock::now() - copy.processedAt;
    const auto age = std::chrono::duration_cast<std::chrono::milliseconds>(sinceProcessed);
    if (!paused && age > kPictureWait) {
        written_(path, false,
                 QStringLiteral("There is no live picture to save: the latest one is %1 s "
                                "old.")
                     .arg(QString::number(age.count() / 1000)));
        return;
    }
    // The time of the picture, and the readings of the moment it was saved:
    // the save dialog before may have stood open while the vehicle moved on.
    // Reckoned at the clock's own resolution and only then cut to the
    // millisecond, so that the stamp never falls after the moment it names.
    const auto processedAt = std::chrono::duration_cast<std::chrono::milliseconds>(
        (std::chrono::system_clock::now() - sinceProcessed).time_since_epoch());
    const PictureMetadata metadata{
        takenAt.value_or(QDateTime::fromMSecsSinceEpoch(processedAt.count())), readings()};
    {
        const std::lock_guard lock(mutex_);
        buffersBusy_ = true;
    }
    writer_ = std::thread([this, before = std::move(writer_), path, copy, metadata]() mutable {
        const EncodedPicture jpeg =
            EncodeJpeg(y_.get(), cb_.get(), cr_.get(), copy.width, copy.height);
        ReleaseBuffers();
        if (before.joinable())
            before.join();
        const SavedPicture saved = WriteEncodedJpeg(path, jpeg, metadata, file_);
        written_(path, saved.saved, saved.message);
    });
}

} // namespace zelk
