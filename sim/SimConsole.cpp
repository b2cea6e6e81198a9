/*
 * Writes a line and its newline with one fwrite under a process-wide lock, then flushes standard
 * output.
 */
#include "SimConsole.h"

#include <cstdio>
#include <mutex>

namespace zelk::sim {

void PrintLine(const QString& line) {
    static std::mutex lock;
    const QByteArray text = line.toUtf8() + '\n';
    const std::lock_guard hold(lock);
    std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stdout);
    std::fflush(stdout);
}

} // namespace zelk::sim
