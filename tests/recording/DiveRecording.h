#pragma once

// A short recording made as the program makes one, for the replay tests:
// Motion JPEG pictures written by AviWriter at 25 frames a second, each a
// flat grey of its own, and the table of readings beside it, written by
// TelemetryTrack, with readings at a few frames only.

#include "picture/MjpegEncoder.h"
#include "recording/AviWriter.h"
#include "recording/TelemetryTrack.h"

extern "C" {
#include <libavcodec/packet.h>
}

#include <QDateTime>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <map>
#include <vector>

namespace zelk::test {

class DiveRecording {
public:
    static constexpr int kWidth = 64;
    static constexpr int kHeight = 48;
    static constexpr int kRate = 25;
    static constexpr std::int64_t kFrameMs = 1000 / kRate;

    // The readings of the table: the frame each came at, its heading. Two
    // came while frame 20 was the newest: the later one is current.
    static const std::vector<std::pair<std::int64_t, std::int16_t>>& Readings() {
        static const std::vector<std::pair<std::int64_t, std::int16_t>> readings{
            {5, 5}, {10, 10}, {20, 20}, {20, 21}};
        return readings;
    }
    // The heading current at frame, or none before the first reading.
    static std::optional<std::int16_t> HeadingAt(std::int64_t frame) {
        std::optional<std::int16_t> heading;
        for (const auto& [at, value] : Readings())
            if (at <= frame)
                heading = value;
        return heading;
    }

    QDateTime Start() const { return QDateTime(QDate(2026, 5, 17), QTime(14, 3, 59)); }
    QString Path() const { return dir_.filePath(QStringLiteral("2026.05.17 14.03.59.avi")); }
    QString TablePath() const { return TelemetryTrack::TablePath(Path()); }
    QString Folder() const { return dir_.path(); }
    // The bytes of every picture, as written.
    const std::vector<std::vector<std::uint8_t>>& Frames() const { return frames_; }
    // When the reading of frame came: a little after the frame was written.
    QDateTime ReadingTime(std::int64_t frame) const {
        return Start().addMSecs(frame * kFrameMs + 10);
    }

    bool Record(int frames, bool withTable = true) {
        MjpegEncoder encoder;
        AviWriter writer;
        if (!encoder.Open(kWidth, kHeight) || writer.Open(Path().toStdString(), kWidth, kHeight,
                                                          kRate) != AviWriter::OpenResult::Opened)
            return false;
        TelemetryTrack track;
        if (withTable && !track.Start(Path(), Start()))
            return false;
        std::vector<std::uint8_t> y(kWidth * kHeight), cb(kWidth / 2 * kHeight, 128),
            cr(kWidth / 2 * kHeight, 128);
        for (int frame = 0; frame < frames; ++frame) {
            std::fill(y.begin(), y.end(), std::uint8_t(16 + frame * 4 % 220));
            EncodedPicture picture = encoder.Encode(y.data(), cb.data(), cr.data());
            if (picture == nullptr)
                return false;
            frames_.emplace_back(picture->data, picture->data + picture->size);
            if (!writer.Write(*picture))
                return false;
            for (const auto& [at, heading] : Readings()) {
                if (at != frame || !withTable)
                    continue;
                SensorRecord record;
                record.heading = heading;
                record.depth = static_cast<std::int16_t>(heading * 10);
                record.light = 100;
                track.AddRecord(record, ReadingTime(frame), frame);
            }
        }
        return writer.Finish() && (!withTable || track.Finish());
    }

private:
    QTemporaryDir dir_;
    std::vector<std::vector<std::uint8_t>> frames_;
};

} // namespace zelk::test
