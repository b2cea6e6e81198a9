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

} // namespace zelk
