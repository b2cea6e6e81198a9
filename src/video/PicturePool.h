#pragma once

// The planes of processed pictures, shared without copying: the video source
// makes a picture in a block no one else holds, then shares it read-only
// with the renderer; a block comes back to its pool when its last holder
// lets go, and is made again from there.

#include "video/PlanarPicture.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace zelk {

// One planar 4:2:2 picture of width × height in one block: luma (pitch W),
// then Cb and Cr (pitch W/2).
class PicturePlanes {
public:
    // A black picture.
    PicturePlanes(std::int32_t width, std::int32_t height);

    std::uint8_t* Y() { return block_.get(); }
    std::uint8_t* Cb() { return block_.get() + lumaSize_; }
    std::uint8_t* Cr() { return Cb() + chromaSize_; }
    const std::uint8_t* Y() const { return block_.get(); }
    const std::uint8_t* Cb() const { return block_.get() + lumaSize_; }
    const std::uint8_t* Cr() const { return Cb() + chromaSize_; }
    PlanarPicture View() const;

private:
    std::int32_t width_;
    std::int32_t height_;
    std::int64_t lumaSize_;
    std::int64_t chromaSize_;
    std::unique_ptr<std::uint8_t[]> block_;
};

using SharedPicture = std::shared_ptr<const PicturePlanes>;

class PicturePool : public std::enable_shared_from_this<PicturePool> {
public:
    // Every picture of the pool is width × height.
    static std::shared_ptr<PicturePool> Create(std::int32_t width, std::int32_t height);

    // A picture no one else holds: a returned one, else a new black one.
    std::shared_ptr<PicturePlanes> Take();

private:
    PicturePool(std::int32_t width, std::int32_t height) : width_(width), height_(height) {}
    void Return(PicturePlanes* picture);

    const std::int32_t width_;
    const std::int32_t height_;
    std::mutex mutex_; // a leaf
    std::vector<std::unique_ptr<PicturePlanes>> free_;
};

} // namespace zelk
