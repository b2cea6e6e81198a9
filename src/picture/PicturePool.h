#pragma once

// The planes of processed pictures, shared without copying: the video source
// makes a picture in a block no one else holds, then shares it read-only
// with the renderer; a block comes back to its pool when its last holder
// lets go, and is made again from there. Pictures keep their own size, so a
// camera that changes its picture size mid-stream gets blocks of the new one.

#include "picture/PlanarPicture.h"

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
    std::int32_t Width() const { return width_; }
    std::int32_t Height() const { return height_; }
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
    static std::shared_ptr<PicturePool> Create();

    // A width × height picture no one else holds: a returned one of that
    // size, else a new black one. Returned pictures of another size are let
    // go: the pool keeps blocks of the size in use only.
    std::shared_ptr<PicturePlanes> Take(std::int32_t width, std::int32_t height);

private:
    PicturePool() = default;
    void Return(PicturePlanes* picture);

    std::mutex mutex_; // a leaf
    std::vector<std::unique_ptr<PicturePlanes>> free_;
};

} // namespace zelk
