/*
 * Opens files under an exclusive flock and tells files apart by device, inode and birth time. The
 * lock belongs to the open descriptor, so a LockedFile owns exactly one: moving hands it over, and
 * closing gives the lock up. Both IdentityOf forms share one statx query.
 */
#include "recording/LockedFile.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zelk {
namespace {

std::optional<FileIdentity> IdentityAt(int dirFd, const char* path, int flags) {
    struct statx info {};
    if (::statx(dirFd, path, flags, STATX_INO | STATX_BTIME, &info) != 0)
        return std::nullopt;
    FileIdentity identity;
    // Major 8, minor 1 becomes 0x800000001, so different pairs never collide.
    identity.device = (std::uint64_t{info.stx_dev_major} << 32) | info.stx_dev_minor;
    identity.inode = info.stx_ino;
    // statx can succeed without a birth time; the mask tells, and bornNs then stays 0.
    if ((info.stx_mask & STATX_BTIME) != 0)
        identity.bornNs =
            std::int64_t{info.stx_btime.tv_sec} * 1'000'000'000 + info.stx_btime.tv_nsec;
    return identity;
}

} // namespace

std::optional<FileIdentity> IdentityOf(int fd) {
    return IdentityAt(fd, "", AT_EMPTY_PATH);
}

std::optional<FileIdentity> IdentityOf(const std::string& path) {
    return IdentityAt(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW);
}

LockedFile::LockedFile(const std::string& path, int flags, Wait wait)
    : fd_(::open(path.c_str(), flags | O_CLOEXEC, 0666)) {
    if (fd_ < 0) {
        error_ = errno;
        return;
    }
    int result;
    // A signal can interrupt a waiting flock, which is then simply asked again.
    do
        result = ::flock(fd_, LOCK_EX | (wait == Wait::No ? LOCK_NB : 0));
    while (result != 0 && errno == EINTR);
    // Other flock errors leave the file open, with error_ still 0.
    if (result != 0 && errno == EWOULDBLOCK) {
        error_ = errno;
        Close();
    }
}

LockedFile::~LockedFile() {
    Close();
}

LockedFile::LockedFile(LockedFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), error_(other.error_) {}

LockedFile& LockedFile::operator=(LockedFile&& other) noexcept {
    if (this != &other) {
        // Gives up the lock held so far; on self-assignment this would lose the file, hence the
        // check above.
        Close();
        fd_ = std::exchange(other.fd_, -1);
        error_ = other.error_;
    }
    return *this;
}

bool LockedFile::IsBusy() const {
    return fd_ < 0 && error_ == EWOULDBLOCK;
}

void LockedFile::Close() {
    // Closing the only descriptor of the open file releases its lock.
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

} // namespace zelk
