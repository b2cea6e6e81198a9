#include "platform/ScreenImages.h"

#include <QGuiApplication>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdlib>
#include <limits>

#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h> // xcb_poll_for_reply

namespace zelk {
namespace {

constexpr std::uint8_t kDepth = 24;

// RGB32 is what the X server calls a Z pixmap of depth 24 at 32 bits a pixel,
// on a server that stores the lowest byte first.
bool TakesRgb32(xcb_connection_t* connection) {
    const xcb_setup_t* setup = xcb_get_setup(connection);
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        return false;
    const xcb_screen_iterator_t screen = xcb_setup_roots_iterator(setup);
    if (screen.rem == 0 || screen.data->root_depth != kDepth)
        return false;
    for (xcb_format_iterator_t format = xcb_setup_pixmap_formats_iterator(setup); format.rem > 0;
         xcb_format_next(&format)) {
        if (format.data->depth == kDepth)
            return format.data->bits_per_pixel == 32;
    }
    return false;
}

// A server on another computer has the extension but cannot attach our
// memory: one small segment shows whether it can.
bool SharesMemory(xcb_connection_t* connection) {
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_shm_id);
    if (extension == nullptr || extension->present == 0)
        return false;
    const int id = shmget(IPC_PRIVATE, 4096, IPC_CREAT | 0600);
    if (id < 0)
        return false;
    const xcb_shm_seg_t segment = xcb_generate_id(connection);
    xcb_generic_error_t* error =
        xcb_request_check(connection, xcb_shm_attach_checked(connection, segment, id, 1));
    shmctl(id, IPC_RMID, nullptr);
    if (error != nullptr) {
        std::free(error); // NOLINT(cppcoreguidelines-no-malloc): xcb allocates it with malloc
        return false;
    }
    xcb_shm_detach(connection, segment);
    xcb_flush(connection);
    return true;
}

bool FitsProtocol(const QRect& rect) {
    constexpr int kMax = std::numeric_limits<std::int16_t>::max();
    return rect.left() >= 0 && rect.top() >= 0 && rect.right() < kMax && rect.bottom() < kMax;
}

} // namespace

// What an image's cleanup needs: it may run on any thread, after the window
// is gone.
struct ScreenImages::Segment {
    std::shared_ptr<ScreenImages> owner;
    std::uint32_t id;
    void* address;
};

std::shared_ptr<ScreenImages> ScreenImages::Open() {
    auto* x11 = qGuiApp == nullptr ? nullptr
                                   : qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->connection() == nullptr)
        return nullptr;
    xcb_connection_t* connection = x11->connection();
    if (!TakesRgb32(connection) || !SharesMemory(connection))
        return nullptr;
    return std::shared_ptr<ScreenImages>(new ScreenImages(connection));
}

ScreenImages::ScreenImages(xcb_connection_t* connection) : connection_(connection) {}

ScreenImages::~ScreenImages() {
    if (context_ != 0) {
        xcb_free_gc(connection_, context_);
        xcb_flush(connection_);
    }
}

QImage ScreenImages::Allocate(std::int32_t width, std::int32_t height) {
    if (width <= 0 || height <= 0)
        return {};
    const auto bytesPerLine = static_cast<std::size_t>(width) * 4;
    const int id =
        shmget(IPC_PRIVATE, bytesPerLine * static_cast<std::size_t>(height), IPC_CREAT | 0600);
    if (id < 0)
        return {};
    void* address = shmat(id, nullptr, 0);
    // NOLINTNEXTLINE(performance-no-int-to-ptr): shmat's failure value
    if (address == reinterpret_cast<void*>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        return {};
    }
    const std::uint32_t segment = xcb_generate_id(connection_);
    xcb_shm_attach(connection_, segment, id, 1);
    xcb_flush(connection_);
    // Marked for removal now, so that it goes with the last detach even if
    // this process dies; Linux lets the server attach it after that.
    shmctl(id, IPC_RMID, nullptr);
    auto* bits = static_cast<uchar*>(address);
    {
        std::lock_guard lock(mutex_);
        segments_[bits] = segment;
    }
    return {bits,
            width,
            height,
            static_cast<qsizetype>(bytesPerLine),
            QImage::Format_RGB32,
            &ScreenImages::Release,
            new Segment{shared_from_this(), segment, address}};
}

void ScreenImages::Release(void* segment) {
    const std::unique_ptr<Segment> released(static_cast<Segment*>(segment));
    ScreenImages& owner = *released->owner;
    {
        std::lock_guard lock(owner.mutex_);
        owner.segments_.erase(static_cast<const uchar*>(released->address));
    }
    // The server reads requests in order: a put sent earlier is done first.
    xcb_shm_detach(owner.connection_, released->id);
    xcb_flush(owner.connection_);
    shmdt(released->address);
}

std::optional<std::uint32_t> ScreenImages::Put(const QImage& image, std::uint32_t window,
                                               const QRect& source, const QPoint& target) {
    std::uint32_t segment = 0;
    {
        std::lock_guard lock(mutex_);
        const auto found = segments_.find(image.constBits());
        if (found == segments_.end())
            return std::nullopt;
        segment = found->second;
    }
    const QRect shown(target, source.size());
    if (!image.rect().contains(source) || !FitsProtocol(shown))
        return std::nullopt;
    xcb_shm_put_image(
        connection_, window, GraphicsContextFor(window), static_cast<std::uint16_t>(image.width()),
        static_cast<std::uint16_t>(image.height()), static_cast<std::uint16_t>(source.x()),
        static_cast<std::uint16_t>(source.y()), static_cast<std::uint16_t>(source.width()),
        static_cast<std::uint16_t>(source.height()), static_cast<std::int16_t>(target.x()),
        static_cast<std::int16_t>(target.y()), kDepth, XCB_IMAGE_FORMAT_Z_PIXMAP, 0, segment, 0);
    // The cheapest request with an answer: the server answers it only after
    // the put, as it carries out one client's requests in order.
    const xcb_get_input_focus_cookie_t after = xcb_get_input_focus(connection_);
    xcb_flush(connection_);
    return after.sequence;
}

bool ScreenImages::Answered(std::uint32_t request) {
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    // Also true when the connection broke: no answer will come then.
    const bool answered = xcb_poll_for_reply(connection_, request, &reply, &error) != 0;
    std::free(reply); // NOLINT(cppcoreguidelines-no-malloc): xcb allocates it with malloc
    std::free(error); // NOLINT(cppcoreguidelines-no-malloc): likewise
    return answered;
}

void ScreenImages::Forget(std::uint32_t request) {
    xcb_discard_reply(connection_, request);
}

std::uint32_t ScreenImages::GraphicsContextFor(std::uint32_t window) {
    // One context serves every window of the screen's depth.
    if (context_ == 0) {
        context_ = xcb_generate_id(connection_);
        const std::uint32_t noExposures = 0;
        xcb_create_gc(connection_, context_, window, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
    }
    return context_;
}

} // namespace zelk
