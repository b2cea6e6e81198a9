// Records a tiny recording with the client's own encoder, AVI writer and
// telemetry track, for the corpora of the repair and the replay's readers:
// UNFINISHED holds the file as a kill leaves it (the frames pushed to the
// disk, no index, no sizes), FINISHED the same file once the writer has
// finished it, and beside FINISHED lie its subtitles and its table of
// sensor readings, a few for each frame. Usage: fuzz_avi_repair_seed
// FINISHED UNFINISHED.

#include "picture/MjpegEncoder.h"
#include "recording/AviWriter.h"
#include "recording/TelemetryTrack.h"

#include <QDateTime>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FINISHED UNFINISHED\n", argv[0]);
        return 2;
    }
    constexpr int kWidth = 16;
    constexpr int kHeight = 8;
    constexpr int kFrames = 3;
    zelk::MjpegEncoder encoder;
    zelk::AviWriter writer;
    zelk::TelemetryTrack track;
    QDateTime time(QDate(2026, 5, 17), QTime(14, 3, 58, 250));
    if (!encoder.Open(kWidth, kHeight) ||
        writer.Open(argv[1], kWidth, kHeight, 25) != zelk::AviWriter::OpenResult::Opened ||
        !track.Start(QString::fromLocal8Bit(argv[1]), time))
        return 1;
    std::vector<std::uint8_t> y(kWidth * kHeight), cb(kWidth / 2 * kHeight, 128),
        cr(kWidth / 2 * kHeight, 128);
    for (int frame = 0; frame < kFrames; ++frame) {
        // Two readings while the frame before was the newest (none before
        // the first), the second of them a millisecond later.
        for (int reading = 0; reading < 2; ++reading) {
            const auto value = static_cast<std::int16_t>(frame * 100 - reading * 7 - 120);
            track.AddRecord({static_cast<std::uint8_t>(frame * 90), value, value, value, value,
                             static_cast<std::int16_t>(frame * 15 + reading),
                             static_cast<std::int16_t>(350 + frame - reading)},
                            time.addMSecs(reading), frame - 1);
        }
        time = time.addMSecs(40);
        for (std::size_t i = 0; i < y.size(); ++i)
            y[i] = static_cast<std::uint8_t>(i * 3 + frame * 40);
        zelk::EncodedPicture picture = encoder.Encode(y.data(), cb.data(), cr.data());
        if (!picture || !writer.Write(*picture))
            return 1;
    }
    if (!writer.Flush())
        return 1;
    std::filesystem::copy_file(argv[1], argv[2], std::filesystem::copy_options::overwrite_existing);
    return writer.Finish() && track.Finish() ? 0 : 1;
}
