/*
 * Opens the path first and checks the descriptor after, so the file checked is the one read.
 */
#include "recording/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zelk {

bool OpenRegularFile(const QString& path, QFile& file, qint64& size) {
    // Not blocking: opening a pipe waits for a writer otherwise.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat info {};
    // file owns fd only once its open succeeds; a failure before that must close fd here.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    size = info.st_size;
    return true;
}

} // namespace zelk
