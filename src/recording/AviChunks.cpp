/*
 * Finds video frames by stepping through an AVI file's lists, checks frame positions a caller
 * already holds, and checks the headers before the frames. Each entry point wraps the caller's
 * descriptor in its own AviFile, so calls share no state and the descriptor stays open. The walks
 * go from one chunk's declared end to the next, which lies at least a header further on, so
 * damaged sizes cannot make them loop forever.
 */
#include "recording/AviChunks.h"

#include <algorithm>

namespace zelk {

using avi::AviFile;
using avi::Chunk;
using avi::FourCC;
using avi::FrameIds;
using avi::kAvi;
using avi::kAvix;
using avi::kList;
using avi::kMovi;
using avi::kRiff;

namespace avi {

std::optional<Chunk> FindMovi(const AviFile& file, const Chunk& riff) {
    std::int64_t inner = riff.Data() + 4;
    // An unfinished RIFF may declare more bytes than the file has, so the smaller of the two ends
    // bounds the search.
    while (auto list = file.ReadChunk(inner, std::min(riff.DeclaredEnd(), file.Size()))) {
        if (list->id == kList && ListType(file, *list) == kMovi)
            return list;
        inner = list->DeclaredEnd();
    }
    return std::nullopt;
}

} // namespace avi

std::vector<AviFrameChunk> ListAviFrames(int fd, int stream, std::int64_t after, std::size_t most) {
    std::vector<AviFrameChunk> frames;
    // A chunk id has room for two digits of stream number.
    if (stream < 0 || stream > 99)
        return frames;
    const FrameIds ids(stream);
    const AviFile file(fd);
    std::int64_t offset = 0;
    for (int count = 0; auto chunk = file.ReadChunk(offset, file.Size()); ++count) {
        if (chunk->id != kRiff || avi::ListType(file, *chunk) != (count == 0 ? kAvi : kAvix))
            break;
        const bool finished = chunk->DeclaredEnd() <= file.Size();
        // With after at 5000, a RIFF ending at 4000 is skipped without looking at its chunks. It
        // still raises count, so the next one must be 'AVIX'.
        if (finished && chunk->DeclaredEnd() <= after) {
            offset = chunk->DeclaredEnd(); // all its frames lie before after
            continue;
        }
        const std::optional<Chunk> movi = avi::FindMovi(file, *chunk);
        if (!movi)
            break;
        // after is a chunk of this list, or of one before it.
        const std::int64_t begin = std::max(movi->Data() + 4, after);
        // Starting at after itself lands on a real chunk header; the strict comparison then drops
        // that frame.
        avi::ForEachChunk(file, begin, movi->DeclaredEnd(), [&](const Chunk& frame) {
            if (frame.offset > after && ids.Matches(frame.id))
                frames.push_back({frame.offset, frame.size});
            return frames.size() < most;
        });
        if (!finished || frames.size() >= most)
            break; // the last RIFF, unfinished
        offset = chunk->DeclaredEnd();
    }
    return frames;
}

bool AviFramesAreAt(int fd, int stream, const std::vector<AviFrameChunk>& chunks) {
    if (stream < 0 || stream > 99)
        return false;
    const FrameIds ids(stream);
    const AviFile file(fd);
    std::int64_t free = 0; // where the chunk before ends
    for (const AviFrameChunk& frame : chunks) {
        const std::optional<Chunk> chunk = file.ReadChunk(frame.offset, file.Size());
        // The end leaves out the pad byte: a frame at 100 of size 5 ends at 113, so the next may
        // start at 114 but not at 112.
        if (frame.offset < free || !chunk || !ids.Matches(chunk->id) || chunk->size != frame.size ||
            chunk->Data() + chunk->size > file.Size())
            return false;
        free = chunk->Data() + chunk->size;
    }
    return true;
}

bool AviHeadersFit(int fd, std::int64_t maxBytes) {
    const AviFile file(fd);
    const auto riff = file.ReadChunk(0, file.Size());
    if (!riff || riff->id != kRiff || avi::ListType(file, *riff) != kAvi)
        return false;
    // The lists that hold the chunk being read, innermost last: a list is
    // no deeper than a few levels in any AVI file, so deeper is damage.
    constexpr std::size_t kDeepest = 8;
    std::vector<std::int64_t> ends{std::min(riff->DeclaredEnd(), file.Size())};
    std::int64_t offset = riff->Data() + 4;
    while (offset <= maxBytes) {
        // One chunk can end several lists at once, hence a loop. The RIFF's own end stays at the
        // bottom, so back() is always valid.
        while (ends.size() > 1 && offset >= ends.back())
            ends.pop_back();
        const auto chunk = file.ReadChunk(offset, ends.back());
        if (!chunk)
            return false;
        const std::optional<FourCC> type =
            chunk->id == kList ? avi::ListType(file, *chunk) : std::optional<FourCC>();
        if (ends.size() == 1 && type == kMovi)
            return true; // the frames begin: they may be cut short
        if (chunk->Data() + chunk->size > ends.back())
            return false;
        // A LIST too short to hold a type has none here and is stepped over like a plain chunk.
        if (type) {
            if (ends.size() == kDeepest)
                return false;
            ends.push_back(chunk->Data() + chunk->size);
            offset = chunk->Data() + 4;
        } else {
            offset = chunk->DeclaredEnd();
        }
    }
    return false;
}

} // namespace zelk
