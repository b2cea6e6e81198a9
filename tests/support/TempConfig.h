#pragma once

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtGlobal>

namespace zelk::test {

// Points the settings store at a fresh temporary folder for its lifetime,
// and empties it on Reset() so a test can start from an empty store.
// QSettings reads XDG_CONFIG_HOME only once per process, so the folder is
// also handed to it directly: each fixture really gets a store of its own.
// The user's videos folder (where dives are logged unless set) lies in it
// too, named by the XDG user folders' file there, so that no test writes
// into the home folder.
class TempConfig {
public:
    TempConfig() {
        qputenv("XDG_CONFIG_HOME", dir_.path().toLocal8Bit());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir_.path());
        NameVideosFolder();
    }

    QString Path() const { return dir_.path(); }

    void Reset() {
        QDir(dir_.path()).removeRecursively();
        QDir().mkpath(dir_.path());
        NameVideosFolder();
    }

private:
    void NameVideosFolder() const {
        QFile dirs(QDir(dir_.path()).filePath(QStringLiteral("user-dirs.dirs")));
        if (dirs.open(QIODevice::WriteOnly))
            dirs.write("XDG_VIDEOS_DIR=\"" + QDir(dir_.path()).filePath("videos").toLocal8Bit() +
                       "\"\n");
    }

    QTemporaryDir dir_;
};

} // namespace zelk::test
