#include "platform/SecretBox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sodium.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zelk {
namespace {

bool SodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

enum class KeyFile {
    Sound,
    Missing,
    Damaged,    // not the size of a key
    Unsafe,     // not a plain file of this user's that nobody else may touch
    Unreadable, // for a reason that may pass (no descriptor left, a disk error): left alone
};

bool ReadExactly(int fd, QByteArray& buffer) {
    qsizetype have = 0;
    while (have < buffer.size()) {
        const ssize_t got =
            ::read(fd, buffer.data() + have, static_cast<std::size_t>(buffer.size() - have));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        have += got;
    }
    return true;
}

// Reads the key at path into key, which is changed only when the key is
// sound. A key that others may read protects nothing, and one that someone
// else owns or may write may have been put there to read what it seals.
KeyFile ReadKey(const QByteArray& path, QByteArray& key) {
    // Never through a link, and never waiting on a pipe put in its place.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT)
            return KeyFile::Missing;
        return errno == ELOOP || errno == EACCES || errno == EPERM ? KeyFile::Unsafe
                                                                   : KeyFile::Unreadable;
    }
    QByteArray read(crypto_secretbox_KEYBYTES, Qt::Uninitialized);
    const auto check = [&] {
        struct stat info {};
        if (::fstat(fd, &info) != 0)
            return KeyFile::Unreadable;
        if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0)
            return KeyFile::Unsafe;
        if (info.st_size != crypto_secretbox_KEYBYTES)
            return KeyFile::Damaged;
        return ReadExactly(fd, read) ? KeyFile::Sound : KeyFile::Unreadable;
    };
    const KeyFile found = check();
    ::close(fd);
    if (found == KeyFile::Sound)
        key.swap(read);
    sodium_memzero(read.data(), static_cast<std::size_t>(read.size())); // what is left over
    return found;
}

void SyncFolder(const QString& folder) {
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Writes a fresh key into a file of its own beside path, readable by its
// owner only from the start, puts it on the disk, and only then gives it
// path's name: in place of the file there when replace is set, else only
// where there is still none, so that of two copies of the program making the
// first key at the same moment the later one takes the other's.
bool InstallFreshKey(const QString& path, bool replace) {
    const QString folder = QFileInfo(path).absolutePath();
    QDir().mkpath(folder);
    QByteArray fresh = QFile::encodeName(path + QStringLiteral(".XXXXXX"));
    const int fd = ::mkostemp(fresh.data(), O_CLOEXEC); // mode 0600
    if (fd < 0)
        return false;
    unsigned char key[crypto_secretbox_KEYBYTES];
    randombytes_buf(key, sizeof key);
    bool written =
        ::write(fd, key, sizeof key) == static_cast<ssize_t>(sizeof key) && ::fsync(fd) == 0;
    sodium_memzero(key, sizeof key);
    written = ::close(fd) == 0 && written;

    const QByteArray target = QFile::encodeName(path);
    bool installed = false;
    if (written && replace)
        installed = ::rename(fresh.constData(), target.constData()) == 0;
    else if (written)
        installed = ::link(fresh.constData(), target.constData()) == 0 || errno == EEXIST;
    if (!installed || !replace)
        ::unlink(fresh.constData());
    if (installed)
        SyncFolder(folder);
    return installed;
}

} // namespace

SecretBox::SecretBox(const QString& keyFile) {
    if (!SodiumReady())
        return;
    const QByteArray path = QFile::encodeName(keyFile);
    const KeyFile found = ReadKey(path, key_);
    if (found == KeyFile::Sound) {
        state_ = KeyState::Ready;
        return;
    }
    // Read back in any case: another copy of the program may have been first.
    if (found == KeyFile::Unreadable || !InstallFreshKey(keyFile, found != KeyFile::Missing) ||
        ReadKey(path, key_) != KeyFile::Sound)
        return;
    switch (found) {
    case KeyFile::Damaged:
        state_ = KeyState::ReplacedDamaged;
        break;
    case KeyFile::Unsafe:
        state_ = KeyState::ReplacedUnsafe;
        break;
    default:
        state_ = KeyState::Ready;
    }
}

SecretBox::~SecretBox() {
    if (!key_.isEmpty())
        sodium_memzero(key_.data(), static_cast<std::size_t>(key_.size()));
}

QString SecretBox::Protect(const QString& secret) const {
    if (key_.isEmpty())
        return {};
    const QByteArray plain = secret.toUtf8();
    QByteArray sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(),
                      Qt::Uninitialized);
    auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.constData()),
                          static_cast<unsigned long long>(plain.size()), nonce,
                          reinterpret_cast<const unsigned char*>(key_.constData()));
    return QString::fromLatin1(sealed.toBase64());
}

std::optional<QString> SecretBox::Unprotect(const QString& protectedText) const {
    if (key_.isEmpty())
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(protectedText.toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const QByteArray& sealed = *decoded;
    if (sealed.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        return std::nullopt;
    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.constData());
    const qsizetype cipherSize = sealed.size() - crypto_secretbox_NONCEBYTES;
    QByteArray plain(cipherSize - crypto_secretbox_MACBYTES, Qt::Uninitialized);
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                   nonce + crypto_secretbox_NONCEBYTES,
                                   static_cast<unsigned long long>(cipherSize), nonce,
                                   reinterpret_cast<const unsigned char*>(key_.constData())) != 0)
        return std::nullopt;
    return QString::fromUtf8(plain);
}

} // namespace zelk
