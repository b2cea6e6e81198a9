#include "platform/SecretBox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sodium.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zelk {
namespace {

bool SodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Writes a new key with owner-only permissions from the start, so it is
// never readable by others even for a moment. O_EXCL loses a race cleanly.
bool CreateKeyFile(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QByteArray key(crypto_secretbox_KEYBYTES, Qt::Uninitialized);
    randombytes_buf(key.data(), static_cast<std::size_t>(key.size()));
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, key.constData(), static_cast<std::size_t>(key.size())) ==
                         static_cast<ssize_t>(key.size());
    ::close(fd);
    sodium_memzero(key.data(), static_cast<std::size_t>(key.size()));
    return written;
}

} // namespace

SecretBox::SecretBox(QString keyFile) : keyFile_(std::move(keyFile)) {}

std::optional<QByteArray> SecretBox::LoadKey(bool create) const {
    if (!SodiumReady())
        return std::nullopt;
    if (create && !QFileInfo::exists(keyFile_))
        CreateKeyFile(keyFile_);
    QFile file(keyFile_);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray key = file.read(crypto_secretbox_KEYBYTES + 1);
    if (key.size() != crypto_secretbox_KEYBYTES)
        return std::nullopt;
    return key;
}

QString SecretBox::Protect(const QString& secret) const {
    const std::optional<QByteArray> key = LoadKey(true);
    if (!key)
        return {};
    const QByteArray plain = secret.toUtf8();
    QByteArray sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(),
                      Qt::Uninitialized);
    auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.constData()),
                          static_cast<unsigned long long>(plain.size()), nonce,
                          reinterpret_cast<const unsigned char*>(key->constData()));
    return QString::fromLatin1(sealed.toBase64());
}

std::optional<QString> SecretBox::Unprotect(const QString& protectedText) const {
    const std::optional<QByteArray> key = LoadKey(false);
    if (!key)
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
                                   reinterpret_cast<const unsigned char*>(key->constData())) != 0)
        return std::nullopt;
    return QString::fromUtf8(plain);
}

} // namespace zelk
