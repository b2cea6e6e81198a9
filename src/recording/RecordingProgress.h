#pragma once

// How far a running recording has come, as the status bar shows it.

#include <QString>

#include <chrono>
#include <cstdint>

namespace zelk {

struct RecordingProgress {
    QString fileName; // of the file being written, without its folder
    std::chrono::milliseconds recorded{0};
    std::int64_t bytes = 0;
};

// "● dive.avi 00:12:31 1.2 GB": the red dot's character, the file, its length
// (hours, minutes, seconds) and its size (MB below a GB, binary units as the
// program's other sizes, one decimal), the same under every locale.
QString RecordingStatusText(const RecordingProgress& progress);

} // namespace zelk
