#pragma once

// Finishes an AVI recording that libavformat's AVI muxer left unfinished
// because the program was killed or the power failed: the muxer writes the
// frame count, the list sizes and the index only when the recording ends.
// The repair keeps every complete frame of the 'movi' list, cuts off a frame
// that was written only in part, writes a new 'idx1' index (every frame a
// key frame) and the sizes and counts of the headers, so that every player
// opens the file. A file that is already finished comes out the same.

#include <QString>

namespace zelk {

struct AviRepairResult {
    bool repaired = false;
    int frames = 0; // complete frames the file holds afterwards
    QString reason; // why the file was left as it was, when it was
};

AviRepairResult RepairAvi(const QString& path);

} // namespace zelk
