#include "recording/AviRepair.h"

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

// One frame of a 'movi' list.
struct Frame {
    std::int64_t offset; // of the chunk header
    std::uint32_t size;
};

// The file, read and written only at offsets checked against its size.
class AviFile {
public:
    explicit AviFile(const QString& path)
        : fd_(::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC)) {
        struct stat info {};
        if (fd_ >= 0 && ::fstat(fd_, &info) == 0)
            size_ = info.st_size;
    }
    ~AviFile() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    AviFile(const AviFile&) = delete;
    AviFile& operator=(const AviFile&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    std::int64_t Size() const { return size_; }

    bool Read(std::int64_t offset, void* out, std::int64_t count) const {
        if (offset < 0 || count < 0 || offset + count > size_)
            return false;
        return ::pread(fd_, out, count, offset) == count;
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
        return ::pwrite(fd_, bytes, count, offset) == count;
    }
    bool WriteLe32(std::int64_t offset, std::uint32_t value) {
        std::vector<std::uint8_t> bytes;
        AppendLe(bytes, value, 4);
        return Write(offset, bytes.data(), 4);
    }
    bool WriteId(std::int64_t offset, const FourCC& id) { return Write(offset, id.data(), 4); }
    bool Truncate(std::int64_t size) {
        size_ = size;
        return ::ftruncate(fd_, size) == 0;
    }
    bool Sync() { return ::fsync(fd_) == 0; }

private:
    int fd_;
    std::int64_t size_ = 0;
};

// Where the counts of the stream headers live, found in 'hdrl'.
struct Headers {
    std::optional<std::int64_t> avihTotalFrames;
    std::optional<std::int64_t> strhLength;
    std::optional<Chunk> superIndex; // the reserved 'indx' (JUNK until the file passes 1 GiB)
    std::optional<Chunk> odml;       // the reserved 'odml' list (JUNK until then too)
};

// The complete chunks between begin and end; the walk stops at the first one
// that is not a chunk or does not fit.
template <typename Visit>
void ForEachChunk(const AviFile& file, std::int64_t begin, std::int64_t end, Visit visit) {
    end = std::min(end, file.Size());
    std::int64_t offset = begin;
    while (auto chunk = file.ReadChunk(offset, end)) {
        if (chunk->Data() + chunk->size > end)
            return;
        visit(*chunk);
        offset = chunk->DeclaredEnd();
    }
}

std::optional<FourCC> ListType(const AviFile& file, const Chunk& chunk) {
    if (chunk.size < 4)
        return std::nullopt;
    return file.ReadId(chunk.Data());
}

Headers ReadHeaders(const AviFile& file, const Chunk& hdrl) {
    Headers headers;
    const auto visit = [&](const Chunk& chunk, const auto& self) -> void {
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
        if (chunk.id == kList && ListType(file, chunk) == kStrl)
            ForEachChunk(file, chunk.Data() + 4, chunk.Data() + chunk.size,
                         [&](const Chunk& inner) { self(inner, self); });
    };
    ForEachChunk(file, hdrl.Data() + 4, hdrl.Data() + hdrl.size,
                 [&](const Chunk& chunk) { visit(chunk, visit); });
    return headers;
}

// One RIFF list of the file and its 'movi' list.
struct Riff {
    Chunk riff;
    std::optional<Chunk> movi;
    std::vector<Frame> frames;
    std::int64_t framesEnd = 0; // just past the last complete chunk of 'movi'

    bool IsFinished(std::int64_t fileSize) const { return riff.DeclaredEnd() <= fileSize; }
};

void CollectFrames(const AviFile& file, Riff& riff) {
    const Chunk& movi = *riff.movi;
    riff.framesEnd = movi.Data() + 4;
    // Other complete chunks stay too: an 'ix00' the muxer wrote is listed in
    // the super index.
    ForEachChunk(file, movi.Data() + 4, movi.DeclaredEnd(), [&](const Chunk& chunk) {
        if (chunk.id == kVideoFrame)
            riff.frames.push_back({chunk.offset, chunk.size});
        riff.framesEnd = chunk.DeclaredEnd();
    });
}

std::vector<Riff> ReadRiffs(const AviFile& file) {
    std::vector<Riff> riffs;
    std::int64_t offset = 0;
    while (auto chunk = file.ReadChunk(offset, file.Size())) {
        const auto form = ListType(file, *chunk);
        if (chunk->id != kRiff || form != (riffs.empty() ? kAvi : kAvix))
            break;
        Riff riff{*chunk, std::nullopt, {}, 0};
        // The 'movi' list of the last RIFF is unfinished: find it by its header
        // alone, without asking its declared size to fit.
        std::int64_t inner = chunk->Data() + 4;
        while (auto list = file.ReadChunk(inner, std::min(chunk->DeclaredEnd(), file.Size()))) {
            if (list->id == kList && ListType(file, *list) == kMovi) {
                riff.movi = *list;
                break;
            }
            inner = list->DeclaredEnd();
        }
        if (!riff.movi)
            break;
        CollectFrames(file, riff);
        riffs.push_back(std::move(riff));
        if (!riffs.back().IsFinished(file.Size()))
            break;
        offset = riffs.back().riff.DeclaredEnd();
    }
    return riffs;
}

