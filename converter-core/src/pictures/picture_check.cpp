/*
 * Picks a check by the picture's leading bytes, and the first problem found ends that check with
 * its message. The PNG and JPEG checks walk the raw file themselves beside asking the library, so
 * that a missing end marker is noticed, while the GIF check lets giflib pull the bytes through a
 * cursor. No pixel decoded here is kept: it goes to a scratch buffer that ends with the call, and
 * the picture's size is held against max_decoded_pixels before that buffer is made. Small owner
 * types free the library handles, so that the many early returns leak nothing.
 */
#include "engine/pictures/picture_check.hpp"

#include <fmt/format.h>
#include <gif_lib.h>
#include <png.h>
#include <turbojpeg.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <string_view>

#include "engine/pictures/decode_budget.hpp"
#include "engine/pictures/image_codecs.hpp"

namespace converter_core {
namespace {

// The length is compared first, so a buffer shorter than the magic, an empty one included, gives
// false before memcmp could read past its end.
bool starts_with(const std::vector<std::uint8_t>& bytes, std::string_view magic) {
    return bytes.size() >= magic.size() && std::memcmp(bytes.data(), magic.data(), magic.size()) == 0;
}

std::string over_cap_text(std::uint64_t width, std::uint64_t height) {
    return fmt::format("picture of {}x{} pixels is over the limit of {} pixels", width, height,
                       max_decoded_pixels);
}

// Frees what libpng holds for the image on whichever return ends check_png; the zeroed start is
// what the library's simplified API expects before a read begins.
struct PngImageOwner {
    png_image image{};
    ~PngImageOwner() { png_image_free(&image); }
};

// The caller must know that at + 3 is inside the buffer. Bytes are widened before the shift,
// because a top byte of 128 or more moved up by 24 does not fit a signed int.
std::uint32_t big_endian_u32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) << 24 | static_cast<std::uint32_t>(bytes[at + 1]) << 16 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 8 | bytes[at + 3];
}

// Every chunk whole with its checksum, the header first, image data present, up to IEND.
std::expected<void, std::string> check_png_chunks(const std::vector<std::uint8_t>& bytes) {
    std::size_t at = 8;
    bool header = false;
    bool image_data = false;
    // Twelve bytes are a chunk without data: length, type and checksum, four each. This condition
    // also keeps the subtraction in the length test below from wrapping under zero.
    while (at + 12 <= bytes.size()) {
        const std::uint32_t length = big_endian_u32(bytes, at);
        if (length > bytes.size() - at - 12) break;
        const std::string_view type(reinterpret_cast<const char*>(bytes.data() + at + 4), 4);
        const auto expected_crc = big_endian_u32(bytes, at + 8 + length);
        // The checksum covers the type and the data but not the length field, so it runs over
        // length + 4 bytes from at + 4.
        if (crc32(0, bytes.data() + at + 4, length + 4) != expected_crc)
            return std::unexpected(fmt::format("PNG picture has a corrupt {} chunk", type));
        if (!header && type != "IHDR")
            return std::unexpected(std::string("PNG picture does not begin with IHDR"));
        header = true;
        if (type == "IDAT") image_data = true;
        // The walk ends here, so bytes that follow IEND are not looked at.
        if (type == "IEND") {
            if (!image_data) return std::unexpected(std::string("PNG picture has no image data"));
            return {};
        }
        // An IHDR with 13 data bytes at offset 8 leads to the next chunk at 8 + 12 + 13 = 33.
        at += 12 + length;
    }
    return std::unexpected(std::string("PNG picture is cut short"));
}

// Its chunks followed to the end, then decoded whole as one grey byte per pixel.
std::expected<void, std::string> check_png(const std::vector<std::uint8_t>& bytes) {
    if (auto chunks = check_png_chunks(bytes); !chunks) return chunks;
    PngImageOwner owner;
    owner.image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&owner.image, bytes.data(), bytes.size()))
        return std::unexpected(fmt::format("PNG picture could not be read: {}", owner.image.message));
    // Multiplied in 64 bits: 65536 by 65536 would come to 0 in 32 bits and pass under the limit.
    const std::uint64_t pixels = static_cast<std::uint64_t>(owner.image.width) * owner.image.height;
    if (pixels > max_decoded_pixels)
        return std::unexpected(over_cap_text(owner.image.width, owner.image.height));
    owner.image.format = PNG_FORMAT_GRAY;
    // Reserved before the buffer is allocated and held in a local until the function returns. At
    // one grey byte per pixel, the pixel count is also the buffer's size in bytes.
    const auto reservation = DecodeReservation::reserve(pixels);
    std::vector<std::uint8_t> grey(PNG_IMAGE_SIZE(owner.image));
    if (!png_image_finish_read(&owner.image, nullptr, grey.data(), 0, nullptr))
        return std::unexpected(fmt::format("PNG picture could not be decoded: {}", owner.image.message));
    return {};
}

struct GifSource {
    const std::vector<std::uint8_t>* bytes;
    std::size_t at = 0;
};

// The read callback of giflib. Near the end it gives fewer bytes than wanted, then 0, which giflib
// reports as a failed read, and so a GIF cut short is caught. `at` never passes the buffer's size,
// so the subtraction cannot wrap.
int read_gif_bytes(GifFileType* gif, GifByteType* out, int wanted) {
    auto* source = static_cast<GifSource*>(gif->UserData);
    const std::size_t count =
        std::min<std::size_t>(static_cast<std::size_t>(wanted), source->bytes->size() - source->at);
    std::memcpy(out, source->bytes->data() + source->at, count);
    source->at += count;
    return static_cast<int>(count);
}

