#include "picture/MjpegEncoder.h"

extern "C" {
#include <libavcodec/packet.h>
}

#include <algorithm>
#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE and size_t declared before it
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>

#include <jerror.h>

namespace zelk {
namespace {

// The MPEG-1 default intra matrix in natural order: libavcodec's Motion JPEG
// encoder scales it by the quantiser for both of its tables.
constexpr std::array<unsigned int, DCTSIZE2> kIntraMatrix = {
    8,  16, 19, 22, 26, 27, 29, 34, //
    16, 16, 22, 24, 27, 29, 34, 37, //
    19, 22, 26, 27, 29, 34, 34, 38, //
    22, 22, 26, 27, 29, 34, 37, 40, //
    22, 26, 27, 29, 32, 35, 40, 48, //
    26, 27, 29, 32, 35, 40, 48, 58, //
    26, 27, 29, 34, 38, 46, 56, 69, //
    27, 29, 35, 38, 46, 56, 69, 83, //
};
constexpr unsigned int kDcQuantiser = 8;
constexpr int kFinestQuantiser = 2;
constexpr int kCoarsestQuantiser = 31;

// Lines per call of the compressor: 4:2:2 has one block row per MCU row.
constexpr int kStripLines = DCTSIZE;
constexpr char kEncoderName[] = "ZELK Client (libjpeg-turbo)";

// Where the compressor's first picture starts: room for a typical Motion
// JPEG picture, grown as needed.
constexpr std::size_t kFirstOutputBytes = 256 * 1024;

// One plane as the compressor reads it: every line paddedWidth samples
// long. Where the picture's lines are shorter, each line of a strip is
// copied aside and its last sample repeated out (grey for a line without
// samples); otherwise the plane's own lines serve.
struct PlaneLines {
    std::size_t width = 0; // samples per line in the picture
    std::size_t paddedWidth = 0;
    std::vector<std::uint8_t> strip; // kStripLines padded lines, when needed

    void Layout(std::size_t pictureWidth, std::size_t padded) {
        width = pictureWidth;
        paddedWidth = padded;
        strip.assign(padded > pictureWidth ? padded * kStripLines : 0, 0);
    }

    JSAMPROW Line(const std::uint8_t* plane, std::size_t line, std::size_t stripLine) {
        const std::uint8_t* from = plane + line * width;
        if (strip.empty())
            return const_cast<JSAMPROW>(from); // only read
        std::uint8_t* to = strip.data() + stripLine * paddedWidth;
        std::copy(from, from + width, to);
        std::fill(to + width, to + paddedWidth, width > 0 ? from[width - 1] : 128);
        return to;
    }
};

} // namespace

std::array<unsigned int, DCTSIZE2> QuantisationTable(int quantiser) {
    std::array<unsigned int, DCTSIZE2> table{};
    table[0] = kDcQuantiser;
    for (std::size_t i = 1; i < table.size(); ++i)
        table[i] = std::min(255u, kIntraMatrix[i] * static_cast<unsigned int>(quantiser) >> 3);
    return table;
}

void PacketDeleter::operator()(AVPacket* packet) const {
    av_packet_free(&packet);
}

// libjpeg reports an error by calling error_exit, which must not return:
// it jumps back to the setjmp of the call that failed (Open or Encode),
// whose frames hold nothing that needs destroying.
struct MjpegEncoder::Compressor {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    jpeg_destination_mgr destination{};
    std::jmp_buf failure{};
    bool created = false;
    bool nameEncoder = false;
    int width = 0;
    int height = 0;
    PlaneLines luma, cb, cr;
    // The picture being written, in memory of malloc's.
    std::uint8_t* output = nullptr;
    std::size_t capacity = 0;

    ~Compressor() {
        if (created)
            jpeg_destroy_compress(&info);
        std::free(output);
    }

    static Compressor& Of(j_common_ptr info) {
        return *static_cast<Compressor*>(info->client_data);
    }
    static void Fail(j_common_ptr info) { std::longjmp(Of(info).failure, 1); }
    static void Quiet(j_common_ptr) {}
    static void StartOutput(j_compress_ptr info) {
        Compressor& self = Of(reinterpret_cast<j_common_ptr>(info));
        self.destination.next_output_byte = self.output;
        self.destination.free_in_buffer = self.capacity;
    }
    // The output is full: twice the room, the bytes so far kept.
    static boolean GrowOutput(j_compress_ptr info) {
        Compressor& self = Of(reinterpret_cast<j_common_ptr>(info));
        const std::size_t used = self.capacity;
        void* grown = std::realloc(self.output, 2 * self.capacity);
        if (grown == nullptr) {
            info->err->msg_code = JERR_OUT_OF_MEMORY;
            info->err->error_exit(reinterpret_cast<j_common_ptr>(info));
        }
        self.output = static_cast<std::uint8_t*>(grown);
        self.capacity *= 2;
        self.destination.next_output_byte = self.output + used;
        self.destination.free_in_buffer = self.capacity - used;
        return TRUE;
    }
    static void EndOutput(j_compress_ptr) {}

