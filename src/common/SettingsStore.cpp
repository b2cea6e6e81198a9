#include "common/SettingsStore.h"

#include "common/AppIdentity.h"

#include <QCoreApplication>
#include <QSettings>

#include <mutex>

namespace zelk {
namespace {

std::mutex companyMutex;
QString& Company() {
    static QString company = kOrganisationName;
    return company;
}

QString CurrentCompany() {
    std::lock_guard lock(companyMutex);
    return Company();
}

QString Key(const QString& section, const QString& entry) {
    return section.isEmpty() ? entry : section + QLatin1Char('/') + entry;
}

// A fresh QSettings per operation keeps the rule "every read goes to the
// store": QSettings re-reads the file when it has changed on disk.
QSettings Open() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, CurrentCompany(), kAppName);
}

// One rewrite of the file, whatever setValues sets.
template <typename SetValues> bool Write(SetValues setValues) {
    QSettings settings = Open();
    if (settings.status() != QSettings::NoError || !settings.isWritable())
        return false;
    setValues(settings);
    settings.sync();
    return settings.status() == QSettings::NoError;
}

bool Write(const QString& section, const QString& entry, const QVariant& value) {
    return Write([&](QSettings& settings) { settings.setValue(Key(section, entry), value); });
}

} // namespace

void SetRegistryKey(const QString& company) {
    std::lock_guard lock(companyMutex);
    Company() = company;
}

int GetProfileInt(const QString& section, const QString& entry, int defaultValue) {
    const QSettings settings = Open();
    const QVariant value = settings.value(Key(section, entry));
    if (!value.isValid())
        return defaultValue;
    bool ok = false;
    const qlonglong number = value.toLongLong(&ok);
    if (!ok)
        return defaultValue;
    // Stored as a 32-bit value: keep only the low 32 bits, as a DWORD read would.
    return static_cast<int>(static_cast<quint32>(number));
}

bool WriteProfileInt(const QString& section, const QString& entry, int value) {
    return Write(section, entry, value);
}

QString GetProfileString(const QString& section, const QString& entry,
                         const QString& defaultValue) {
    const QSettings settings = Open();
    const QVariant value = settings.value(Key(section, entry));
    if (!value.isValid() || !value.canConvert<QString>())
        return defaultValue;
    return value.toString();
}

bool WriteProfileString(const QString& section, const QString& entry, const QString& text) {
    return Write(section, entry, text);
}

bool WriteProfileInts(std::span<const ProfileInt> entries) {
    return Write([&](QSettings& settings) {
        for (const ProfileInt& e : entries)
            settings.setValue(Key(e.section, e.entry), e.value);
    });
}

QString SettingsFilePath() {
    return Open().fileName();
}

} // namespace zelk
