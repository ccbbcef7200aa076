/*
 * Reads picture sizes straight from header bytes and re-encodes two formats, WebP through libwebp
 * and TurboJPEG, BMP through a decoder of its own and libpng. Both conversions follow the same
 * order: check the header, compare the declared pixels with a cap, reserve memory from the shared
 * decode budget, then decode and encode. The reservation lives until the conversion returns, so it
 * covers the encoding too. Library handles and buffers sit in small owners, so each early error
 * return releases them.
 */
#include "engine/pictures/image_codecs.hpp"

#include <fmt/format.h>
#include <png.h>
#include <turbojpeg.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <string_view>

#include "engine/pictures/decode_budget.hpp"

namespace converter_core {
namespace {

// Each codec's memory must go back through that codec's own release function, so the owners below
// each name a different one.
struct TurboJpegDeleter {
    void operator()(void* handle) const { tjDestroy(handle); }
};
struct TurboJpegBufferDeleter {
    void operator()(unsigned char* buffer) const { tjFree(buffer); }
};
struct WebpBufferDeleter {
    void operator()(std::uint8_t* buffer) const { WebPFree(buffer); }
};
struct WebpDemuxDeleter {
    void operator()(WebPDemuxer* demuxer) const { WebPDemuxDelete(demuxer); }
};
// Holds the iterator that points at a frame inside the demuxer's data; releasing an iterator that
// was never filled is harmless because it starts zeroed.
struct WebpFrame {
    WebPIterator iterator{};
    ~WebpFrame() { WebPDemuxReleaseIterator(&iterator); }
};

// Bytes a WebP decode holds per pixel: the RGB result and the lossless decoder's own ARGB copy.
constexpr std::uint64_t webp_decode_bytes_per_pixel = 8;
// The RGBA picture and its PNG encoding.
constexpr std::uint64_t bmp_decode_bytes_per_pixel = 8;

// Expects three bytes per pixel in rows without padding, which is what the pitch argument of 0
// tells the encoder.
std::expected<std::vector<std::uint8_t>, std::string> encode_jpeg(const std::uint8_t* rgb, int width,
                                                                  int height) {
    std::unique_ptr<void, TurboJpegDeleter> encoder(tjInitCompress());
    if (!encoder) return std::unexpected(std::string(tjGetErrorStr()));
    // A null buffer makes the encoder allocate the output itself, as large as it needs.
    unsigned char* output = nullptr;
    unsigned long output_size = 0;
    const int result = tjCompress2(encoder.get(), rgb, width, 0, height, TJPF_RGB, &output, &output_size,
                                   TJSAMP_420, 75, TJFLAG_ACCURATEDCT);
    // Taken over before the result is looked at, so a buffer allocated by a failed call is freed
    // as well.
    std::unique_ptr<unsigned char, TurboJpegBufferDeleter> owned(output);
    if (result != 0) return std::unexpected(std::string(tjGetErrorStr2(encoder.get())));
    return std::vector<std::uint8_t>(output, output + output_size);
}

// Little-endian, as BMP stores its numbers: bytes 36 00 00 00 (hex) give 54. The caller must have
// checked that four bytes exist at the offset.
std::uint32_t read_u32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}
std::uint16_t read_u16(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

// The order PNG and JPEG use: bytes 01 2C (hex) give 1 * 256 + 44 = 300. More than four bytes
// would push the first ones out of the result, and the caller checks the bounds.
std::uint32_t big_endian(const std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t count) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < count; ++i) value = value << 8 | bytes[at + i];
    return value;
}

bool starts_with(const std::vector<std::uint8_t>& bytes, std::string_view magic, std::size_t at = 0) {
    // The length test comes first, so a short input is a plain mismatch and nothing past its end
    // is compared.
    return bytes.size() >= at + magic.size() &&
           std::memcmp(bytes.data() + at, magic.data(), magic.size()) == 0;
}

