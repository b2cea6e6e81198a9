// Records a tiny recording with the client's own encoder and AVI writer, for
// the repair's corpus: UNFINISHED holds the file as a kill leaves it (the
// frames pushed to the disk, no index, no sizes), FINISHED the same file
// once the writer has finished it. Usage: fuzz_avi_repair_seed FINISHED
// UNFINISHED.

#include "picture/MjpegEncoder.h"
#include "recording/AviWriter.h"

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
    if (!encoder.Open(kWidth, kHeight) ||
        writer.Open(argv[1], kWidth, kHeight, 25) != zelk::AviWriter::OpenResult::Opened)
        return 1;
    std::vector<std::uint8_t> y(kWidth * kHeight), cb(kWidth / 2 * kHeight, 128),
        cr(kWidth / 2 * kHeight, 128);
    for (int frame = 0; frame < kFrames; ++frame) {
        for (std::size_t i = 0; i < y.size(); ++i)
            y[i] = static_cast<std::uint8_t>(i * 3 + frame * 40);
        zelk::EncodedPicture picture = encoder.Encode(y.data(), cb.data(), cr.data());
        if (!picture || !writer.Write(*picture))
            return 1;
    }
    if (!writer.Flush())
        return 1;
    std::filesystem::copy_file(argv[1], argv[2], std::filesystem::copy_options::overwrite_existing);
    return writer.Finish() ? 0 : 1;
}
