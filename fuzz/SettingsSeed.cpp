// Writes a settings file with the client's own writers, for the settings
// corpus: every entry that the client reads back, the sealed password (with
// the fuzzing's key) among them. Usage: fuzz_settings_seed OUTPUT
// [password [machine-id [ip]]].

#include "SettingsHome.h"

#include "link/ConnectEntries.h"
#include "link/ConnectSettings.h"
#include "picture/ImageFilters.h"
#include "video/VideoSettings.h"

#include <QFile>

#include <cstdio>

int main(int argc, char** argv) {
    using namespace zelk;
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT [password [machine-id [ip]]]\n", argv[0]);
        return 2;
    }
    const QString path = fuzz::UseSettingsHome();
    const auto arg = [&](int i, const char* fallback) {
        return QString::fromUtf8(i < argc ? argv[i] : fallback);
    };
    FilterSettings filters;
    filters.contrastOn = filters.colourOn = filters.saturationOn = filters.brightnessOn = 1;
    filters.colourAuto = 0;
    filters.colourCb = -12;
    filters.colourCr = 40;
    const bool written = SavePassword(arg(2, "secret")).isEmpty() &&
                         settings::kMachineId.Write(arg(3, "00-11-22-33-44-55")) &&
                         settings::kMachineIp.Write(arg(4, "127.0.0.1")) &&
                         settings::kConnection.WriteBool(true) &&
                         settings::kRemote.WriteBool(true) && settings::kVideoMode.Write(1) &&
                         settings::kAddText.WriteBool(true);
    SaveFilterSettings(filters);
    QFile::remove(QString::fromLocal8Bit(argv[1]));
    if (!written || !QFile::copy(path, QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "could not write the settings\n");
        return 1;
    }
    return 0;
}
