#pragma once

// zelk-sim's scene as JPEG, for the decoding tests.

#include "VideoScene.h"
#include "VideoServer.h"
#include "picture/MjpegEncoder.h"

extern "C" {
#include <libavcodec/packet.h>
}

#include <cstdint>
#include <vector>

namespace zelk::test {

// The scene's current picture as zelk-sim streams it, at its default quality
// or another (2 for a picture closer to the scene). Empty when the encoder
// failed.
inline std::vector<std::uint8_t> EncodeScene(const sim::VideoScene& scene,
                                             int quality = sim::VideoServerOptions{}.quality) {
    MjpegEncoder encoder;
    if (!encoder.Open(scene.Width(), scene.Height(), sim::SceneEncoding(quality)))
        return {};
    const EncodedPicture jpeg = encoder.Encode(scene.Y(), scene.Cb(), scene.Cr());
    if (jpeg == nullptr)
        return {};
    return {jpeg->data, jpeg->data + jpeg->size};
}

} // namespace zelk::test
