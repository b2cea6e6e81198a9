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
    // What became of the key file when the box was opened.
    enum class KeyState {
        Ready,           // a sound key, found or made where there was none
        ReplacedDamaged, // it was not a key: a fresh one took its place
        ReplacedUnsafe,  // someone else owned it or had access to it: a fresh one took its place
        Unavailable,     // no key could be read or made: nothing can be protected
    };

    // Opens the key in keyFile, making one when there is none. A key file is
    // trusted only as a plain file of this user's that nobody else may touch;
    // one that is damaged or not trusted is replaced at once, since what it
    // protected is lost (or exposed) anyway. A new key is written to the disk
    // before it takes the file's name, so that a power cut cannot leave a
    // damaged one behind.
    explicit SecretBox(const QString& keyFile);
    ~SecretBox();
    SecretBox(const SecretBox&) = delete;
    SecretBox& operator=(const SecretBox&) = delete;

    KeyState State() const { return state_; }

    // Empty on failure (no key); the caller then stores nothing.
    QString Protect(const QString& secret) const;
    // Nothing when the text was not made by Protect with this user's key.
    std::optional<QString> Unprotect(const QString& protectedText) const;

private:
    QByteArray key_; // empty when unavailable; wiped on destruction
    KeyState state_ = KeyState::Unavailable;
};

} // namespace zelk
