// The settings file as the client reads it back: the connection entries (the
// sealed password among them) and the image-filter settings, each taken on to
// where the client uses it.

#include "SettingsHome.h"

#include "link/ConnectEntries.h"
#include "link/ConnectSettings.h"
#include "link/DeviceCommand.h"
#include "link/Discovery.h"
#include "video/VideoSettings.h"
#include "video/VideoSourcePin.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace zelk;

// Writes the file with a new modification time, so that the store reads it
// again even when it has the size of the one before.
void WriteSettingsFile(const QString& path, const std::uint8_t* data, std::size_t size) {
    static long long version = 0;
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0 || ::write(fd, data, size) != static_cast<ssize_t>(size))
        std::abort();
    const timespec times[2] = {{++version, 0}, {version, 0}};
    if (::futimens(fd, times) != 0 || ::close(fd) != 0)
        std::abort();
}

// One small uncompressed picture through the video source with the filters
// as read.
void FilterPicture(const FilterSettings& filters) {
    constexpr StreamFormat kFormat{static_cast<std::int32_t>(StreamKind::RawYuv422), 8, 2};
    FrameQueue queue;
    queue.Start(kFormat, 1);
    VideoSourcePin pin(queue, filters);
    const FramePacketPtr packet = FramePacket::Create(2 * 8 * 2, 400'000);
    for (std::int32_t i = 0; i < packet->Length(); ++i)
        packet->Data()[i] = static_cast<std::uint8_t>(i * 37);
    queue.Append(packet);
    VideoSample sample;
    if (pin.FillBuffer(sample) != FillResult::Filled)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const QString path = fuzz::UseSettingsHome();
    WriteSettingsFile(path, data, size);

    settings::kConnection.ReadBool();
    settings::kRemote.ReadBool();
    settings::kVideoMode.Read();
    settings::kAddText.ReadBool();
    ParseMachineId(CleanMachineId(settings::kMachineId.Read()));
    const Ipv4 server = ParseMachineIp(settings::kMachineIp.Read());
    if (server != kInvalidIpv4)
        ConnectedTitle(true, server);
    const QString password = LoadSavedPassword().password;
    std::vector<std::uint8_t> body;
    StringCommand(CommandCode::Password, password).WriteBody(body);

    FilterPicture(LoadFilterSettings());
    return 0;
}
