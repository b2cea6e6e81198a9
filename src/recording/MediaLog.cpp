/*
 * Sets FFmpeg's log threshold, which is global to the process.
 */
#include "recording/MediaLog.h"

extern "C" {
#include <libavutil/log.h>
}

namespace zelk {

void ShowOnlyMediaWarnings() {
    av_log_set_level(AV_LOG_WARNING);
}

} // namespace zelk
