#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace zelk {

// Protects a secret for the current user: libsodium's secretbox with a random
// key kept in a file that only the user can read. The protected form is
// Base64 of nonce + ciphertext, so it can be stored as text.
class SecretBox {
public:
    // keyFile is created with mode 0600 on first use.
    explicit SecretBox(QString keyFile);

    // Empty on failure (no key could be made); the caller then stores nothing.
    QString Protect(const QString& secret) const;
    // Nothing when the text was not made by Protect with this user's key.
    std::optional<QString> Unprotect(const QString& protectedText) const;

private:
    std::optional<QByteArray> LoadKey(bool create) const;

    QString keyFile_;
};

} // namespace zelk