// The size in the first start-of-frame segment; the segments before it are skipped by length.
std::optional<PixelSize> jpeg_size(const std::vector<std::uint8_t>& bytes) {
    // Starts behind the two-byte start marker that the caller has already matched.
    std::size_t at = 2;
    while (at + 4 <= bytes.size()) {
        if (bytes[at] != 0xFF) return std::nullopt;
        const std::uint8_t marker = bytes[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        // These markers stand alone, with no length field behind them, so reading one would
        // misplace every later segment.
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        // The length counts its own two bytes but not the marker's two, hence the step of 2 +
        // length below: a length of 16 moves on by 18.
        const std::uint32_t length = big_endian(bytes, at + 2, 2);
        // C4, C8 and CC lie within the start-of-frame range but do not start a frame, so their
        // contents must not be read as a size.
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (at + 9 > bytes.size()) return std::nullopt;
            // Behind the marker, the length and one precision byte comes the height, then the
            // width, so the two are read in swapped order.
            return PixelSize{big_endian(bytes, at + 7, 2), big_endian(bytes, at + 5, 2)};
        }
        // A length that does not even cover its own field marks broken data, and the walk ends
        // without a size.
        if (length < 2) return std::nullopt;
        at += 2 + length;
    }
    return std::nullopt;
}

}  // namespace

std::optional<PixelSize> declared_pixel_size(const std::vector<std::uint8_t>& bytes) {
    // A PNG's first chunk must be IHDR: its name stands at offset 12, and width and height follow
    // in bytes 16 to 23, hence the 24 bytes asked for.
    if (starts_with(bytes, "\x89PNG\r\n\x1A\n") && bytes.size() >= 24 && starts_with(bytes, "IHDR", 12))
        return PixelSize{big_endian(bytes, 16, 4), big_endian(bytes, 20, 4)};
    if ((starts_with(bytes, "GIF87a") || starts_with(bytes, "GIF89a")) && bytes.size() >= 10)
        return PixelSize{read_u16(bytes, 6), read_u16(bytes, 8)};
    if (starts_with(bytes, "\xFF\xD8")) return jpeg_size(bytes);
    if (starts_with(bytes, "RIFF") && starts_with(bytes, "WEBP", 8)) {
        WebPBitstreamFeatures features;
        if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK) return std::nullopt;
        return PixelSize{static_cast<std::uint32_t>(features.width),
                         static_cast<std::uint32_t>(features.height)};
    }
    if (starts_with(bytes, "BM") && bytes.size() >= 26) {
        // Both sizes are signed in a BMP. A negative height means rows stored from the top down,
        // so its magnitude is the size; INT32_MIN is refused because its negation does not fit the
        // type.
        const auto width = static_cast<std::int32_t>(read_u32(bytes, 18));
        const auto height = static_cast<std::int32_t>(read_u32(bytes, 22));
        if (width <= 0 || height == 0 || height == INT32_MIN) return std::nullopt;
        return PixelSize{static_cast<std::uint32_t>(width),
                         static_cast<std::uint32_t>(height < 0 ? -height : height)};
    }
    return std::nullopt;
}

std::optional<std::string> over_pixel_cap(const std::vector<std::uint8_t>& bytes) {
    const auto size = declared_pixel_size(bytes);
    // A size that cannot be read gives nothing too, so an empty result does not prove that the
    // header was readable.
    if (!size || size->pixels() <= max_decoded_pixels) return std::nullopt;
    return fmt::format("picture of {}x{} pixels is over the limit of {} pixels", size->width, size->height,
                       max_decoded_pixels);
}