std::vector<std::uint8_t> Idx1(const Riff& riff) {
    std::vector<std::uint8_t> out;
    AppendFourCC(out, kIdx1);
    AppendLe(out, riff.frames.size() * 16, 4);
    const std::int64_t base = riff.movi->Data(); // offsets count from the 'movi' id
    for (const Frame& frame : riff.frames) {
        AppendFourCC(out, kVideoFrame);
        AppendLe(out, kKeyFrame, 4);
        AppendLe(out, frame.offset - base, 4);
        AppendLe(out, frame.size, 4);
    }
    return out;
}

std::vector<std::uint8_t> Ix00(const Riff& riff) {
    std::vector<std::uint8_t> out;
    AppendFourCC(out, kIx00);
    AppendLe(out, 24 + riff.frames.size() * 8, 4);
    AppendLe(out, 2, 2); // longs per entry
    AppendLe(out, 0, 1); // frame index
    AppendLe(out, 1, 1); // index of chunks
    AppendLe(out, riff.frames.size(), 4);
    AppendFourCC(out, kVideoFrame);
    const std::int64_t base = riff.movi->Data();
    AppendLe(out, base, 8);
    AppendLe(out, 0, 4);
    for (const Frame& frame : riff.frames) {
        AppendLe(out, frame.offset + kChunkHeader - base,
                 4); // to the data; every frame a key frame
        AppendLe(out, frame.size, 4);
    }
    return out;
}

AviRepairResult Failed(const QString& reason) {
    return {false, 0, reason};
}

QString SystemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

AviRepairResult RepairAvi(const QString& path) {
    AviFile file(path);
    if (!file.IsOpen())
        return Failed(SystemError());
    const auto first = file.ReadChunk(0, file.Size());
    if (!first || first->id != kRiff || ListType(file, *first) != kAvi)
        return Failed(QStringLiteral("it is not an AVI file"));

    std::optional<Chunk> hdrl;
    ForEachChunk(file, first->Data() + 4, first->DeclaredEnd(), [&](const Chunk& chunk) {
        if (!hdrl && chunk.id == kList && ListType(file, chunk) == kHdrl)
            hdrl = chunk;
    });
    if (!hdrl)
        return Failed(QStringLiteral("its headers are incomplete"));
    const Headers headers = ReadHeaders(file, *hdrl);
    if (!headers.avihTotalFrames || !headers.strhLength)
        return Failed(QStringLiteral("its headers are incomplete"));

    std::vector<Riff> riffs = ReadRiffs(file);
    if (riffs.empty())
        return Failed(QStringLiteral("it holds no frames list"));
    Riff& last = riffs.back();
    const bool extended = riffs.size() > 1;
    if (extended && (!headers.superIndex || !headers.odml ||
                     headers.superIndex->size <
                         kSuperIndexHeader + kSuperIndexEntry * std::int64_t(riffs.size())))
        return Failed(QStringLiteral("its extended index is missing"));

    // Cut off what follows the last complete frame, then close the lists around it.
    const std::vector<std::uint8_t> index = extended ? Ix00(last) : Idx1(last);
    const std::int64_t moviEnd =
        extended ? last.framesEnd + std::int64_t(index.size()) : last.framesEnd;
    const std::int64_t fileEnd = last.framesEnd + std::int64_t(index.size());
    if (fileEnd - last.riff.Data() > std::int64_t(UINT32_MAX))
        return Failed(QStringLiteral("its frames list is too large"));
    std::int64_t total = 0;
    for (const Riff& riff : riffs)
        total += std::int64_t(riff.frames.size());

    bool ok = file.Truncate(last.framesEnd) &&
              file.WriteLe32(last.movi->offset + 4, std::uint32_t(moviEnd - last.movi->Data())) &&
              file.Write(last.framesEnd, index.data(), std::int64_t(index.size())) &&
              file.WriteLe32(last.riff.offset + 4, std::uint32_t(fileEnd - last.riff.Data())) &&
              file.WriteLe32(*headers.strhLength, std::uint32_t(total));
    if (!extended)
        ok = ok && file.WriteLe32(*headers.avihTotalFrames, std::uint32_t(total));
    if (extended) {
        // The super index lists one 'ix00' per RIFF; the muxer wrote all but the last.
        const Chunk& indx = *headers.superIndex;
        const std::int64_t entry =
            indx.Data() + kSuperIndexHeader + kSuperIndexEntry * std::int64_t(riffs.size() - 1);
        std::vector<std::uint8_t> bytes;
        AppendLe(bytes, last.framesEnd, 8);
        AppendLe(bytes, index.size(), 4);
        AppendLe(bytes, last.frames.size(), 4);
        ok = ok && file.WriteId(indx.offset, kIndx) &&
             file.WriteLe32(indx.Data() + 4, std::uint32_t(riffs.size())) &&
             file.Write(entry, bytes.data(), std::int64_t(bytes.size())) &&
             file.WriteId(headers.odml->offset, kList);
    }
    // The 'dmlh' total frames, where the muxer reserved one.
    if (headers.odml && headers.odml->size >= 16) {
        std::uint8_t head[8];
        if (file.Read(headers.odml->Data() + 4, head, sizeof head) &&
            std::memcmp(head, kDmlh.data(), 4) == 0 && ReadLe32(head + 4) >= 4)
            ok = ok && file.WriteLe32(headers.odml->Data() + 12, std::uint32_t(total));
    }
    ok = ok && file.Sync();
    if (!ok)
        return Failed(SystemError());
    return {true, int(std::min<std::int64_t>(total, INT32_MAX)), QString()};
}

} // namespace zelk
