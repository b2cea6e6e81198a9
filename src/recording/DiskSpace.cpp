#include "recording/DiskSpace.h"

#include <algorithm>

#include <sys/statvfs.h>

namespace zelk {
namespace {

// The share of a file system's size kept free at most: 5 %.
constexpr std::uint64_t kReserveShareDivisor = 20;

std::optional<struct statvfs> Examine(const std::string& folder) {
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0)
        return std::nullopt;
    return info;
}

} // namespace

std::uint64_t ReserveFor(std::uint64_t sizeBytes, std::uint64_t largestReserve) {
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
    return std::uint64_t{info->f_bavail} * info->f_frsize;
}

bool BelowReserve(const std::string& folder, std::uint64_t largestReserve) {
    const std::optional<std::uint64_t> free = FreeBytes(folder);
    return free.has_value() && *free < ReserveIn(folder, largestReserve);
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace zelk