std::expected<std::vector<std::uint8_t>, WebpConversionFailure> webp_to_jpeg(
    const std::vector<std::uint8_t>& webp) {
    using Stage = WebpConversionFailure::Stage;
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(webp.data(), webp.size(), &features);
    if (status != VP8_STATUS_OK) {
        return std::unexpected(WebpConversionFailure{
            Stage::Decode, fmt::format("invalid WebP data (status {})", static_cast<int>(status))});
    }
    // Widened before multiplying, so the product cannot overflow an int.
    const auto pixels =
        static_cast<std::uint64_t>(features.width) * static_cast<std::uint64_t>(features.height);
    // For an animation the canvas is held to the smaller cap here, and its first frame is held to
    // the same cap further down.
    const std::uint64_t cap = features.has_animation ? max_animation_canvas_pixels : max_decoded_pixels;
    if (pixels > cap) {
        return std::unexpected(WebpConversionFailure{
            Stage::Decode, fmt::format("{} of {}x{} pixels is over the limit of {} pixels",
                                       features.has_animation ? "animation" : "picture", features.width,
                                       features.height, cap)});
    }
    // An animation gives its first frame, decoded at the frame's own size: the canvas it would be
    // placed on is never built.
    const WebPData data{webp.data(), webp.size()};
    // Declared before the frame so that it is destroyed after it: the iterator must be released
    // while the demuxer still exists.
    std::unique_ptr<WebPDemuxer, WebpDemuxDeleter> demuxer;
    WebpFrame frame;
    // A still picture is decoded from the whole file; an animation replaces these three values
    // with those of its first frame.
    const std::uint8_t* bitstream = webp.data();
    std::size_t bitstream_size = webp.size();
    std::uint64_t frame_pixels = pixels;
    if (features.has_animation) {
        demuxer.reset(WebPDemux(&data));
        if (!demuxer)
            return std::unexpected(WebpConversionFailure{Stage::Decode, "WebP animation could not be read"});
        // Frame numbers start at 1 in the demuxer.
        if (!WebPDemuxGetFrame(demuxer.get(), 1, &frame.iterator))
            return std::unexpected(WebpConversionFailure{Stage::Decode, "WebP animation has no frame"});
        bitstream = frame.iterator.fragment.bytes;
        bitstream_size = frame.iterator.fragment.size;
        // The size the frame's own bitstream declares is what its decoding allocates.
        WebPBitstreamFeatures frame_features;
        if (WebPGetFeatures(bitstream, bitstream_size, &frame_features) != VP8_STATUS_OK)
            return std::unexpected(
                WebpConversionFailure{Stage::Decode, "WebP animation frame could not be read"});
        frame_pixels = static_cast<std::uint64_t>(frame_features.width) *
                       static_cast<std::uint64_t>(frame_features.height);
        if (frame_pixels > cap) {
            return std::unexpected(WebpConversionFailure{
                Stage::Decode, fmt::format("animation frame of {}x{} pixels is over the limit of {} pixels",
                                           frame_features.width, frame_features.height, cap)});
        }
    }
    // Reserved after the checks, so refused input never waits. A still picture at the cap asks for
    // 50,000,000 * 8 = 400,000,000 bytes, more than the budget of 268,435,456, and therefore runs
    // alone; an animation frame at its cap asks for half the budget.
    const auto reservation = DecodeReservation::reserve(frame_pixels * webp_decode_bytes_per_pixel);
    int width = 0;
    int height = 0;
    std::unique_ptr<std::uint8_t, WebpBufferDeleter> rgb(
        WebPDecodeRGB(bitstream, bitstream_size, &width, &height));
    if (!rgb) {
        return std::unexpected(WebpConversionFailure{
            Stage::Decode, features.has_animation ? "WebP animation frame could not be decoded"
                                                  : "WebP bitstream could not be decoded"});
    }
    // The decoder's tightly packed RGB rows are in the layout encode_jpeg expects. Its failure is
    // reported as the Encode stage, which callers log differently.
    auto jpeg = encode_jpeg(rgb.get(), width, height);
    if (!jpeg) return std::unexpected(WebpConversionFailure{Stage::Encode, jpeg.error()});
    return std::move(*jpeg);
}

