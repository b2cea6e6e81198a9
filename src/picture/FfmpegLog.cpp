/*
 * Thins FFmpeg's log output: a callback checks each message's level, then looks up its format
 * string's address in one table shared by the whole process, and hands what passes to FFmpeg's
 * default writer.
 */
#include "picture/FfmpegLog.h"

extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>
#include <cstdarg>

namespace zelk {
namespace {

LogLineLimiter& FfmpegLimiter() {
    // Built on the first message that gets this far; C++ makes that safe when several threads log
    // at once.
    static LogLineLimiter limiter(std::chrono::minutes(1));
    return limiter;
}

void WriteLimited(void* context, int level, const char* format, va_list arguments) {
    // Messages below the level FFmpeg writes cost no look-up.
    if (level > av_log_get_level() || !FfmpegLimiter().Admit(format, LogLineLimiter::Clock::now()))
        return;
    av_log_default_callback(context, level, format, arguments);
}

} // namespace

bool LogLineLimiter::Admit(const void* kind, Clock::time_point now) {
    const std::lock_guard lock(mutex_);
    const auto same = std::find_if(lines_.begin(), lines_.end(),
                                   [kind](const Line& line) { return line.kind == kind; });
    if (same != lines_.end()) {
        // A refusal leaves the noted time alone, so a steady stream still gets through: with one
        // minute, lines at 0, 30 and 60 s give yes, no, yes.
        if (now - same->at < period_)
            return false;
        same->at = now;
        return true;
    }
    // A free place has no kind and the earliest time.
    const auto oldest = std::min_element(lines_.begin(), lines_.end(),
                                         [](const Line& a, const Line& b) { return a.at < b.at; });
    *oldest = Line{kind, now};
    return true;
}

void LimitFfmpegLogLines() {
    static std::once_flag installed;
    std::call_once(installed, [] { av_log_set_callback(WriteLimited); });
}

} // namespace zelk
