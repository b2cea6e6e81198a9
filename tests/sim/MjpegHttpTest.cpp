// zelk-sim's Motion JPEG over HTTP, with stamps: what a browser or another
// player is served is multipart JPEG, each part sized by its header, and
// each picture carries the monotonic time it was made.
#include "MjpegHttpServer.h"
#include "common/PictureStamp.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <string>
#include <vector>

namespace zelk {
namespace {

// The lines up to a blank one, bounded.
std::string ReceiveHead(Socket& connection) {
    // Reads one byte at a time so as to take nothing beyond the blank line: the bytes after it are
    // the picture's, which the caller reads by its length. At 4096 bytes, or when the connection
    // fails, it returns what it has.
    std::string head;
    char c = 0;
    while (head.size() < 4096 && head.find("\r\n\r\n") == std::string::npos &&
           connection.ReceiveAll(&c, 1))
        head += c;
    return head;
}

// The stamp of one part's JPEG, or nothing.
std::optional<std::uint64_t> StampOf(const std::vector<std::uint8_t>& jpeg) {
    tjhandle decoder = tjInitDecompress();
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colours = 0;
    std::vector<std::uint8_t> pixels;
    // The header gives the picture's size, from which the buffer is made: four bytes for each
    // pixel. A failed decode empties the buffer again, so that both failures pass through the one
    // tjDestroy below.
    if (tjDecompressHeader3(decoder, jpeg.data(), static_cast<unsigned long>(jpeg.size()), &width,
                            &height, &subsampling, &colours) == 0) {
        pixels.resize(std::size_t(width) * height * 4);
        if (tjDecompress2(decoder, jpeg.data(), static_cast<unsigned long>(jpeg.size()),
                          pixels.data(), width, width * 4, height, TJPF_BGRX, 0) != 0)
            pixels.clear();
    }
    tjDestroy(decoder);
    if (pixels.empty())
        return std::nullopt;
    // Uses the green byte of each BGRX pixel as its grey value: the first pixel's is at offset 1,
    // the next one's at 5, and a row is width * 4 bytes further on.
    const GreyImage image{pixels.data() + 1, width, height, width * 4, 4};
    const std::optional<StampPlace> place = FindStamp(image);
    return place ? ReadStamp(image, *place) : std::nullopt;
}

TEST(MjpegHttp, ServesStampedPicturesAsMultipartJpeg) {
    sim::MjpegHttpOptions options;
    options.video.stamp = true;
    options.video.smallAndFast = {320, 240, 50};
    sim::MjpegHttpServer server(options);
    QString error;
    ASSERT_TRUE(server.Start(error)) << qPrintable(error);

    // Read before connecting, so a first picture made earlier than the request would fail the
    // comparison at the end.
    const std::uint64_t before = StampClockMicroseconds();
    Socket connection = ConnectTcp(kLoopbackIpv4, server.Port());
    const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ASSERT_TRUE(connection.SendAll(request.data(), request.size()));
    const std::string response = ReceiveHead(connection);
    EXPECT_EQ(response.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << response;
    EXPECT_NE(response.find("Content-Type: multipart/x-mixed-replace; boundary=zelkframe\r\n"),
              std::string::npos)
        << response;

    std::vector<std::uint64_t> stamps;
    for (int part = 0; part < 2; ++part) {
        const std::string head = ReceiveHead(connection);
        const std::string length = "Content-Length: ";
        ASSERT_EQ(head.rfind("--zelkframe\r\nContent-Type: image/jpeg\r\n", 0), 0u) << head;
        ASSERT_NE(head.find(length), std::string::npos) << head;
        // stoul stops at the carriage return that ends the header line, so the rest of the head
        // does no harm.
        std::vector<std::uint8_t> jpeg(std::stoul(head.substr(head.find(length) + length.size())));
        ASSERT_TRUE(connection.ReceiveAll(jpeg.data(), jpeg.size()));
        char lineEnd[2] = {};
        // The line end after the picture is not in its Content-Length. Left unread, it would stand
        // before the next boundary and fail that part's check.
        ASSERT_TRUE(connection.ReceiveAll(lineEnd, 2));
        EXPECT_EQ(std::string(lineEnd, 2), "\r\n");
        const std::optional<std::uint64_t> stamp = StampOf(jpeg);
        ASSERT_TRUE(stamp) << "part " << part;
        stamps.push_back(*stamp);
    }
    const std::uint64_t after = StampClockMicroseconds();
    EXPECT_GE(stamps[0], before);
    EXPECT_GT(stamps[1], stamps[0]);
    EXPECT_LE(stamps[1], after);
    server.Stop();
}

} // namespace
} // namespace zelk
