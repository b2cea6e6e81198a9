#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zelk {

// Free space a recording leaves on a large disk: below it, no recording
// starts and a running one ends, so that the rest of the system keeps room
// to work.
inline constexpr std::uint64_t kRecordingReserveBytes = 256ull * 1024 * 1024;

// The reserve on a file system of sizeBytes: largestReserve, but no more
// than a small share of the size, so that a small card or stick can be
// filled to within a few megabytes.
std::uint64_t ReserveFor(std::uint64_t sizeBytes, std::uint64_t largestReserve);

// The reserve on folder's file system; largestReserve when it cannot be examined.
std::uint64_t ReserveIn(const std::string& folder, std::uint64_t largestReserve);

// The bytes an unprivileged writer may still use in folder; nothing when the
// folder cannot be examined.
std::optional<std::uint64_t> FreeBytes(const std::string& folder);

// True when folder's disk is known to have less than its reserve free.
bool BelowReserve(const std::string& folder, std::uint64_t largestReserve);

// The largest size the file open at fd may reach: the 4 GiB of a FAT file
// system, or the process's file-size limit; nothing when neither limits it.
std::optional<std::int64_t> LargestFileBytes(int fd);

// The folder that holds path.
std::string FolderOf(const std::string& path);

} // namespace zelk
