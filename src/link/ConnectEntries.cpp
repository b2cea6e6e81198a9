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

QString LoadSavedPassword() {
    const QString stored = settings::kPassword.Read();
    if (stored.isEmpty())
        return {};
    return UserSecretBox().Unprotect(stored).value_or(QString());
}

bool SavePassword(const QString& password) {
    const QString sealed = UserSecretBox().Protect(password);
    return !sealed.isEmpty() && settings::kPassword.Write(sealed);
}

} // namespace zelk
