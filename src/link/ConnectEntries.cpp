#include "link/ConnectEntries.h"

#include "link/ConnectSettings.h"
#include "platform/SecretBox.h"

#include <QFileInfo>

#include <arpa/inet.h>

namespace zelk {
namespace {

SecretBox UserSecretBox() {
    // The key lives beside the settings file, in the user's own folder.
    return SecretBox(QFileInfo(SettingsFilePath()).absolutePath() + QStringLiteral("/secret.key"));
}

// What the operator must hear about the key of the saved password; empty
// when nothing.
QString KeyNotice(SecretBox::KeyState state) {
    switch (state) {
    case SecretBox::KeyState::ReplacedDamaged:
        return QStringLiteral("The key that protects the saved password was damaged, so a new key "
                              "was made. A password saved with the old key is lost.");
    case SecretBox::KeyState::ReplacedUnsafe:
        return QStringLiteral(
            "The key that protects the saved password was not safe (it belonged to another user, "
            "or others had access to it), so a new key was made. A password saved with the old "
            "key is lost.");
    default:
        return {};
    }
}

} // namespace

QString CleanMachineId(const QString& typed) {
    QString cleaned = typed;
    cleaned.remove(QLatin1Char('-'));
    cleaned.remove(QLatin1Char(' '));
    return cleaned;
}

Ipv4 ParseMachineIp(const QString& typed) {
    // inet_addr stops at an embedded zero byte; such text is not an address.
    const QByteArray text = typed.toLocal8Bit();
    if (text.contains('\0'))
        return kInvalidIpv4;
    return ::inet_addr(text.constData());
}

QString ConnectedTitle(bool deviceKindZelk, Ipv4 server) {
    const QString where = server == kLoopbackIpv4 ? QStringLiteral("the local machine")
                                                  : QString::fromStdString(FormatIpv4(server));
    return QStringLiteral("ZELK Client - connected to the %1 at %2")
        .arg(deviceKindZelk ? QStringLiteral("digital zelk") : QStringLiteral("digital helm"),
             where);
}

SavedPassword LoadSavedPassword() {
    const QString stored = settings::kPassword.Read();
    if (stored.isEmpty())
        return {};
    const SecretBox box = UserSecretBox();
    return {box.Unprotect(stored).value_or(QString()), KeyNotice(box.State())};
}

QString SavePassword(const QString& password) {
    const SecretBox box = UserSecretBox();
    const QString sealed = box.Protect(password);
    if (sealed.isEmpty())
        return QStringLiteral("The password could not be saved: no key could be made to "
                              "protect it.");
    settings::kPassword.Write(sealed); // a failed write goes unreported, as for every setting
    return KeyNotice(box.State());
}

} // namespace zelk
