#pragma once

// What a photo program reads from a snapshot's EXIF (through libexiv2), and
// the file without its EXIF segment, to compare with the encoder's own JPEG.

#include <QByteArray>

#include <exiv2/exiv2.hpp>

#include <exception>
#include <map>
#include <string>

namespace zelk::test {

using ExifTags = std::map<std::string, std::string>;

// Each tag's key ("Exif.Photo.WaterDepth") and value as libexiv2 writes it
// ("125/10"), but the links to the sub-directories; none when the bytes hold
// no picture libexiv2 knows.
inline ExifTags ReadExifTags(const QByteArray& jpeg) {
    ExifTags tags;
    try {
        const auto image = Exiv2::ImageFactory::open(
            reinterpret_cast<const Exiv2::byte*>(jpeg.constData()), jpeg.size());
        image->readMetadata();
        for (const Exiv2::Exifdatum& datum : image->exifData())
            if (datum.key() != "Exif.Image.ExifTag" && datum.key() != "Exif.Image.GPSTag")
                tags[datum.key()] = datum.toString();
    } catch (const std::exception&) {
    }
    return tags;
}

// The JPEG with its first EXIF segment (APP1 "Exif\0\0" before the scan)
// taken out.
inline QByteArray WithoutExifSegment(QByteArray jpeg) {
    const auto byte = [&](qsizetype at) { return static_cast<unsigned char>(jpeg.at(at)); };
    constexpr unsigned char kApp1 = 0xE1;
    constexpr unsigned char kStartOfScan = 0xDA;
    const QByteArray exifName("Exif\0\0", 6);
    qsizetype at = 2; // after the start of image
    while (at + 4 <= jpeg.size() && byte(at) == 0xFF && byte(at + 1) != kStartOfScan) {
        const qsizetype length = byte(at + 2) << 8 | byte(at + 3);
        if (byte(at + 1) == kApp1 && jpeg.mid(at + 4, exifName.size()) == exifName)
            return jpeg.remove(at, 2 + length);
        at += 2 + length;
    }
    return jpeg;
}

} // namespace zelk::test
