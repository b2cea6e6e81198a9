#include "recording/AviRepair.h"

#include "recording/AviChunks.h"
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

using namespace avi; // the repair speaks the walk's language throughout

constexpr std::uint32_t kKeyFrame = 0x10;     // AVIIF_KEYFRAME of an 'idx1' entry
constexpr std::int64_t kAvihTotalFrames = 16; // offsets inside the chunks' data
constexpr std::int64_t kStrhLength = 32;
constexpr std::int64_t kSuperIndexHeader = 24;
constexpr std::int64_t kSuperIndexEntry = 16;

constexpr std::size_t kWriteBlock = 64 * 1024;
constexpr std::int64_t kChunksBetweenProgress = 4096;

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