#pragma once

// Writes Motion JPEG pictures as the one video stream of an AVI file with
// libavformat: every packet a key frame, one frame per packet at a fixed
// rate. The file can be pushed to the disk at any time, so that a crash or a
// power cut loses only what came after the last flush.
//
// The file is locked from before it is created until the writer is closed
// or reopened (not merely finished), so that another copy of the program
// neither records into it nor repairs it meanwhile.

#include "recording/LockedFile.h"

#include <cstdint>
#include <optional>
#include <string>

struct AVFormatContext;
struct AVPacket;
struct AVStream;

namespace zelk {

class AviWriter {
public:
    enum class OpenResult {
        Opened,
        FileNotOpened, // nothing was created
        InUse,         // another copy of the program writes or repairs the file
        MuxerFailed,   // the header could not be written; the file was removed
    };

    AviWriter() = default;
    // Finishes an open file.
    ~AviWriter();
    AviWriter(const AviWriter&) = delete;
    AviWriter& operator=(const AviWriter&) = delete;

    // Creates (or replaces) the file at path for Motion JPEG pictures of
    // width × height, shown at framesPerSecond, and writes its header.
    OpenResult Open(const std::string& path, int width, int height, int framesPerSecond);

    // Whether a picture of bytes still fits, with room left for the index,
    // below the largest file the file system (or the process) allows.
    bool Fits(std::int64_t bytes) const;
    // Writes one JPEG picture as the next frame; false when the file could
    // not take it. A picture that references its buffer is muxed from it
    // without a copy.
    bool Write(AVPacket& picture);
    // Hands the buffered bytes to the file and the file to the disk; false
    // on a write error.
    bool Flush();
    // Writes the index and closes the muxer; false when part of it could not
    // be written. The file stays locked.
    bool Finish();
    // The file, open for reading and writing while the writer holds its
    // lock: a file Finish left unfinished is repaired through it.
    int Descriptor() const { return file_.Descriptor(); }

    long long FramesWritten() const { return frames_; }
    // The bytes written into the file so far, buffered ones too.
    std::int64_t Bytes() const;

private:
    void Release();

    AVFormatContext* format_ = nullptr;
    AVStream* stream_ = nullptr;
    int framesPerSecond_ = 25;
    long long frames_ = 0;
    LockedFile file_; // the same file, locked, for fsync: the muxer keeps its own handle to itself
    std::optional<std::int64_t> largestFile_;
    bool failed_ = false;
};

} // namespace zelk
