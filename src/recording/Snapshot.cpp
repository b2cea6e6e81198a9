#include "recording/Snapshot.h"

#include "video/AutoResetEvent.h"
#include "video/MjpegEncoder.h"
#include "video/StreamLimits.h"
#include "video/VideoSourcePin.h"

#include <QDir>
#include <QSaveFile>

extern "C" {
#include <libavcodec/packet.h>
}

namespace zelk {
namespace {

// A snapshot is one picture, kept to look at: finer than a recording's 8,
// as the rate control that encoded it before gave a first picture (4 to 5).
constexpr int kSnapshotQuantiser = 4;

} // namespace

QString WriteJpegBytes(const QString& path, QByteArray jpeg,
                       const std::optional<PictureMetadata>& metadata) {
    QString message;
    if (metadata) {
        const QString why = AddPictureMetadata(jpeg, *metadata);
        if (!why.isEmpty())
            message = QStringLiteral("The snapshot was saved as %1, but without its time, depth "
                                     "and heading:\n%2")
                          .arg(QDir::toNativeSeparators(path), why);
    }
    // Written aside and renamed: a full disk or a lost folder leaves no
    // half-written file behind, and an older file of that name stays whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(jpeg) != jpeg.size() || !file.commit())
        return QStringLiteral("The snapshot could not be saved as %1:\n%2")
            .arg(QDir::toNativeSeparators(path), file.errorString());
    return message;
}

QString WriteJpegFile(const QString& path, const std::uint8_t* y, const std::uint8_t* cb,
                      const std::uint8_t* cr, int width, int height,
                      const std::optional<PictureMetadata>& metadata) {
    MjpegSettings settings;
    settings.quantiser = kSnapshotQuantiser;
    MjpegEncoder encoder;
    const EncodedPicture jpeg =
        encoder.Open(width, height, settings) ? encoder.Encode(y, cb, cr) : nullptr;
    if (jpeg == nullptr)
        return QStringLiteral("The picture could not be encoded as JPEG.");
    // The packet's bytes, not copied: they outlive the write.
    return WriteJpegBytes(
        path, QByteArray::fromRawData(reinterpret_cast<const char*>(jpeg->data), jpeg->size),
        metadata);
}

Snapshot::Snapshot(Written written)
    : written_(std::move(written)), y_(std::make_unique<std::uint8_t[]>(kLumaBufferBytes)),
      cb_(std::make_unique<std::uint8_t[]>(kChromaBufferBytes)),
      cr_(std::make_unique<std::uint8_t[]>(kChromaBufferBytes)) {}

Snapshot::~Snapshot() {
    WaitUntilWritten();
}

void Snapshot::WaitUntilWritten() {
    if (writer_.joinable())
        writer_.join();
}

void Snapshot::Take(VideoSourcePin& pin, AutoResetEvent& stopEvent, bool paused,
                    const QString& path, const FreshReadings& readings,
                    const std::optional<QDateTime>& takenAt) {
    WaitUntilWritten(); // the buffers are the writer's until it is done
    const VideoFormat format = pin.Format();
    if (!PictureFitsBuffers(format.width, format.height)) {
        written_(path, QStringLiteral("The picture is too large for a snapshot."));
        return;
    }
    // The stop event cannot become set during the wait: only StopVideo sets
    // it, on this thread. A paused video processes no pictures, so the one
    // on the screen is the one to save.
    const bool stopped = stopEvent.WaitFor(std::chrono::milliseconds(0));
    if (!stopped) {
        if (!paused)
            pin.PictureEvent().WaitFor(kPictureWait);
        pin.CopyPicture(y_.get(), cb_.get(), cr_.get(), false);
    }
    // The time and the readings of the moment the picture was taken: the
    // save dialog before may have stood open while the vehicle moved on.
    const PictureMetadata metadata{takenAt.value_or(QDateTime::currentDateTime()), readings()};
    writer_ = std::thread([this, path, format, metadata] {
        written_(path, WriteJpegFile(path, y_.get(), cb_.get(), cr_.get(), format.width,
                                     format.height, metadata));
    });
}

} // namespace zelk
