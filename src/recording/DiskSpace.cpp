#include "recording/DiskSpace.h"

#include <sys/statvfs.h>

namespace zelk {

std::optional<std::uint64_t> FreeBytes(const std::string& folder) {
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0)
        return std::nullopt;
    return std::uint64_t{info.f_bavail} * info.f_frsize;
}

bool BelowReserve(const std::string& folder, std::uint64_t reserve) {
    const std::optional<std::uint64_t> free = FreeBytes(folder);
    return free.has_value() && *free < reserve;
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace zelk
