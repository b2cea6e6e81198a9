/*
 * Answers how much room a folder's file system has, how much of it must stay free, and how large
 * one file there can get. The folder questions go through one statvfs call, Examine, whose failure
 * each caller turns into its own fallback. LargestFileBytes asks about an open descriptor instead,
 * since its limits belong to the file's own system and the process.
 */
#include "recording/DiskSpace.h"

#include <algorithm>

#include <sys/resource.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>

namespace zelk {
namespace {

// The share of a file system's size kept free at most: 5 %.
constexpr std::uint64_t kReserveShareDivisor = 20;
// FAT12/16/32 (f_type of statfs): a file's size is a 32-bit field.
constexpr long kMsdosMagic = 0x4d44;
// One byte short of 4 GiB.
constexpr std::int64_t kFatLargestFile = 0xFFFFFFFFll;

std::optional<struct statvfs> Examine(const std::string& folder) {
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0)
        return std::nullopt;
    return info;
}

} // namespace

std::uint64_t ReserveFor(std::uint64_t sizeBytes, std::uint64_t largestReserve) {
    // With 256 MiB as largestReserve, the two meet at 5 GiB; a 1 GiB card keeps about 51 MiB.
    return std::min(largestReserve, sizeBytes / kReserveShareDivisor);
}

std::uint64_t ReserveIn(const std::string& folder, std::uint64_t largestReserve) {
    const std::optional<struct statvfs> info = Examine(folder);
    if (!info)
        return largestReserve;
    return ReserveFor(std::uint64_t{info->f_blocks} * info->f_frsize, largestReserve);
}

std::optional<std::uint64_t> FreeBytes(const std::string& folder) {
    const std::optional<struct statvfs> info = Examine(folder);
    if (!info)
        return std::nullopt;
    // f_bavail leaves out the blocks kept for root, and counts in units of f_frsize.
    return std::uint64_t{info->f_bavail} * info->f_frsize;
}

bool BelowReserve(const std::string& folder, std::uint64_t largestReserve) {
    const std::optional<std::uint64_t> free = FreeBytes(folder);
    // Unknown free space counts as enough, so a failed query does not end a recording.
    return free.has_value() && *free < ReserveIn(folder, largestReserve);
}

std::optional<std::int64_t> LargestFileBytes(int fd) {
    std::optional<std::int64_t> largest;
    struct statfs system {};
    if (::fstatfs(fd, &system) == 0 && system.f_type == kMsdosMagic)
        largest = kFatLargestFile;
    struct rlimit limit {};
    // When both limits apply, the smaller one wins.
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        largest = std::min<std::int64_t>(largest.value_or(INT64_MAX),
                                         static_cast<std::int64_t>(limit.rlim_cur));
    return largest;
}

std::string FolderOf(const std::string& path) {
    // "/rec/a.avi" gives "/rec", "/a.avi" gives "/", and a bare "a.avi" gives ".".
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace zelk
