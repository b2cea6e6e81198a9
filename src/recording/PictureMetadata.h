#pragma once

// What a snapshot's file says of its picture besides the pixels, as the
// standard EXIF tags that photo programs and exiftool read: when the picture
// was taken, where the vehicle was (depth, heading and the caption's text, from
// fresh readings only) and which program made it.

#include "sensors/SensorRecord.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace zelk {

struct PictureMetadata {
    QDateTime localTime;                  // when the picture was taken, to the millisecond
    std::optional<SensorRecord> readings; // none when they were stale or off
};

// Puts metadata into jpeg as an EXIF segment after its header; the rest of
// the file stays byte for byte as it was. Returns an empty text, or why the
// metadata could not be added, with jpeg left as it was.
QString AddPictureMetadata(QByteArray& jpeg, const PictureMetadata& metadata);

} // namespace zelk
