#include "recording/PictureMetadata.h"

#include "common/AppIdentity.h"
#include "recording/Caption.h"

#include <exiv2/exiv2.hpp>

#include <cstdlib>
#include <exception>
#include <string>

namespace zelk {
namespace {

constexpr int kSecondsPerMinute = 60;
constexpr int kMinutesPerHour = 60;
constexpr int kDegreesPerTurn = 360;
constexpr int kDecimetresPerMetre = 10;

std::string Text(const QString& text) {
    return text.toStdString(); // UTF-8, as photo programs read EXIF texts
}

// "+01:00", "-03:30": the local time's distance from UTC.
QString UtcOffsetText(int offsetSeconds) {
    const int minutes = std::abs(offsetSeconds) / kSecondsPerMinute;
    return QStringLiteral("%1%2:%3")
        .arg(offsetSeconds < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(minutes / kMinutesPerHour, 2, 10, QLatin1Char('0'))
        .arg(minutes % kMinutesPerHour, 2, 10, QLatin1Char('0'));
}

Exiv2::ExifData ExifOf(const PictureMetadata& metadata) {
    const QDateTime& time = metadata.localTime;
    Exiv2::ExifData exif;
    exif["Exif.Image.Software"] = Text(kAppName + QLatin1Char(' ') + AppVersion());
    // The version that knows the offset of the time and the water depth: "0231".
    exif["Exif.Photo.ExifVersion"] = "48 50 51 49";
    exif["Exif.Photo.DateTimeOriginal"] =
        Text(time.toString(QStringLiteral("yyyy:MM:dd HH:mm:ss")));
    exif["Exif.Photo.SubSecTimeOriginal"] =
        Text(QStringLiteral("%1").arg(time.time().msec(), 3, 10, QLatin1Char('0')));
    exif["Exif.Photo.OffsetTimeOriginal"] = Text(UtcOffsetText(time.offsetFromUtc()));
    if (!metadata.readings)
        return exif;
    const SensorRecord& record = *metadata.readings;
    exif["Exif.Image.ImageDescription"] = Text(CaptionText(time, record));
    exif["Exif.Photo.WaterDepth"] = Exiv2::Rational(record.depth, kDecimetresPerMetre);
    // The compass's reading is not range checked; the tag holds 0 to 359.99.
    const int heading = (record.heading % kDegreesPerTurn + kDegreesPerTurn) % kDegreesPerTurn;
    exif["Exif.GPSInfo.GPSVersionID"] = "2 3 0 0";
    exif["Exif.GPSInfo.GPSImgDirectionRef"] = "M"; // magnetic north
    exif["Exif.GPSInfo.GPSImgDirection"] = Exiv2::URational(heading, 1);
    return exif;
}

} // namespace

QString AddPictureMetadata(QByteArray& jpeg, const PictureMetadata& metadata) {
    // libexiv2 reports every failure by an exception; none leaves this function.
    try {
        const auto image = Exiv2::ImageFactory::open(
            reinterpret_cast<const Exiv2::byte*>(jpeg.constData()), jpeg.size());
        image->setExifData(ExifOf(metadata));
        image->writeMetadata(); // into the image's own memory; jpeg is only read
        // Memory, which needs no opening to be read.
        Exiv2::BasicIo& written = image->io();
        jpeg = QByteArray(reinterpret_cast<const char*>(written.mmap()),
                          static_cast<qsizetype>(written.size()));
        return {};
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
}

} // namespace zelk
