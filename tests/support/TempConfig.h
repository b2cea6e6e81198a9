#pragma once

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QtGlobal>

namespace zelk::test {

// Points the settings store at a fresh temporary folder for its lifetime,
// and empties it on Reset() so a test can start from an empty store.
// QSettings reads XDG_CONFIG_HOME only once per process, so the folder is
// also handed to it directly: each fixture really gets a store of its own.
class TempConfig {
public:
    TempConfig() {
        qputenv("XDG_CONFIG_HOME", dir_.path().toLocal8Bit());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir_.path());
    }

    QString Path() const { return dir_.path(); }

    void Reset() {
        QDir(dir_.path()).removeRecursively();
        QDir().mkpath(dir_.path());
    }

private:
    QTemporaryDir dir_;
};

} // namespace zelk::test
