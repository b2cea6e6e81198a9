#include "recording/AviRepair.h"

#include "recording/LockedFile.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zelk {
namespace {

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

constexpr std::uint32_t kKeyFrame = 0x10; // AVIIF_KEYFRAME of an 'idx1' entry
constexpr std::int64_t kChunkHeader = 8;
constexpr std::int64_t kAvihTotalFrames = 16; // offsets inside the chunks' data
constexpr std::int64_t kStrhLength = 32;
constexpr std::int64_t kSuperIndexHeader = 24;
constexpr std::int64_t kSuperIndexEntry = 16;

// Chunk headers are read through a small window of the file, and the new
// index goes out in blocks: neither grows with the number of chunks.
constexpr std::int64_t kReadWindow = 16 * 1024;
constexpr std::int64_t kNearWindow = 64;
constexpr std::size_t kWriteBlock = 64 * 1024;
constexpr std::int64_t kChunksBetweenProgress = 4096;

std::uint32_t ReadLe32(const std::uint8_t* bytes) {
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
           std::uint32_t(bytes[3]) << 24;
}

void AppendLe(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void AppendFourCC(std::vector<std::uint8_t>& out, const FourCC& id) {
    out.insert(out.end(), id.begin(), id.end());
}

// A chunk id is four printable characters; anything else is not a chunk
// (for example the zeros a file system leaves after a power cut).
bool IsChunkId(const FourCC& id) {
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

// Appends to the file at an offset, a block at a time.
class BlockWriter {
public:
    BlockWriter(AviFile& file, std::int64_t offset) : file_(file), offset_(offset) {
        bytes_.reserve(kWriteBlock + 32);
    }
    std::vector<std::uint8_t>& Bytes() { return bytes_; }
    // Writes out a full block; false once a write failed.
    bool Next() { return bytes_.size() < kWriteBlock ? ok_ : Flush(); }
    bool Flush() {
        ok_ = ok_ && file_.Write(offset_, bytes_.data(), std::int64_t(bytes_.size()));
        offset_ += std::int64_t(bytes_.size());
        bytes_.clear();
        return ok_;
    }

private:
    AviFile& file_;
    std::int64_t offset_;
    std::vector<std::uint8_t> bytes_;
    bool ok_ = true;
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

std::optional<FourCC> ListType(const AviFile& file, const Chunk& chunk) {
    if (chunk.size < 4)
        return std::nullopt;
    return file.ReadId(chunk.Data());
}

// Where the counts of the stream headers live, found in 'hdrl'.
struct Headers {
    std::optional<std::int64_t> avihTotalFrames;
    std::optional<std::int64_t> strhLength;
    std::optional<Chunk> superIndex; // the reserved 'indx' (JUNK until the file passes 1 GiB)
    std::optional<Chunk> odml;       // the reserved 'odml' list (JUNK until then too)
};

Headers ReadHeaders(const AviFile& file, const Chunk& hdrl) {
    Headers headers;
    const auto inspect = [&](const Chunk& chunk) {
        if (chunk.id == kAvih && chunk.size >= kAvihTotalFrames + 4)
            headers.avihTotalFrames = chunk.Data() + kAvihTotalFrames;
        else if (chunk.id == kStrh && chunk.size >= kStrhLength + 4 && !headers.strhLength)
            headers.strhLength = chunk.Data() + kStrhLength;
        else if ((chunk.id == kJunk || chunk.id == kIndx) && chunk.size >= kSuperIndexHeader) {
            std::uint8_t head[12];
            if (file.Read(chunk.Data(), head, sizeof head) && head[0] == 4 && head[1] == 0 &&
                head[3] == 0 && std::memcmp(head + 8, kVideoFrame.data(), 4) == 0)
                headers.superIndex = chunk;
        }
        if ((chunk.id == kList || chunk.id == kJunk) && ListType(file, chunk) == kOdml)
            headers.odml = chunk;
        return true;
    };
    // The stream's headers lie in a 'strl' list right inside 'hdrl'; nothing
    // deeper is ours.
    ForEachChunk(file, hdrl.Data() + 4, hdrl.Data() + hdrl.size, [&](const Chunk& chunk) {
        inspect(chunk);
        if (chunk.id == kList && ListType(file, chunk) == kStrl)
            ForEachChunk(file, chunk.Data() + 4, chunk.Data() + chunk.size, inspect);
        return true;
    });
    return headers;
}

// One RIFF list of the file and its 'movi' list.
struct Riff {
    Chunk riff;
    Chunk movi;
    std::int64_t frames = 0;
    std::int64_t framesEnd = 0; // just past the last complete chunk of 'movi'

    bool IsFinished(std::int64_t fileSize) const { return riff.DeclaredEnd() <= fileSize; }
};

// The RIFF lists up to the first unfinished one: how many, their frames, the last.
struct Riffs {
    std::int64_t count = 0;
    std::int64_t frames = 0;
    std::optional<Riff> last;
    bool cancelled = false;
};

// Tells progress of a walk through the file now and then; false to stop.
class WalkProgress {
public:
    WalkProgress(const RepairProgress& progress, double from, double share, std::int64_t size)
        : progress_(progress), from_(from), share_(share), size_(std::max<std::int64_t>(size, 1)) {}
    bool At(std::int64_t offset) {
        if (!progress_ || ++chunks_ % kChunksBetweenProgress != 0)
            return true;
        return progress_(from_ + share_ * double(offset) / double(size_));
    }

private:
    const RepairProgress& progress_;
    double from_, share_;
    std::int64_t size_;
    std::int64_t chunks_ = 0;
};

// Counts the frames of riff's 'movi' list; false when asked to stop.
bool CountFrames(const AviFile& file, Riff& riff, WalkProgress& progress) {
    riff.framesEnd = riff.movi.Data() + 4;
    bool going = true;
    // Other complete chunks stay too, but an 'ix00' at the end of the list
    // is the index of an earlier finish, written anew after the frames.
    ForEachChunk(file, riff.movi.Data() + 4, riff.movi.DeclaredEnd(), [&](const Chunk& chunk) {
        riff.frames += chunk.id == kVideoFrame;
        if (chunk.id != kIx00)
            riff.framesEnd = chunk.DeclaredEnd();
        going = progress.At(chunk.offset);
        return going;
    });
    return going;
}

// The 'movi' list of a RIFF. The one of the last RIFF is unfinished: it is
// found by its header alone, without asking its declared size to fit.
std::optional<Chunk> FindMovi(const AviFile& file, const Chunk& riff) {
    std::int64_t inner = riff.Data() + 4;
    while (auto list = file.ReadChunk(inner, std::min(riff.DeclaredEnd(), file.Size()))) {
        if (list->id == kList && ListType(file, *list) == kMovi)
            return list;
        inner = list->DeclaredEnd();
    }
    return std::nullopt;
}

Riffs ReadRiffs(const AviFile& file, WalkProgress& progress) {
    Riffs riffs;
    std::int64_t offset = 0;
    while (auto chunk = file.ReadChunk(offset, file.Size())) {
        if (chunk->id != kRiff || ListType(file, *chunk) != (riffs.count == 0 ? kAvi : kAvix))
            break;
        const std::optional<Chunk> movi = FindMovi(file, *chunk);
        if (!movi)
            break;
        Riff riff{*chunk, *movi};
        if (!CountFrames(file, riff, progress)) {
            riffs.cancelled = true;
            break;
        }
        ++riffs.count;
        riffs.frames += riff.frames;
        riffs.last = riff;
        if (!riff.IsFinished(file.Size()))
            break;
        offset = riff.riff.DeclaredEnd();
    }
    return riffs;
}

// The index of the last RIFF's frames: 'idx1' in a file of one RIFF, an
// OpenDML 'ix00' in the last of several.
std::int64_t IndexSize(const Riff& riff, bool extended) {
    return extended ? 32 + 8 * riff.frames : kChunkHeader + 16 * riff.frames;
}

bool WriteIndex(AviFile& file, const Riff& riff, bool extended, WalkProgress& progress) {
    BlockWriter out(file, riff.framesEnd);
    std::vector<std::uint8_t>& bytes = out.Bytes();
    const std::int64_t base = riff.movi.Data(); // offsets count from the 'movi' id
    AppendFourCC(bytes, extended ? kIx00 : kIdx1);
    AppendLe(bytes, IndexSize(riff, extended) - kChunkHeader, 4);
    if (extended) {
        AppendLe(bytes, 2, 2); // longs per entry
        AppendLe(bytes, 0, 1); // frame index
        AppendLe(bytes, 1, 1); // index of chunks
        AppendLe(bytes, riff.frames, 4);
        AppendFourCC(bytes, kVideoFrame);
        AppendLe(bytes, base, 8);
        AppendLe(bytes, 0, 4);
    }
    bool ok = true;
    ForEachChunk(file, base + 4, riff.framesEnd, [&](const Chunk& chunk) {
        if (chunk.id == kVideoFrame) {
            if (extended) {
                AppendLe(bytes, chunk.Data() - base, 4); // to the data; every frame a key frame
            } else {
                AppendFourCC(bytes, kVideoFrame);
                AppendLe(bytes, kKeyFrame, 4);
                AppendLe(bytes, chunk.offset - base, 4);
            }
            AppendLe(bytes, chunk.size, 4);
        }
        progress.At(chunk.offset);
        ok = out.Next();
        return ok;
    });
    return ok && out.Flush();
}

AviRepairResult Failed(const QString& reason) {
    return {false, false, 0, reason};
}

QString SystemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

AviRepairResult RepairAvi(int fd, const RepairProgress& progress) {
    AviFile file(fd);
    const auto first = file.ReadChunk(0, file.Size());
    if (!first || first->id != kRiff || ListType(file, *first) != kAvi)
        return Failed(QStringLiteral("it is not an AVI file"));

    std::optional<Chunk> hdrl;
    ForEachChunk(file, first->Data() + 4, first->DeclaredEnd(), [&](const Chunk& chunk) {
        if (chunk.id == kList && ListType(file, chunk) == kHdrl)
            hdrl = chunk;
        return !hdrl;
    });
    if (!hdrl)
        return Failed(QStringLiteral("its headers are incomplete"));
    const Headers headers = ReadHeaders(file, *hdrl);
    if (!headers.avihTotalFrames || !headers.strhLength)
        return Failed(QStringLiteral("its headers are incomplete"));

    // Half the work is finding the frames, the other half writing their index.
    WalkProgress finding(progress, 0.0, 0.5, file.Size());
    const Riffs riffs = ReadRiffs(file, finding);
    if (riffs.cancelled)
        return {false, true, 0, QStringLiteral("the repair was stopped")};
    if (!riffs.last)
        return Failed(QStringLiteral("it holds no frames list"));
    const Riff& last = *riffs.last;
    // Every count the repair writes lies in 'hdrl', which the muxer puts
    // before the frames. A 'hdrl' after them would be cut off with the rest,
    // and writing its counts past the cut would grow the file again.
    if (hdrl->DeclaredEnd() > last.framesEnd)
        return Failed(QStringLiteral("its headers follow its frames"));
    const bool extended = riffs.count > 1;
    if (extended && (!headers.superIndex || !headers.odml ||
                     headers.superIndex->size < kSuperIndexHeader + kSuperIndexEntry * riffs.count))
        return Failed(QStringLiteral("its extended index is missing"));

    // Cut off what follows the last complete frame, then close the lists around it.
    const std::int64_t indexSize = IndexSize(last, extended);
    const std::int64_t moviEnd = extended ? last.framesEnd + indexSize : last.framesEnd;
    const std::int64_t fileEnd = last.framesEnd + indexSize;
    if (fileEnd - last.riff.Data() > std::int64_t(UINT32_MAX))
        return Failed(QStringLiteral("its frames list is too large"));

    WalkProgress writing(progress, 0.5, 0.5, last.framesEnd);
    bool ok = file.Truncate(last.framesEnd) &&
              file.WriteLe32(last.movi.offset + 4, std::uint32_t(moviEnd - last.movi.Data())) &&
              WriteIndex(file, last, extended, writing) &&
              file.WriteLe32(last.riff.offset + 4, std::uint32_t(fileEnd - last.riff.Data())) &&
              file.WriteLe32(*headers.strhLength, std::uint32_t(riffs.frames));
    if (!extended)
        ok = ok && file.WriteLe32(*headers.avihTotalFrames, std::uint32_t(riffs.frames));
    if (extended) {
        // The super index lists one 'ix00' per RIFF; the muxer wrote all but the last.
        const Chunk& indx = *headers.superIndex;
        const std::int64_t entry =
            indx.Data() + kSuperIndexHeader + kSuperIndexEntry * (riffs.count - 1);
        std::vector<std::uint8_t> bytes;
        AppendLe(bytes, last.framesEnd, 8);
        AppendLe(bytes, indexSize, 4);
        AppendLe(bytes, last.frames, 4);
        ok = ok && file.WriteId(indx.offset, kIndx) &&
             file.WriteLe32(indx.Data() + 4, std::uint32_t(riffs.count)) &&
             file.Write(entry, bytes.data(), std::int64_t(bytes.size())) &&
             file.WriteId(headers.odml->offset, kList);
    }
    // The 'dmlh' total frames, where the muxer reserved one.
    if (headers.odml && headers.odml->size >= 16) {
        std::uint8_t head[8];
        if (file.Read(headers.odml->Data() + 4, head, sizeof head) &&
            std::memcmp(head, kDmlh.data(), 4) == 0 && ReadLe32(head + 4) >= 4)
            ok = ok && file.WriteLe32(headers.odml->Data() + 12, std::uint32_t(riffs.frames));
    }
    ok = ok && file.Sync();
    if (!ok)
        return Failed(SystemError());
    return {true, false, int(std::min<std::int64_t>(riffs.frames, INT32_MAX)), QString()};
}

std::vector<AviFrameChunk> ListAviFrames(int fd, int stream, std::int64_t after, std::size_t most) {
    std::vector<AviFrameChunk> frames;
    if (stream < 0 || stream > 99)
        return frames;
    const FrameIds ids(stream);
    const AviFile file(fd);
    std::int64_t offset = 0;
    for (int count = 0; auto chunk = file.ReadChunk(offset, file.Size()); ++count) {
        if (chunk->id != kRiff || ListType(file, *chunk) != (count == 0 ? kAvi : kAvix))
            break;
        const bool finished = chunk->DeclaredEnd() <= file.Size();
        if (finished && chunk->DeclaredEnd() <= after) {
            offset = chunk->DeclaredEnd(); // all its frames lie before after
            continue;
        }
        const std::optional<Chunk> movi = FindMovi(file, *chunk);
        if (!movi)
            break;
        // after is a chunk of this list, or of one before it.
        const std::int64_t begin = std::max(movi->Data() + 4, after);
        ForEachChunk(file, begin, movi->DeclaredEnd(), [&](const Chunk& frame) {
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
    if (!riff || riff->id != kRiff || ListType(file, *riff) != kAvi)
        return false;
    // The lists that hold the chunk being read, innermost last: a list is
    // no deeper than a few levels in any AVI file, so deeper is damage.
    constexpr std::size_t kDeepest = 8;
    std::vector<std::int64_t> ends{std::min(riff->DeclaredEnd(), file.Size())};
    std::int64_t offset = riff->Data() + 4;
    while (offset <= maxBytes) {
        while (ends.size() > 1 && offset >= ends.back())
            ends.pop_back();
        const auto chunk = file.ReadChunk(offset, ends.back());
        if (!chunk)
            return false;
        const std::optional<FourCC> type =
            chunk->id == kList ? ListType(file, *chunk) : std::optional<FourCC>();
        if (ends.size() == 1 && type == kMovi)
            return true; // the frames begin: they may be cut short
        if (chunk->Data() + chunk->size > ends.back())
            return false;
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

AviRepairResult RepairAvi(const QString& path) {
    const LockedFile file(QFile::encodeName(path).toStdString(), O_RDWR | O_NOFOLLOW | O_NONBLOCK,
                          LockedFile::Wait::No);
    if (file.IsBusy())
        return Failed(QStringLiteral("another copy of the program is writing it"));
    if (!file.IsOpen())
        return Failed(QString::fromLocal8Bit(std::strerror(file.Error())));
    return RepairAvi(file.Descriptor());
}

} // namespace zelk
