#pragma once

// The per-user settings store. Nothing is cached: every read goes to the
// store and every write reaches the file at once. A failed read gives the
// default; a failed write is not reported to the user and leaves the earlier
// value in place. Each write rewrites and syncs the whole file, so settings
// that change together are written together.
//
// The store is a QSettings INI file in the user's configuration folder
// ($XDG_CONFIG_HOME/<company>/ZELK Client.ini). The root section is the top
// level of the file; every other section is a group.

#include <QString>

#include <span>

namespace zelk {

// Selects the company folder of the store; called once at start-up before
// any other operation.
void SetRegistryKey(const QString& company);

int GetProfileInt(const QString& section, const QString& entry, int defaultValue);
bool WriteProfileInt(const QString& section, const QString& entry, int value);
QString GetProfileString(const QString& section, const QString& entry,
                         const QString& defaultValue = QString());
bool WriteProfileString(const QString& section, const QString& entry, const QString& text);

// Several integer entries in one write: all of them reach the file, or none.
struct ProfileInt {
    QString section;
    QString entry;
    int value;
};
bool WriteProfileInts(std::span<const ProfileInt> entries);

// Path of the store's file, for the README and for tests.
QString SettingsFilePath();

} // namespace zelk
