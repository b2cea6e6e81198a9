// The sensors port's bytes, received in pieces of any size, cut into records
// and turned into what the instruments draw.

#include "sensors/InstrumentGeometry.h"
#include "sensors/InstrumentReadings.h"
#include "sensors/SensorStream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <span>

namespace {

using namespace zelk;

void Draw(const SensorRecord& record) {
    const InstrumentReadings readings = InstrumentReadings::From(record);
    DepthText(readings.depthMetres);
    HeadingText(readings.heading);
    for (const int marks :
         {readings.jetAMarks, readings.jetBMarks, readings.jetLeftMarks, readings.jetRightMarks})
        instrument::JetArcs(marks, 30, 20, 10);
}

} // namespace

// The first byte sets how many bytes each receive delivers (1..256); the
// rest is the stream.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::size_t receiveSize = std::size_t{data[0]} + 1;
    const std::span<const std::uint8_t> stream(data + 1, size - 1);

    SensorStream cutter;
    std::size_t records = 0;
    const auto each = [&](const SensorRecord& record) {
        // Each record is the one at its place in the stream, however the
        // receives cut it.
        SensorRecord::Bytes bytes;
        std::copy_n(stream.begin() + static_cast<std::ptrdiff_t>(records * SensorRecord::kSize),
                    bytes.size(), bytes.begin());
        if (!(record == SensorRecord::Decode(bytes)))
            std::abort();
        ++records;
    };
    for (std::size_t at = 0; at < stream.size();) {
        const std::span<std::uint8_t> room = cutter.Room();
        const std::size_t n = std::min({receiveSize, room.size(), stream.size() - at});
        std::memcpy(room.data(), stream.data() + at, n);
        at += n;
        // The window shows the newest record of each block.
        if (const std::optional<SensorRecord> newest = cutter.Take(n, each))
            Draw(*newest);
    }
    if (records != stream.size() / SensorRecord::kSize)
        std::abort();
    return 0;
}
