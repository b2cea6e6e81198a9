#pragma once

// A file held open under an advisory lock (flock) that every copy of the
// program honours: a recording is locked by its writer while it is written
// and by a repair while it is repaired, so that one copy never repairs what
// another is still writing; the journal's lock file is locked while the
// journal is read and rewritten.

#include <cstdint>
#include <optional>
#include <string>

namespace zelk {

// Which file a path named when it was recorded: a file put in its place
// since (even one that got the same inode number after ours was deleted)
// has another identity. The birth time is 0 where the file system keeps none.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t bornNs = 0;

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of the open file fd, or of the file at path itself (a link
// is not followed).
std::optional<FileIdentity> IdentityOf(int fd);
std::optional<FileIdentity> IdentityOf(const std::string& path);

class LockedFile {
public:
    enum class Wait { No, Yes };

    LockedFile() = default;
    // Opens path with flags (O_CLOEXEC is added; O_CREAT creates with mode
    // 0666 less the umask) and takes the exclusive lock, waiting for another
    // holder when asked to. On failure the file is closed: Error() tells why,
    // EWOULDBLOCK when another holder has it. A file system that keeps no
    // locks (an NFS mount without its lock service) leaves the file open
    // unlocked: no other copy can hold it there either.
    LockedFile(const std::string& path, int flags, Wait wait);
    ~LockedFile();
    LockedFile(LockedFile&& other) noexcept;
    LockedFile& operator=(LockedFile&& other) noexcept;

    // Open, and locked where the file system keeps locks.
    bool IsOpen() const { return fd_ >= 0; }
    // Another copy holds the lock.
    bool IsBusy() const;
    int Error() const { return error_; }
    int Descriptor() const { return fd_; }

private:
    void Close();

    int fd_ = -1;
    int error_ = 0;
};

} // namespace zelk
