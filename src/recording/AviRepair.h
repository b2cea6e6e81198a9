#pragma once

// Finishes an AVI recording that libavformat's AVI muxer left unfinished
// because the program was killed, the power failed or the disk filled: the
// muxer writes the frame count, the list sizes and the index only when the
// recording ends. The repair keeps every complete frame of the 'movi' list,
// cuts off a frame that was written only in part, writes a new 'idx1' index
// (every frame a key frame) and the sizes and counts of the headers, so that
// every player opens the file. A file that is already finished comes out the
// same.
//
// The file comes from the disk and may be anything: the walk through it is
// a loop, never a recursion, and its memory does not grow with the number of
// chunks.

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace zelk {

struct AviRepairResult {
    bool repaired = false;
    bool cancelled = false; // the caller asked to stop before anything was written
    int frames = 0;         // complete frames the file holds afterwards
    QString reason;         // why the file was left as it was, when it was
};

// Told the share of the work done, 0 to 1, now and then; returns false to
// stop (only before the file is changed).
using RepairProgress = std::function<bool(double done)>;

// Repairs the file open for reading and writing at fd.
AviRepairResult RepairAvi(int fd, const RepairProgress& progress = {});
// Opens path (a link is not followed), locks it as a repair does and repairs it.
AviRepairResult RepairAvi(const QString& path);

// One frame of an AVI file's 'movi' lists.
struct AviFrameChunk {
    std::int64_t offset = 0; // of the chunk's header
    std::uint32_t size = 0;  // of the picture that follows it
};

// The complete frames of stream number stream ("00dc" chunks for stream 0),
// in the order of the file, found by walking its lists as the repair does,
// without changing anything: for replaying a recording whose index is
// missing, lies, or ends before the file does. With after, the offset of a
// frame's chunk, only the frames behind it: the lists before it are stepped
// over. A frame written only in part is left out; at most most frames.
// Empty when the file is not an AVI file.
std::vector<AviFrameChunk> ListAviFrames(int fd, int stream, std::int64_t after = -1,
                                         std::size_t most = SIZE_MAX);

// Whether every chunk, in ascending order of the file, is a whole frame of
// stream number stream where it says, with the size it says, none
// overlapping the one before: an index read from the file tells the truth.
bool AviFramesAreAt(int fd, int stream, const std::vector<AviFrameChunk>& chunks);

// Whether the file at fd begins as an AVI file whose headers (every chunk
// before its first 'movi' list) lie whole inside the file and inside the lists
// that hold them, in at most maxBytes: a reader may then take the sizes they
// declare without reading, or allocating, beyond them.
bool AviHeadersFit(int fd, std::int64_t maxBytes);

} // namespace zelk
