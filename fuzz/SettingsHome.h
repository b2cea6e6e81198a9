#pragma once

// A settings folder of the fuzzing's own, made on first use and removed at
// exit, with a fixed key beside the settings file: the sealed password in
// the corpus opens with it, so the fuzzer starts from a value that the client
// itself sealed. Returns the settings file's path.

#include "common/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdlib>

namespace zelk::fuzz {

inline QString UseSettingsHome() {
    static QTemporaryDir home;
    static const QString file = [] {
        if (!home.isValid() || ::setenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()), 1) != 0)
            std::abort();
        const QString path = SettingsFilePath();
        const QString folder = QFileInfo(path).absolutePath();
        QFile key(folder + QStringLiteral("/secret.key"));
        if (!QDir().mkpath(folder) || !key.open(QIODevice::WriteOnly) ||
            key.write(QByteArray(32, '\x5A')) != 32)
            std::abort();
        return path;
    }();
    return file;
}

} // namespace zelk::fuzz
