#pragma once

#include <QString>

#include <ctime>

namespace zelk {

// The name a save dialog proposes: the local time at when, put through
// strftime's format (for example "%Y.%m.%d %H.%M.%S.avi"). Only numeric
// conversions belong in the format: they read the same under every locale.
inline QString ProposedFileName(const char* format, std::time_t when) {
    std::tm local{};
    ::localtime_r(&when, &local);
    char name[256];
    const std::size_t length = std::strftime(name, sizeof name, format, &local);
    return QString::fromLocal8Bit(name, static_cast<qsizetype>(length));
}

} // namespace zelk
