#pragma once

// A snapshot: the next processed picture of the running video, without the
// caption, saved as one JPEG file that tells when it was taken and, from
// fresh sensor readings, at what depth and heading (see PictureMetadata).
// Only a picture that is there is saved: none before the first picture, and
// none of a picture that has stood on the screen for longer than
// kPictureWait because no other came (unless the operator paused it).
//
// The picture and its readings are taken on the caller's thread (the window
// thread), which waits a bounded time for the picture; encoding, the metadata
// and writing run on a writer thread of each snapshot's own, so the window
// never waits for the disk. The buffers are allocated once and keep their
// picture between snapshots: a next snapshot waits only until the writer
// before has encoded them, and its writer joins the one before it, so that
// the files are written and told of in the order they were taken.

#include "recording/PictureMetadata.h"
#include "sensors/SensorRecord.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace zelk {

class AutoResetEvent;
class VideoSourcePin;

// Whether a picture's file may take the place of one already at its path.
enum class PictureFile {
    ReplaceOld, // the operator chose the name: an older file goes
    NewOnly,    // the program chose it: a file already there stays, and the picture is not saved
};

// Writes an encoded picture to path as the whole file, with metadata when
// given. The file appears complete or not at all: it is written aside in the
// same folder and then renamed over path, or, for a new file only, linked
// to path. Metadata that cannot be added does not cost the picture: it is
// written without. Returns the message for the operator, or an empty text
// when the file was written whole.
QString WriteJpegBytes(const QString& path, QByteArray jpeg,
                       const std::optional<PictureMetadata>& metadata,
                       PictureFile file = PictureFile::ReplaceOld);
// Encodes a picture (planar YUV 4:2:2, planes tightly packed) to JPEG and
// writes it as WriteJpegBytes does.
QString WriteJpegFile(const QString& path, const std::uint8_t* y, const std::uint8_t* cb,
                      const std::uint8_t* cr, int width, int height,
                      const std::optional<PictureMetadata>& metadata = std::nullopt);

class Snapshot {
public:
    // Called on the writer thread once a file was written (saved, an empty
    // message), written without its metadata (saved, with a message), or
    // could not be written; on the thread that takes the snapshot when there
    // is no picture to save.
    using Written = std::function<void(const QString& path, bool saved, const QString& message)>;
    // The sensor readings of this moment if they are fresh; none otherwise.
    // Called on the thread that takes the snapshot; must not wait.
    using FreshReadings = std::function<std::optional<SensorRecord>()>;

    // How long a snapshot waits for a new picture, and how old the last one
    // may be to be saved: longer than the picture interval of any stream in
    // use, short enough for the window not to seem stuck when the stream stalls.
    static constexpr std::chrono::milliseconds kPictureWait{1000};

    explicit Snapshot(Written written, PictureFile file = PictureFile::ReplaceOld);
    // Waits for the file being written.
    ~Snapshot();
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;

    // Takes the next processed picture of pin and writes it to path, with
    // the time it was processed and the readings of this moment. The last
    // processed picture serves at once while the video is paused or stopped
    // (stopEvent, which only the calling thread sets), or after kPictureWait
    // without a new one, if it is no older than that. Without a picture to
    // save, written is told why, on this thread. An earlier snapshot still
    // being encoded is encoded first; one still being written is not waited
    // for. A picture of a replay was taken when it was recorded (takenAt),
    // not now.
    void Take(VideoSourcePin& pin, AutoResetEvent& stopEvent, bool paused, const QString& path,
              const FreshReadings& readings,
              const std::optional<QDateTime>& takenAt = std::nullopt);
    // Returns once the last snapshot's file is written or has failed.
    void WaitUntilWritten();

private:
    // Waits until no writer reads the buffers any more; the owner's thread.
    void WaitForBuffers();
    // The writer has encoded the buffers; the writer's thread.
    void ReleaseBuffers();

    Written written_;
    const PictureFile file_;
    std::unique_ptr<std::uint8_t[]> y_;
    std::unique_ptr<std::uint8_t[]> cb_;
    std::unique_ptr<std::uint8_t[]> cr_;
    std::mutex mutex_;
    std::condition_variable buffersReleased_;
    bool buffersBusy_ = false; // mutex_: a writer still encodes them
    std::thread writer_;       // the latest snapshot's; joins the one before it
};

} // namespace zelk
