#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace zelk {

// Why a recording ended.
enum class RecordingEnd {
    Stopped,         // "Record" pressed again, the video stopped, or the program closes
    FileNotOpened,   // the file could not be created: nothing was written
    FileInUse,       // another copy of the program writes the file: nothing was written
    EncoderFailed,   // the encoder refused the pictures: nothing was written
    MuxerFailed,     // the file's header could not be written: the file was removed
    LowDiskSpace,    // the free space fell below the reserve: the file is complete
    WriteFailed,     // a write failed (a full disk, say): the file is complete up to that picture
    Unfinished,      // a write failed and the file could not be finished yet (no room for its
                     // index): it stays in the journal, and the next start finishes it
    FileFull,        // the file is as large as its file system takes one: it is complete, and
                     // the recording goes on in a next file
    SizeChanged,     // the camera's pictures changed their size: the file is complete, and the
                     // recording goes on in a next file, of the new size
    NothingRecorded, // stopped before any picture came: a file of no frame plays nowhere, so
                     // none is left
    NothingWritten,  // the disk was almost full or failed before the first picture was
                     // written: no file is left
};

// Hears how a recording goes, on the recording thread, in this order:
// Started once the file's header is written, FrameWritten after each frame,
// Flushed after each flush of the
// file to the disk (about once a second) and once more as the file is
// finished, VideoLost after a gap in the pictures, Finished once the file is closed (Finished alone
// when it never started). A recording that goes on in a next file tells Finished (FileFull or
// SizeChanged) of the full one and Started of the next. Keep the work short: the next picture waits
// for it.
class RecordingObserver {
public:
    virtual ~RecordingObserver() = default;
    virtual void Started(const std::string& /*path*/) {}
    // frame: the number of the frame just written, from 0 in each file.
    virtual void FrameWritten(std::int64_t /*frame*/) {}
    // videoTime: the length of the video in the file so far, which is when
    // a player shows the next frame.
    virtual void Flushed(std::chrono::milliseconds /*videoTime*/) {}
    // No picture came from the local time from until to: the file's frames
    // from videoFrom until videoTo stand for them. Told when the pictures
    // come back, or when the file ends before.
    virtual void VideoLost(std::chrono::milliseconds /*videoFrom*/,
                           std::chrono::milliseconds /*videoTo*/,
                           std::chrono::system_clock::time_point /*from*/,
                           std::chrono::system_clock::time_point /*to*/) {}
    virtual void Finished(const std::string& path, RecordingEnd reason) = 0;
};

} // namespace zelk
