/*
 * Recycles picture blocks through the deleter of the shared pointers it hands out. Take reuses a
 * free block of the requested size or allocates one, and when the last holder lets go, the deleter
 * passes the block to Return, which puts it back on the free list. The mutex guards that list
 * alone.
 */
#include "picture/PicturePool.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace zelk {
namespace {

// Video black, so that a picture shown before any was decoded is dark.
constexpr std::uint8_t kBlackLuma = 16;
constexpr std::uint8_t kNeutralChroma = 128;

} // namespace

// The sizes are initialised before the block that is allocated from them, so their declaration
// order matters. A 5 × 2 picture takes 10 + 2 × 4 = 18 bytes.
PicturePlanes::PicturePlanes(std::int32_t width, std::int32_t height)
    : width_(width), height_(height), lumaSize_(std::int64_t{width} * height),
      chromaSize_(std::int64_t{width / 2} * height),
      block_(std::make_unique_for_overwrite<std::uint8_t[]>(
          static_cast<std::size_t>(lumaSize_ + 2 * chromaSize_))) {
    std::memset(Y(), kBlackLuma, static_cast<std::size_t>(lumaSize_));
    // Cr directly follows Cb, so one fill covers both.
    std::memset(Cb(), kNeutralChroma, static_cast<std::size_t>(2 * chromaSize_));
}

PlanarPicture PicturePlanes::View() const {
    return PlanarPicture{Y(), Cb(), Cr(), width_, width_ / 2, width_, height_};
}

std::shared_ptr<PicturePool> PicturePool::Create() {
    // The constructor is private, which rules out make_shared.
    return std::shared_ptr<PicturePool>(new PicturePool());
}

std::shared_ptr<PicturePlanes> PicturePool::Take(std::int32_t width, std::int32_t height) {
    std::unique_ptr<PicturePlanes> picture;
    std::vector<std::unique_ptr<PicturePlanes>> otherSizes; // freed outside the lock
    {
        std::lock_guard lock(mutex_);
        // Blocks of other sizes move to the front, leaving the matching ones at the back for
        // pop_back.
        const auto sameSize = std::partition(free_.begin(), free_.end(), [&](const auto& free) {
            return free->Width() != width || free->Height() != height;
        });
        std::move(free_.begin(), sameSize, std::back_inserter(otherSizes));
        free_.erase(free_.begin(), sameSize);
        if (!free_.empty()) {
            // A reused block still holds its previous picture; only new ones are black.
            picture = std::move(free_.back());
            free_.pop_back();
        }
    }
    if (picture == nullptr)
        picture = std::make_unique<PicturePlanes>(width, height);
    // The deleter keeps the pool alive for as long as any of its pictures.
    return {picture.release(),
            [pool = shared_from_this()](PicturePlanes* returned) { pool->Return(returned); }};
}

void PicturePool::Return(PicturePlanes* picture) {
    // Runs on whichever thread drops the last reference.
    std::unique_ptr<PicturePlanes> owned(picture);
    std::lock_guard lock(mutex_);
    free_.push_back(std::move(owned));
}

} // namespace zelk
