// Writes zelk-sim's moving scene, encoded as zelk-sim streams it, to a
// Motion JPEG AVI file with the client's own writer: a recording whose
// pictures cost the decoder what the live stream's do, so that a replay of it
// and the live picture can be measured against each other.
//   zelk-scene-clip PATH WIDTH HEIGHT SECONDS
#include "VideoScene.h"
#include "VideoServer.h"
#include "picture/MjpegEncoder.h"
#include "recording/AviWriter.h"

extern "C" {
#include <libavcodec/packet.h>
}

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    using namespace zelk;
    if (argc != 5) {
        std::fprintf(stderr, "usage: zelk-scene-clip PATH WIDTH HEIGHT SECONDS\n");
        return 2;
    }
    const std::string path = argv[1];
    const int width = std::atoi(argv[2]);
    const int height = std::atoi(argv[3]);
    const int seconds = std::atoi(argv[4]);
    constexpr int kFramesPerSecond = 25;
    if (width < 2 || width % 2 != 0 || height < 1 || seconds < 1) {
        std::fprintf(stderr,
                     "zelk-scene-clip: an even width, a height and seconds, all positive\n");
        return 2;
    }
    sim::VideoScene scene(width, height);
    MjpegEncoder encoder;
    if (!encoder.Open(width, height, sim::SceneEncoding(sim::VideoServerOptions{}.quality))) {
        std::fprintf(stderr, "zelk-scene-clip: the encoder did not open\n");
        return 1;
    }
    AviWriter writer;
    if (writer.Open(path, width, height, kFramesPerSecond) != AviWriter::OpenResult::Opened) {
        std::fprintf(stderr, "zelk-scene-clip: %s could not be written\n", path.c_str());
        return 1;
    }
    for (std::int64_t frame = 0; frame < std::int64_t{seconds} * kFramesPerSecond; ++frame) {
        scene.Render(frame);
        const EncodedPicture picture = encoder.Encode(scene.Y(), scene.Cb(), scene.Cr());
        if (picture == nullptr || !writer.Write(*picture)) {
            std::fprintf(stderr, "zelk-scene-clip: frame %lld failed\n", (long long)frame);
            return 1;
        }
    }
    return writer.Finish() ? 0 : 1;
}