namespace {

// Scales the bits of `value` selected by `mask` to 0..255 (255 when the mask is empty).
std::uint8_t channel(std::uint32_t value, std::uint32_t mask) {
    // A BMP without an alpha mask must come out opaque. The test also keeps a zero mask from the
    // shift and the division below.
    if (mask == 0) return 255;
    // For the mask 0x7C00 the shift is 10 and the largest field value 31, so a field of 16 becomes
    // 16 * 255 / 31 = 131, rounded down.
    const int shift = std::countr_zero(mask);
    const std::uint32_t max = mask >> shift;
    return static_cast<std::uint8_t>(((value & mask) >> shift) * 255 / max);
}

// libpng keeps state behind the image structure after some calls; freeing it in the destructor
// covers both error returns.
struct PngImageOwner {
    png_image image{};
    ~PngImageOwner() { png_image_free(&image); }
};

std::expected<std::vector<std::uint8_t>, std::string> encode_png(const std::vector<std::uint8_t>& rgba,
                                                                 std::uint32_t width, std::uint32_t height) {
    // Expects four bytes per pixel in unpadded rows from the top down; the row stride of 0 passed
    // below stands for that layout.
    PngImageOwner owner;
    owner.image.version = PNG_IMAGE_VERSION;
    owner.image.width = width;
    owner.image.height = height;
    owner.image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With no buffer, this call only finds out how many bytes the PNG takes; the second call
    // writes them.
    if (!png_image_write_to_memory(&owner.image, nullptr, &size, 0, rgba.data(), 0, nullptr)) {
        return std::unexpected(std::string(owner.image.message));
    }
    std::vector<std::uint8_t> png(size);
    if (!png_image_write_to_memory(&owner.image, png.data(), &size, 0, rgba.data(), 0, nullptr)) {
        return std::unexpected(std::string(owner.image.message));
    }
    // The second call sets the size to what it wrote, and the vector is cut to that.
    png.resize(size);
    return png;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> bmp_to_png(const std::vector<std::uint8_t>& bmp) {
    if (bmp.size() < 26 || bmp[0] != 'B' || bmp[1] != 'M')
        return std::unexpected(std::string("not a BMP file"));
    const std::uint32_t pixel_offset = read_u32(bmp, 10);
    const std::uint32_t header_size = read_u32(bmp, 14);
    // Besides turning away short old headers, this guarantees at least 14 + 40 = 54 bytes, so the
    // fixed fields read below, up to the colour count at 46, are all present.
    if (header_size < 40 || bmp.size() < 14 + static_cast<std::size_t>(header_size)) {
        return std::unexpected(std::string("unsupported BMP header"));
    }
    const auto raw_width = static_cast<std::int32_t>(read_u32(bmp, 18));
    const auto raw_height = static_cast<std::int32_t>(read_u32(bmp, 22));
    const std::uint16_t bits = read_u16(bmp, 28);
    const std::uint32_t compression = read_u32(bmp, 30);
    if (raw_width <= 0 || raw_height == 0 || raw_height == INT32_MIN)
        return std::unexpected(std::string("invalid BMP size"));
    const bool top_down = raw_height < 0;
    const auto width = static_cast<std::uint32_t>(raw_width);
    const auto height = static_cast<std::uint32_t>(top_down ? -raw_height : raw_height);
    // Tested before anything is reserved or allocated from the declared size.
    if (static_cast<std::uint64_t>(width) * height > max_decoded_pixels) {
        return std::unexpected(fmt::format("picture of {}x{} pixels is over the limit of {} pixels", width,
                                           height, max_decoded_pixels));
    }

    // Held until the function returns; each error return below gives the share back by itself.
    const auto reservation =
        DecodeReservation::reserve(static_cast<std::uint64_t>(width) * height * bmp_decode_bytes_per_pixel);

    std::array<std::uint32_t, 4> masks{};  // red, green, blue, alpha
    if (compression == 3 || compression == 6) {
        if (bits != 16 && bits != 32) return std::unexpected(std::string("unsupported BMP bit fields"));
        // The masks start at offset 54 whether they belong to a longer header or follow one of 40
        // bytes. The fourth, alpha, is there for compression 6 or when the header is long enough
        // to contain it; otherwise it stays 0 and the picture is opaque.
        const std::size_t mask_count = compression == 6 || header_size >= 56 ? 4 : 3;
        if (bmp.size() < 54 + mask_count * 4) return std::unexpected(std::string("truncated BMP masks"));
        for (std::size_t i = 0; i < mask_count; ++i) masks[i] = read_u32(bmp, 54 + i * 4);
    } else if (compression == 0) {
        // Without masks in the file, 16 bits hold five each for red, green and blue, and 32 bits
        // hold eight each. The bits left over are ignored, since the alpha mask is 0.
        if (bits == 16) masks = {0x7C00, 0x03E0, 0x001F, 0};
        if (bits == 32) masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0};
    } else {
        return std::unexpected(fmt::format("unsupported BMP compression {}", compression));
    }
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        return std::unexpected(fmt::format("unsupported BMP depth {}", bits));
    }