struct GifCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

std::string gif_error_text(int code) {
    const char* text = GifErrorString(code);
    return text ? text : fmt::format("error {}", code);
}

// The first image decoded line by line; every later image and extension read to the trailer.
std::expected<void, std::string> check_gif(const std::vector<std::uint8_t>& bytes) {
    // Declared before the handle, so that it is destroyed after it: giflib keeps a pointer to this
    // cursor.
    GifSource source{&bytes};
    int error = 0;
    std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&source, read_gif_bytes, &error));
    if (!gif) return std::unexpected("GIF picture could not be read: " + gif_error_text(error));
    const auto fail = [&] {
        return std::unexpected("GIF picture could not be decoded: " + gif_error_text(gif->Error));
    };
    bool first_image = true;
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR) return fail();
        if (record == TERMINATE_RECORD_TYPE) return {};
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) return fail();
            // A null block marks the end of the extension. Its blocks have to be read out, or the
            // next record would be looked for in the middle of them.
            while (block != nullptr)
                if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) return fail();
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE) return fail();
        if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return fail();
        const auto width = static_cast<std::uint64_t>(gif->Image.Width);
        const auto height = static_cast<std::uint64_t>(gif->Image.Height);
        if (first_image) {
            if (width * height > max_decoded_pixels) return std::unexpected(over_cap_text(width, height));
            // One row is reused for the whole image and its pixels are dropped, so it does not
            // matter that an interlaced GIF stores its rows out of order.
            std::vector<GifPixelType> line(std::max<std::uint64_t>(width, 1));
            for (std::uint64_t y = 0; y < height; ++y)
                if (DGifGetLine(gif.get(), line.data(), static_cast<int>(width)) == GIF_ERROR) return fail();
            first_image = false;
        } else {
            // Takes the compressed blocks as they are, without unpacking them, just to reach the
            // next record; this needs no pixel buffer.
            int code_size = 0;
            GifByteType* block = nullptr;
            if (DGifGetCode(gif.get(), &code_size, &block) == GIF_ERROR) return fail();
            while (block != nullptr)
                if (DGifGetCodeNext(gif.get(), &block) == GIF_ERROR) return fail();
        }
    }
}

struct TurboJpegDeleter {
    void operator()(void* handle) const { tjDestroy(handle); }
};

// Follows the segments by their lengths and the entropy-coded data of every scan to the next
// marker, up to the end-of-image marker.
std::expected<void, std::string> check_jpeg_segments(const std::vector<std::uint8_t>& bytes) {
    // Starts after the two bytes of the start-of-image marker, which check_picture_decodes has
    // matched.
    std::size_t at = 2;
    bool scanned = false;
    while (at + 2 <= bytes.size()) {
        if (bytes[at] != 0xFF) return std::unexpected(std::string("JPEG picture has a broken segment"));
        const std::uint8_t marker = bytes[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0xD9) {
            if (!scanned) return std::unexpected(std::string("JPEG picture has no image data"));
            return {};
        }
        // These markers stand alone: no length follows them, and reading one would take the next
        // marker's bytes for it.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        if (at + 4 > bytes.size()) break;
        const std::size_t length = static_cast<std::size_t>(bytes[at + 2]) << 8 | bytes[at + 3];
        if (length < 2) return std::unexpected(std::string("JPEG picture has a broken segment"));
        // The length counts its own two bytes but not the marker's: a segment at 2 with length 16
        // leads to 20. A length that points past the end stops the loop, and the picture counts as
        // cut short.
        at += 2 + length;
        if (marker != 0xDA) continue;
        // The scan's data runs to the next marker that is neither a stuffed zero nor a restart.
        scanned = true;
        while (at + 1 < bytes.size()) {
            if (bytes[at] == 0xFF && bytes[at + 1] != 0x00 &&
                !(bytes[at + 1] >= 0xD0 && bytes[at + 1] <= 0xD7))
                break;
            ++at;
        }
        // Otherwise `at` stands on a marker and the outer loop goes on from there, so the further
        // scans of a progressive JPEG are followed the same way.
        if (at + 1 >= bytes.size()) break;
    }
    return std::unexpected(std::string("JPEG picture is cut short"));
}

// No pixels are decoded, so this check takes no reservation; the library reads the header, and the
// segment walk then looks for the end.
std::expected<void, std::string> check_jpeg(const std::vector<std::uint8_t>& bytes) {
    std::unique_ptr<void, TurboJpegDeleter> decoder(tjInitDecompress());
    if (!decoder) return std::unexpected(std::string(tjGetErrorStr()));
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colour_space = 0;
    if (tjDecompressHeader3(decoder.get(), bytes.data(), bytes.size(), &width, &height, &subsampling,
                            &colour_space) != 0)
        return std::unexpected(
            fmt::format("JPEG picture could not be read: {}", tjGetErrorStr2(decoder.get())));
    if (width <= 0 || height <= 0) return std::unexpected(std::string("JPEG picture has no size"));
    return check_jpeg_segments(bytes);
}

}  // namespace

std::expected<void, std::string> check_picture_decodes(const std::vector<std::uint8_t>& bytes) {
    if (starts_with(bytes, "\x89PNG\r\n\x1A\n")) return check_png(bytes);
    if (starts_with(bytes, "GIF87a") || starts_with(bytes, "GIF89a")) return check_gif(bytes);
    if (starts_with(bytes, "\xFF\xD8")) return check_jpeg(bytes);
    return {};
}

}  // namespace converter_core