    bool Open(int pictureWidth, int pictureHeight, const MjpegSettings& settings);
    // The picture's JPEG into output; its length, or 0 when it failed.
    std::size_t Compress(const std::uint8_t* y, const std::uint8_t* cbPlane,
                         const std::uint8_t* crPlane);
};

bool MjpegEncoder::Compressor::Open(int pictureWidth, int pictureHeight,
                                    const MjpegSettings& settings) {
    info.err = jpeg_std_error(&errors);
    info.client_data = this;
    errors.error_exit = Fail;
    errors.output_message = Quiet;
    output = static_cast<std::uint8_t*>(std::malloc(kFirstOutputBytes));
    if (output == nullptr)
        return false;
    capacity = kFirstOutputBytes;
    if (setjmp(failure) != 0)
        return false;
    created = true; // a compressor that failed to be created is still destroyed safely
    jpeg_create_compress(&info);
    destination.init_destination = StartOutput;
    destination.empty_output_buffer = GrowOutput;
    destination.term_destination = EndOutput;
    info.dest = &destination;

    width = pictureWidth;
    height = pictureHeight;
    nameEncoder = settings.nameEncoder;
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_YCbCr;
    jpeg_set_defaults(&info); // JFIF, full range, Huffman tables of the standard
    info.raw_data_in = TRUE;
    info.dct_method = JDCT_ISLOW;
    for (int c = 0; c < 3; ++c) {
        info.comp_info[c].h_samp_factor = c == 0 ? 2 : 1;
        info.comp_info[c].v_samp_factor = 1;
        info.comp_info[c].quant_tbl_no = 0; // one table, as libavcodec writes
    }
    const std::array<unsigned int, DCTSIZE2> table = QuantisationTable(settings.quantiser);
    jpeg_add_quant_table(&info, 0, table.data(), 100, TRUE);

    // The compressor reads whole blocks: luma of ceil(W / 8) blocks a line,
    // chroma of ceil(W / 16); chroma lines hold W / 2 samples, the encoded
    // ones (W + 1) / 2.
    const auto blocks = [](int samples, int perBlock) {
        return static_cast<std::size_t>((samples + perBlock - 1) / perBlock) * DCTSIZE;
    };
    luma.Layout(static_cast<std::size_t>(width), blocks(width, DCTSIZE));
    cb.Layout(static_cast<std::size_t>(width / 2), blocks(width, 2 * DCTSIZE));
    cr.Layout(static_cast<std::size_t>(width / 2), blocks(width, 2 * DCTSIZE));
    return true;
}

std::size_t MjpegEncoder::Compressor::Compress(const std::uint8_t* y, const std::uint8_t* cbPlane,
                                               const std::uint8_t* crPlane) {
    if (setjmp(failure) != 0) {
        jpeg_abort_compress(&info); // ready for the next picture
        return 0;
    }
    jpeg_start_compress(&info, TRUE);
    if (nameEncoder)
        jpeg_write_marker(&info, JPEG_COM, reinterpret_cast<const JOCTET*>(kEncoderName),
                          sizeof kEncoderName - 1);
    JSAMPROW yLines[kStripLines];
    JSAMPROW cbLines[kStripLines];
    JSAMPROW crLines[kStripLines];
    JSAMPARRAY planes[3] = {yLines, cbLines, crLines};
    for (int top = 0; top < height; top += kStripLines) {
        // Past the bottom, the last line again.
        for (int i = 0; i < kStripLines; ++i) {
            const auto line = static_cast<std::size_t>(std::min(top + i, height - 1));
            const auto at = static_cast<std::size_t>(i);
            yLines[i] = luma.Line(y, line, at);
            cbLines[i] = cb.Line(cbPlane, line, at);
            crLines[i] = cr.Line(crPlane, line, at);
        }
        jpeg_write_raw_data(&info, planes, kStripLines);
    }
    jpeg_finish_compress(&info);
    return capacity - destination.free_in_buffer;
}

MjpegEncoder::MjpegEncoder() = default;
MjpegEncoder::~MjpegEncoder() = default;

bool MjpegEncoder::Open(int width, int height, const MjpegSettings& settings) {
    compressor_.reset();
    if (width <= 0 || height <= 0 || width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION ||
        settings.quantiser < kFinestQuantiser || settings.quantiser > kCoarsestQuantiser)
        return false;
    auto compressor = std::make_unique<Compressor>();
    if (!compressor->Open(width, height, settings))
        return false;
    compressor_ = std::move(compressor);
    return true;
}

bool MjpegEncoder::IsOpen() const {
    return compressor_ != nullptr;
}

EncodedPicture MjpegEncoder::Encode(const std::uint8_t* y, const std::uint8_t* cb,
                                    const std::uint8_t* cr) {
    if (compressor_ == nullptr)
        return nullptr;
    const std::size_t size = compressor_->Compress(y, cb, cr);
    EncodedPicture packet(av_packet_alloc());
    if (size == 0 || packet == nullptr || size > INT32_MAX ||
        av_new_packet(packet.get(), static_cast<int>(size)) < 0)
        return nullptr;
    std::memcpy(packet->data, compressor_->output, size);
    return packet;
}

} // namespace zelk
