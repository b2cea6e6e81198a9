#pragma once

// What was dived (kDiveInfoFile, see DiveFormat.h): the vehicle and the times
// of the login and of the disconnection, written by the log as the dive
// begins and again as it ends, and read back for the dive's report.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

namespace zelk::dive {

struct DiveInfo {
    QString vehicleKind;    // "Digital ZELK" or "Digital Helm"
    QString vehicleAddress; // dotted
    std::optional<QDateTime> start;
    std::optional<QDateTime> end; // none while the dive goes on, or when it never ended
};

struct DiveInfoRead {
    DiveInfo info;
    // Lines that did not read as a key of ours with its value.
    std::int64_t skippedLines = 0;
};

class DiveInfoFile {
public:
    // A larger file is no file of ours: it is not read.
    static constexpr qint64 kLargest = 64 * 1024;

    static QByteArray Text(const DiveInfo& info);
    // Reads the file at path, a regular file; a missing one reads as empty,
    // one larger than kLargest as one line skipped.
    static DiveInfoRead Read(const QString& path);
};

} // namespace zelk::dive