    std::vector<std::array<std::uint8_t, 3>> palette;  // red, green, blue
    if (bits <= 8) {
        // A count of 0 stands for a full palette, 16 colours at 4 bits. A larger count than the
        // depth can address is cut to that number.
        std::uint32_t colours = read_u32(bmp, 46);
        if (colours == 0 || colours > (1u << bits)) colours = 1u << bits;
        const std::size_t palette_start = 14 + header_size;
        if (bmp.size() < palette_start + colours * 4)
            return std::unexpected(std::string("truncated BMP palette"));
        for (std::uint32_t i = 0; i < colours; ++i) {
            const std::size_t at = palette_start + i * 4;
            // Entries are four bytes in the order blue, green, red and one unused, so the indexes
            // run backwards.
            palette.push_back({bmp[at + 2], bmp[at + 1], bmp[at]});
        }
    }

    // Rows are padded to a multiple of four bytes: 5 pixels of 24 bits need 15 bytes, and (120 +
    // 31) / 32 * 4 gives 16.
    const std::uint64_t stride = (static_cast<std::uint64_t>(bits) * width + 31) / 32 * 4;
    // The offset is tested first so that the subtraction cannot wrap. Once this passes, every row
    // lies inside the file and the pixel reads below need no checks of their own.
    if (pixel_offset > bmp.size() || (bmp.size() - pixel_offset) < stride * height) {
        return std::unexpected(std::string("truncated BMP pixels"));
    }
    // Allocated after the pixel data is known to be there, so a short file claiming a large size
    // does not get this far.
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
        // Rows normally run from the bottom up: with a height of 3, output row 0 comes from stored
        // row 2.
        const std::size_t row =
            pixel_offset + static_cast<std::size_t>((top_down ? y : height - 1 - y) * stride);
        std::uint8_t* out = rgba.data() + static_cast<std::size_t>(y) * width * 4;
        for (std::uint32_t x = 0; x < width; ++x, out += 4) {
            std::array<std::uint8_t, 4> pixel{0, 0, 0, 255};
            if (bits <= 8) {
                const std::size_t bit_index = static_cast<std::size_t>(x) * bits;
                const std::uint8_t byte = bmp[row + bit_index / 8];
                // The leftmost pixel sits in the highest bits. At 4 bits, x = 2 starts at bit 8,
                // so byte 1 is shifted by 8 - 4 - 0 = 4; x = 3 starts at bit 12 and is shifted by
                // 0.
                const unsigned index = (byte >> (8 - bits - bit_index % 8)) & ((1u << bits) - 1);
                // A palette may be shorter than the depth allows: with 10 colours at 4 bits, an
                // index of 12 has no entry.
                if (index >= palette.size())
                    return std::unexpected(std::string("BMP palette index out of range"));
                pixel = {palette[index][0], palette[index][1], palette[index][2], 255};
            } else if (bits == 24) {
                // Stored as blue, green, red, so the bytes are swapped on the way out.
                const std::size_t at = row + static_cast<std::size_t>(x) * 3;
                pixel = {bmp[at + 2], bmp[at + 1], bmp[at], 255};
            } else {
                const std::size_t at = row + static_cast<std::size_t>(x) * (bits / 8);
                const std::uint32_t value = bits == 16 ? read_u16(bmp, at) : read_u32(bmp, at);
                pixel = {channel(value, masks[0]), channel(value, masks[1]), channel(value, masks[2]),
                         channel(value, masks[3])};
            }
            std::memcpy(out, pixel.data(), 4);
        }
    }
    return encode_png(rgba, width, height);
}

}  // namespace converter_core
