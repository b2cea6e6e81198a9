#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zelk {

// Free space a recording leaves on its disk: below it, no recording starts
// and a running one ends, so that the rest of the system keeps room to work.
inline constexpr std::uint64_t kRecordingReserveBytes = 256ull * 1024 * 1024;

// The bytes an unprivileged writer may still use in folder; nothing when the
// folder cannot be examined.
std::optional<std::uint64_t> FreeBytes(const std::string& folder);

// True when folder's disk is known to have less than reserve bytes free.
bool BelowReserve(const std::string& folder, std::uint64_t reserve);

// The folder that holds path.
std::string FolderOf(const std::string& path);

} // namespace zelk
