// The reading side of bench/glass-to-glass: watches a window on this X
// server (the root window unless told), finds the stamp of the pictures it
// shows (common/PictureStamp.h), then reads the stamp's rows about a
// thousand times a second with MIT-SHM GetImage, one line of pixels per row
// of cells. Each new number that reads whole is a new picture on the
// screen: its delay is the moment it appeared (halfway between the read that
// saw it and the one before) less its stamp, both on this machine's
// monotonic clock. At the end it prints the delays' p50, p99 and maximum,
// and whether they grew from the first quarter of the run to the last.
//   zelk-glass-reader [--window ID] [--seconds N]
#include "common/PictureStamp.h"

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <vector>

namespace {

using namespace zelk;

constexpr int kReadsPerSecond = 1000;
// A picture showing no stamp for this long: the stamp is looked for again
// (the window was laid out anew).
constexpr std::int64_t kLostMicroseconds = 3'000'000;
constexpr std::int64_t kFindMicroseconds = 20'000'000;
// The last quarter's median this much above the first quarter's: it grows.
constexpr double kGrowthMilliseconds = 5;

std::int64_t Now() {
    return static_cast<std::int64_t>(StampClockMicroseconds());
}

[[noreturn]] void Fail(const char* message) {
    std::fprintf(stderr, "zelk-glass-reader: %s\n", message);
    std::exit(1);
}

struct Options {
    xcb_window_t window = XCB_NONE;
    double seconds = 60;
};

Options ReadOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--window")
            options.window = static_cast<xcb_window_t>(std::strtoul(argv[i + 1], nullptr, 0));
        else if (name == "--seconds")
            options.seconds = std::strtod(argv[i + 1], nullptr);
        else
            Fail("usage: zelk-glass-reader [--window ID] [--seconds N]");
    }
    if (argc % 2 == 0 || options.seconds <= 0)
        Fail("usage: zelk-glass-reader [--window ID] [--seconds N]");
    return options;
}

// A shared memory segment the X server writes the images into.
class SharedImage {
public:
    SharedImage(xcb_connection_t* connection, std::size_t bytes) : connection_(connection) {
        const int id = ::shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (id < 0)
            Fail("no shared memory");
        void* address = ::shmat(id, nullptr, 0);
        segment_ = xcb_generate_id(connection);
        xcb_generic_error_t* error =
            xcb_request_check(connection, xcb_shm_attach_checked(connection, segment_, id, 0));
        // Gone once both have let go of it, however this program ends.
        ::shmctl(id, IPC_RMID, nullptr);
        if (reinterpret_cast<std::intptr_t>(address) == -1 || error != nullptr)
            Fail("the X server cannot share memory with this program");
        data_ = static_cast<std::uint8_t*>(address);
    }
    ~SharedImage() {
        xcb_shm_detach(connection_, segment_);
        ::shmdt(data_);
    }
    SharedImage(const SharedImage&) = delete;
    SharedImage& operator=(const SharedImage&) = delete;

    xcb_shm_get_image_cookie_t Request(xcb_window_t window, int x, int y, int width, int height,
                                       std::size_t offset) const {
        return xcb_shm_get_image(connection_, window, static_cast<std::int16_t>(x),
                                 static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                                 static_cast<std::uint16_t>(height), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
                                 segment_, static_cast<std::uint32_t>(offset));
    }
    bool Wait(xcb_shm_get_image_cookie_t cookie) const {
        xcb_generic_error_t* error = nullptr;
        xcb_shm_get_image_reply_t* reply = xcb_shm_get_image_reply(connection_, cookie, &error);
        std::free(error);
        std::free(reply);
        return reply != nullptr;
    }
    const std::uint8_t* Data() const { return data_; }

private:
    xcb_connection_t* connection_;
    std::uint8_t* data_ = nullptr;
    xcb_shm_seg_t segment_ = 0;
};

// 32-bit pixels, blue, green, red, unused: the green byte is the grey level.
GreyImage GreyOf(const std::uint8_t* data, int width, int height) {
    return {data + 1, width, height, width * 4, 4};
}

// The rows of cells, one line of pixels across the middle of each: all a
// stamp's reading needs, a few kilobytes a read.
class StampLines {
public:
    StampLines(const StampPlace& place, int windowWidth)
        : left_(std::max(0, static_cast<int>(place.left))),
          width_(std::min(windowWidth - left_,
                          static_cast<int>(std::ceil(kStampColumns * place.cellWidth)) + 2)) {
        for (int row = 0; row < kStampRows; ++row)
            rows_.push_back(static_cast<int>(place.top + (row + 0.5) * place.cellHeight));
        place_ = {place.left - left_, 0, place.cellWidth, 1};
    }
    std::optional<std::uint64_t> Read(const SharedImage& image, xcb_window_t window) const {
        std::vector<xcb_shm_get_image_cookie_t> cookies;
        for (std::size_t row = 0; row < rows_.size(); ++row)
            cookies.push_back(
                image.Request(window, left_, rows_[row], width_, 1, row * width_ * 4));
        bool whole = true;
        for (const auto& cookie : cookies)
            whole = image.Wait(cookie) && whole;
        if (!whole)
            return std::nullopt;
        return ReadStamp(GreyOf(image.Data(), width_, kStampRows), place_);
    }

private:
    int left_;
    int width_;
    std::vector<int> rows_;
    StampPlace place_;
};

struct Geometry {
    int width;
    int height;
};

