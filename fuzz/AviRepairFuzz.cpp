// The repair of a recording left unfinished: one input is the file as the
// disk holds it, repaired in memory. A file the repair finished is repaired
// again, which must change nothing: a finished file comes out the same.

#include "recording/AviRepair.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::vector<std::uint8_t> Contents(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        std::abort();
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size));
    if (::pread(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
        std::abort();
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const int fd = ::memfd_create("avi_repair", MFD_CLOEXEC);
    if (fd < 0 || ::ftruncate(fd, 0) != 0 ||
        ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        std::abort();
    const zelk::AviRepairResult first = zelk::RepairAvi(fd);
    if (!first.repaired)
        return 0;
    const std::vector<std::uint8_t> repaired = Contents(fd);
    const zelk::AviRepairResult again = zelk::RepairAvi(fd);
    if (!again.repaired || again.frames != first.frames || Contents(fd) != repaired)
        std::abort();
    return 0;
}
