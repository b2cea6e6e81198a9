#pragma once

// One entry of the settings store with its section and default. Each
// subsystem declares its own entries beside its code, so that readers and
// writers never disagree on a name or a default.

#include "common/SettingsStore.h"

namespace zelk {

struct IntSetting {
    const char* section;
    const char* entry;
    int defaultValue;

    int Read() const {
        return GetProfileInt(QString::fromLatin1(section), QString::fromLatin1(entry),
                             defaultValue);
    }
    bool Write(int value) const {
        return WriteProfileInt(QString::fromLatin1(section), QString::fromLatin1(entry), value);
    }
    bool ReadBool() const { return Read() != 0; }
    bool WriteBool(bool value) const { return Write(value ? 1 : 0); }
};

struct StringSetting {
    const char* section;
    const char* entry;

    QString Read() const {
        return GetProfileString(QString::fromLatin1(section), QString::fromLatin1(entry));
    }
    bool Write(const QString& text) const {
        return WriteProfileString(QString::fromLatin1(section), QString::fromLatin1(entry), text);
    }
};

} // namespace zelk
