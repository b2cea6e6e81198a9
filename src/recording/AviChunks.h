#pragma once

// The walk through an AVI file's RIFF lists and chunks, shared by the repair
// of an unfinished recording and the reader of a replay. The file comes from
// the disk and may be anything: it is read only at offsets checked against
// its size, a chunk counts only when its header is one, and every walk is a
// loop, never a recursion, whose memory does not grow with the number of
// chunks.
//
// Threads: a File belongs to the thread that walks it; the functions below
// run on any thread but the window's (they read the disk).

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace zelk {

// One frame of an AVI file's 'movi' lists.
struct AviFrameChunk {
    std::int64_t offset = 0; // of the chunk's header
    std::uint32_t size = 0;  // of the picture that follows it
};

// The complete frames of stream number stream ("00dc" chunks for stream 0),
// in the order of the file, found by walking its lists as the repair does,
// without changing anything: for replaying a recording whose index is
// missing, lies, or ends before the file does. With after, the offset of a
// frame's chunk, only the frames behind it: the lists before it are stepped
// over. A frame written only in part is left out; at most most frames.
// Empty when the file is not an AVI file.
std::vector<AviFrameChunk> ListAviFrames(int fd, int stream, std::int64_t after = -1,
                                         std::size_t most = SIZE_MAX);

// Whether every chunk, in ascending order of the file, is a whole frame of
// stream number stream where it says, with the size it says, none
// overlapping the one before: an index read from the file tells the truth.
bool AviFramesAreAt(int fd, int stream, const std::vector<AviFrameChunk>& chunks);

// Whether the file at fd begins as an AVI file whose headers (every chunk
// before its first 'movi' list) lie whole inside the file and inside the lists
// that hold them, in at most maxBytes: a reader may then take the sizes they
// declare without reading, or allocating, beyond them.
bool AviHeadersFit(int fd, std::int64_t maxBytes);

namespace avi {

// The layout below is the one libavformat's AVI muxer writes: one RIFF 'AVI '
// with the headers, the 'movi' list of frames and the 'idx1' index; past
// 1 GiB the frames go on in further RIFF 'AVIX' lists, each with an OpenDML
// 'ix00' index at the end of its 'movi' list, listed in the 'indx' super
// index of the stream header.
using FourCC = std::array<char, 4>;
constexpr FourCC kRiff{'R', 'I', 'F', 'F'};
constexpr FourCC kAvi{'A', 'V', 'I', ' '};
constexpr FourCC kAvix{'A', 'V', 'I', 'X'};
constexpr FourCC kList{'L', 'I', 'S', 'T'};
constexpr FourCC kJunk{'J', 'U', 'N', 'K'};
constexpr FourCC kHdrl{'h', 'd', 'r', 'l'};
constexpr FourCC kStrl{'s', 't', 'r', 'l'};
constexpr FourCC kMovi{'m', 'o', 'v', 'i'};
constexpr FourCC kAvih{'a', 'v', 'i', 'h'};
constexpr FourCC kStrh{'s', 't', 'r', 'h'};
constexpr FourCC kIndx{'i', 'n', 'd', 'x'};
constexpr FourCC kOdml{'o', 'd', 'm', 'l'};
constexpr FourCC kDmlh{'d', 'm', 'l', 'h'};
constexpr FourCC kIdx1{'i', 'd', 'x', '1'};
constexpr FourCC kIx00{'i', 'x', '0', '0'};
constexpr FourCC kVideoFrame{'0', '0', 'd', 'c'};

constexpr std::int64_t kChunkHeader = 8;

// Chunk headers are read through a small window of the file, and the new
// index goes out in blocks: neither grows with the number of chunks.
constexpr std::int64_t kReadWindow = 16 * 1024;
constexpr std::int64_t kNearWindow = 64;

inline std::uint32_t ReadLe32(const std::uint8_t* bytes) {
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
           std::uint32_t(bytes[3]) << 24;
}

inline void AppendLe(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

inline void AppendFourCC(std::vector<std::uint8_t>& out, const FourCC& id) {
    out.insert(out.end(), id.begin(), id.end());
}

// A chunk id is four printable characters; anything else is not a chunk
// (for example the zeros a file system leaves after a power cut).
inline bool IsChunkId(const FourCC& id) {
    return std::all_of(id.begin(), id.end(), [](char c) { return c >= 0x20 && c <= 0x7e; });
}

struct Chunk {
    FourCC id{};
    std::int64_t offset = 0; // of the chunk header
    std::uint32_t size = 0;  // as declared; may run past the file when unfinished

    std::int64_t Data() const { return offset + kChunkHeader; }
    std::int64_t DeclaredEnd() const { return Data() + size + (size & 1); }
};

// The file, read and written only at offsets checked against its size.
class AviFile {
public:
    explicit AviFile(int fd) : fd_(fd), window_(kReadWindow) {
        struct stat info {};
        if (::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode))
            size_ = info.st_size;
    }

    std::int64_t Size() const { return size_; }

    bool Read(std::int64_t offset, void* out, std::int64_t count) const {
        if (offset < 0 || count < 0 || offset + count > size_)
            return false;
        if (count > kReadWindow)
            return ::pread(fd_, out, count, offset) == count;
        if (offset < windowOffset_ || offset + count > windowOffset_ + windowSize_) {
            // A window that served several reads will likely serve more: the
            // chunks are small. Between large frames only the next header is read.
            const std::int64_t wanted =
                std::max(readsFromWindow_ > 1 ? kReadWindow : kNearWindow, count);
            const std::int64_t size = std::min(wanted, size_ - offset);
            windowSize_ = 0;
            readsFromWindow_ = 0;
            if (::pread(fd_, window_.data(), size, offset) != size)
                return false;
            windowOffset_ = offset;
            windowSize_ = size;
        }
        ++readsFromWindow_;
        std::memcpy(out, window_.data() + (offset - windowOffset_), count);
        return true;
    }

    std::optional<FourCC> ReadId(std::int64_t offset) const {
        FourCC id;
        if (!Read(offset, id.data(), 4))
            return std::nullopt;
        return id;
    }

    // The chunk at offset when its header lies before limit.
    std::optional<Chunk> ReadChunk(std::int64_t offset, std::int64_t limit) const {
        std::uint8_t header[kChunkHeader];
        if (offset + kChunkHeader > limit || !Read(offset, header, kChunkHeader))
            return std::nullopt;
        Chunk chunk;
        std::memcpy(chunk.id.data(), header, 4);
        chunk.offset = offset;
        chunk.size = ReadLe32(header + 4);
        if (!IsChunkId(chunk.id))
            return std::nullopt;
        return chunk;
    }

    bool Write(std::int64_t offset, const void* bytes, std::int64_t count) {
        windowSize_ = 0;
        return ::pwrite(fd_, bytes, count, offset) == count;
    }
    bool WriteLe32(std::int64_t offset, std::uint32_t value) {
        std::vector<std::uint8_t> bytes;
        AppendLe(bytes, value, 4);
        return Write(offset, bytes.data(), 4);
    }
    bool WriteId(std::int64_t offset, const FourCC& id) { return Write(offset, id.data(), 4); }
    bool Truncate(std::int64_t size) {
        windowSize_ = 0;
        size_ = size;
        return ::ftruncate(fd_, size) == 0;
    }
    bool Sync() { return ::fsync(fd_) == 0; }

private:
    int fd_;
    std::int64_t size_ = 0;
    mutable std::vector<std::uint8_t> window_; // the bytes at windowOffset_
    mutable std::int64_t windowOffset_ = 0;
    mutable std::int64_t windowSize_ = 0;
    mutable int readsFromWindow_ = 0;
};

// The ids of a stream's video frames: "00dc" (compressed) or "00db" for stream 0.
class FrameIds {
public:
    explicit FrameIds(int stream)
        : compressed_{char('0' + stream / 10), char('0' + stream % 10), 'd', 'c'},
          uncompressed_{compressed_[0], compressed_[1], 'd', 'b'} {}
    bool Matches(const FourCC& id) const { return id == compressed_ || id == uncompressed_; }

private:
    FourCC compressed_;
    FourCC uncompressed_;
};

// Visits the complete chunks between begin and end in order, until visit
// returns false; the walk stops too at the first one that is not a chunk or
// does not fit.
template <typename Visit>
void ForEachChunk(const AviFile& file, std::int64_t begin, std::int64_t end, Visit visit) {
    end = std::min(end, file.Size());
    std::int64_t offset = begin;
    while (auto chunk = file.ReadChunk(offset, end)) {
        if (chunk->Data() + chunk->size > end || !visit(*chunk))
            return;
        offset = chunk->DeclaredEnd();
    }
}

inline std::optional<FourCC> ListType(const AviFile& file, const Chunk& chunk) {
    if (chunk.size < 4)
        return std::nullopt;
    return file.ReadId(chunk.Data());
}

// The 'movi' list of a RIFF. The one of the last RIFF is unfinished: it is
// found by its header alone, without asking its declared size to fit.
std::optional<Chunk> FindMovi(const AviFile& file, const Chunk& riff);

} // namespace avi
} // namespace zelk