Geometry GeometryOf(xcb_connection_t* connection, xcb_window_t window) {
    xcb_get_geometry_reply_t* reply =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
    if (reply == nullptr)
        Fail("no such window");
    const Geometry geometry{reply->width, reply->height};
    std::free(reply);
    return geometry;
}

// Looks for the stamp in the whole window, ten times a second, until it
// shows or the time is up.
std::optional<StampPlace> Find(const SharedImage& image, xcb_window_t window, Geometry geometry) {
    const std::int64_t end = Now() + kFindMicroseconds;
    while (Now() < end) {
        if (image.Wait(image.Request(window, 0, 0, geometry.width, geometry.height, 0))) {
            const std::optional<StampPlace> place =
                FindStamp(GreyOf(image.Data(), geometry.width, geometry.height));
            if (place)
                return place;
        }
        const timespec pause{0, 100'000'000};
        ::nanosleep(&pause, nullptr);
    }
    return std::nullopt;
}

struct Sample {
    std::int64_t at;    // when it appeared, µs
    std::int64_t delay; // µs
};

double Milliseconds(std::int64_t microseconds) {
    return static_cast<double>(microseconds) / 1000.0;
}

// The delay at fraction q of the sorted delays.
double Percentile(const std::vector<std::int64_t>& sorted, double q) {
    const auto index = static_cast<std::size_t>(std::ceil(q * static_cast<double>(sorted.size())));
    return Milliseconds(sorted[std::clamp<std::size_t>(index, 1, sorted.size()) - 1]);
}

std::vector<std::int64_t> SortedDelays(std::vector<Sample>::const_iterator first,
                                       std::vector<Sample>::const_iterator last) {
    std::vector<std::int64_t> delays(static_cast<std::size_t>(last - first));
    std::transform(first, last, delays.begin(), [](const Sample& sample) { return sample.delay; });
    std::sort(delays.begin(), delays.end());
    return delays;
}

void Report(const std::vector<Sample>& samples, long reads, double seconds, long unreadable) {
    if (samples.size() < 8)
        Fail("too few pictures were seen");
    const std::vector<std::int64_t> delays = SortedDelays(samples.begin(), samples.end());
    const auto quarter = static_cast<std::ptrdiff_t>(samples.size() / 4);
    const double first = Percentile(SortedDelays(samples.begin(), samples.begin() + quarter), 0.5);
    const double last = Percentile(SortedDelays(samples.end() - quarter, samples.end()), 0.5);
    // One line, words and numbers in a fixed form, for the script to take apart.
    std::printf("pictures %zu per_second %.1f reads_per_second %.0f unreadable %ld "
                "p50 %.1f p99 %.1f max %.1f first_quarter %.1f last_quarter %.1f %s\n",
                samples.size(), samples.size() / seconds, reads / seconds, unreadable,
                Percentile(delays, 0.5), Percentile(delays, 0.99), Milliseconds(delays.back()),
                first, last, last - first > kGrowthMilliseconds ? "grows" : "steady");
}

} // namespace

int main(int argc, char** argv) {
    const Options options = ReadOptions(argc, argv);
    int screenNumber = 0;
    const std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> connected(
        xcb_connect(nullptr, &screenNumber), xcb_disconnect);
    xcb_connection_t* connection = connected.get();
    if (xcb_connection_has_error(connection) != 0)
        Fail("cannot reach the X server");
    const xcb_window_t window =
        options.window != XCB_NONE ? options.window
                                   : xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const Geometry geometry = GeometryOf(connection, window);
    const SharedImage image(connection,
                            static_cast<std::size_t>(geometry.width) * geometry.height * 4);

    std::optional<StampPlace> place = Find(image, window, geometry);
    if (!place)
        Fail("no stamped picture showed");
    auto lines = std::make_unique<StampLines>(*place, geometry.width);

    std::vector<Sample> samples;
    std::uint64_t lastStamp = 0;
    long reads = 0;
    long unreadable = 0;
    const std::int64_t start = Now();
    const auto end = start + static_cast<std::int64_t>(options.seconds * 1e6);
    std::int64_t previousRead = start;
    std::int64_t lastReadable = start;
    timespec tick{};
    ::clock_gettime(CLOCK_MONOTONIC, &tick);
    while (Now() < end) {
        const std::int64_t before = Now();
        const std::optional<std::uint64_t> stamp = lines->Read(image, window);
        const std::int64_t after = Now();
        ++reads;
        if (stamp) {
            lastReadable = after;
            if (*stamp != lastStamp && lastStamp != 0) {
                const std::int64_t appeared = (previousRead + after) / 2;
                samples.push_back({appeared, appeared - static_cast<std::int64_t>(*stamp)});
            }
            lastStamp = *stamp;
        } else {
            ++unreadable;
            if (after - lastReadable > kLostMicroseconds) {
                place = Find(image, window, geometry);
                if (!place)
                    Fail("the stamped picture went away");
                lines = std::make_unique<StampLines>(*place, geometry.width);
                lastReadable = Now();
            }
        }
        previousRead = before;
        tick.tv_nsec += 1'000'000'000 / kReadsPerSecond;
        if (tick.tv_nsec >= 1'000'000'000) {
            tick.tv_nsec -= 1'000'000'000;
            ++tick.tv_sec;
        }
        ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &tick, nullptr);
    }
    Report(samples, reads, static_cast<double>(Now() - start) / 1e6, unreadable);
    return 0;
}
