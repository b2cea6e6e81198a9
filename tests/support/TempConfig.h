#pragma once

#include <QDir>
#include <QTemporaryDir>
#include <QtGlobal>

namespace zelk::test {

// Points XDG_CONFIG_HOME at a fresh temporary folder for its lifetime, and
// empties it on Reset() so a test can start from an empty store.
class TempConfig {
public:
    TempConfig() { qputenv("XDG_CONFIG_HOME", dir_.path().toLocal8Bit()); }

    QString Path() const { return dir_.path(); }

    void Reset() {
        QDir(dir_.path()).removeRecursively();
        QDir().mkpath(dir_.path());
    }

private:
    QTemporaryDir dir_;
};

} // namespace zelk::test
