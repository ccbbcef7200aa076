/*
 * Turns picture bytes from data URLs or downloads into something a book can hold and stores them
 * in the images folder. Both ways in meet in book_picture, which picks the type from the bytes,
 * applies the pixel cap, checks or converts the picture and returns bytes with an extension.
 * Writing is a separate step, so a caller can prepare a picture first and save it later; the save
 * functions chain the two. The last functions find picture addresses in HTML and replace them, for
 * instance with the references that saving returns.
 */
#include "engine/pictures/image_processor.hpp"

#include <fmt/format.h>
#include <re2/re2.h>

#include <fstream>
#include <system_error>

#include "common/ascii_text.hpp"
#include "common/base64.hpp"
#include "common/uuid.hpp"
#include "engine/book_names.hpp"
#include "engine/engine_log.hpp"
#include "engine/pictures/data_url.hpp"
#include "engine/pictures/image_codecs.hpp"
#include "engine/pictures/image_tag_pattern.hpp"
#include "engine/pictures/picture_check.hpp"
#include "engine/svg/measured_drawing.hpp"
#include "engine/svg/sanitiser.hpp"

namespace converter_core {
namespace {

const std::string log_target = "converter_core::image_processor";

// What a picture is stored as. WebP is re-encoded; BMP becomes PNG.
enum class PictureType : std::uint8_t { Jpeg, Png, Gif, Bmp, Svg, Webp };

// The type the first bytes show, or nothing when they show no picture type.
std::optional<PictureType> sniffed_type(const std::vector<std::uint8_t>& bytes) {
    // Compares as unsigned bytes, because a plain char may be signed and "\xFF" would then not
    // equal 255.
    auto starts = [&](std::string_view magic, std::size_t at = 0) {
        return bytes.size() >= at + magic.size() &&
               std::equal(magic.begin(), magic.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                          [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
    };
    if (starts("\xFF\xD8\xFF")) return PictureType::Jpeg;
    if (starts("\x89PNG\r\n\x1A\n")) return PictureType::Png;
    if (starts("GIF87a") || starts("GIF89a")) return PictureType::Gif;
    if (starts("RIFF") && starts("WEBP", 8)) return PictureType::Webp;
    // Two letters alone could begin ordinary text, so the bytes must also reach past the size
    // fields, which end at 26.
    if (starts("BM") && bytes.size() >= 26) return PictureType::Bmp;
    // An SVG is text: a byte-order mark and white space may stand before its first markup.
    std::size_t at = starts("\xEF\xBB\xBF") ? 3 : 0;
    while (at < bytes.size() &&
           (bytes[at] == ' ' || bytes[at] == '\t' || bytes[at] == '\n' || bytes[at] == '\r'))
        ++at;
    // An XML declaration or a comment can open other documents too; whether the text really is an
    // SVG is left to the sanitiser, whose error rejects the picture.
    for (std::string_view opening : {"<?xml", "<svg", "<!--", "<!DOCTYPE svg"}) {
        if (starts(opening, at)) return PictureType::Svg;
    }
    return std::nullopt;
}

// Whether the declared media type or the address names an SVG picture.
bool named_svg(const std::optional<std::string_view>& media_type, std::string_view address) {
    if (media_type) {
        // Parameters and the spaces before them are cut, so "image/SVG+xml ; charset=utf-8" still
        // matches. Any other media type does not settle the matter: the address is looked at next.
        std::string type = quirevane::common::lower_ascii(media_type->substr(0, media_type->find(';')));
        while (!type.empty() && type.back() == ' ') type.pop_back();
        if (type == "image/svg+xml") return true;
    }
    // The query and fragment are cut off first, so "a.SVG?v=2" counts as an SVG.
    const std::string path = quirevane::common::lower_ascii(address.substr(0, address.find_first_of("?#")));
    return path.ends_with(".svg");
}

// Writes the picture under a fresh unique name; returns "images/<name>" or the OS error text.
std::expected<std::string, std::string> write_picture(const std::vector<std::uint8_t>& bytes,
                                                      std::string_view prefix, std::string_view extension,
                                                      const std::filesystem::path& images_dir) {
    // The random part keeps two pictures with the same prefix from overwriting each other; the
    // prefix is cleaned because it becomes part of a file name.
    const std::string file_name =
        fmt::format("{}_{}.{}", quirevane::common::random_uuid(), sanitize_file_stem(prefix), extension);
    const std::filesystem::path path = images_dir / file_name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out)
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes what is still buffered, so a full disk may show up here first; the stream is
    // tested once more afterwards.
    if (out) out.close();
    if (!out) {
        // Stream failures need not set errno. Falling back to EIO keeps the message from
        // describing error 0, which would read as success.
        const int error = errno;
        return std::unexpected(std::generic_category().message(error != 0 ? error : EIO));
    }
    return "images/" + file_name;
}

// The drawing process's output, checked as every stored picture is: a PNG that decodes whole.
std::expected<void, std::string> check_drawn_png(const std::vector<std::uint8_t>& png) {
    // The type is tested first because the decode check takes bytes without saying which format
    // they turned out to be.
    if (sniffed_type(png) != PictureType::Png)
        return std::unexpected(std::string("the drawing process wrote no PNG"));
    return check_picture_decodes(png);
}

// The sanitised picture as SVG when its draw takes less than the budget, else the PNG of that draw.
std::expected<BookPicture, std::string> svg_book_picture(std::string_view text) {
    // Cleaning comes first, so both the drawing and the stored file are made from the sanitised
    // text, never from the input.
    auto svg = sanitised_svg(text);
    if (!svg) return std::unexpected(std::move(svg.error()));
    auto measured = measured_svg(*svg);
    if (!measured)
        return std::unexpected(fmt::format("SVG picture could not be drawn: {}", measured.error()));
    // No PNG means the draw stayed within the budget, and the picture can remain a scalable SVG.
    if (!measured->png) return BookPicture{std::vector<std::uint8_t>(svg->begin(), svg->end()), "svg"};
    if (auto usable = check_drawn_png(*measured->png); !usable)
        return std::unexpected(fmt::format("SVG picture could not be drawn: {}", usable.error()));
    engine_logger(log_target)
        ->debug("SVG picture drawn as a PNG: its draw took {:.3f} s of CPU time, over the budget of {} ms",
                measured->cpu_seconds, svg_keep_budget_microseconds() / 1000.0);
    // The PNG's pixels may differ from the SVG's own size, so that size travels along as the shown
    // size.
    return BookPicture{std::move(*measured->png), "png", measured->own_size};
}

}  // namespace

// Takes the bytes by value so that JPEG, PNG and GIF pass through by move, unchanged, while the
// other types are replaced by converted bytes.
std::expected<BookPicture, std::string> book_picture(std::vector<std::uint8_t> bytes,
                                                     const std::optional<std::string_view>& media_type,
                                                     std::string_view address) {
    // What the bytes show outranks what the sender declares: a PNG labelled as SVG is stored as
    // PNG. The label or address is asked when the bytes show nothing.
    std::optional<PictureType> type = sniffed_type(bytes);
    if (!type && named_svg(media_type, address)) type = PictureType::Svg;
    if (!type) return std::unexpected(std::string("not a picture of a type a book can hold"));
    // An SVG has no pixel header to measure. For the rest the cap must come before the next step,
    // which decodes the picture.
    if (*type != PictureType::Svg) {
        if (auto over = over_pixel_cap(bytes)) return std::unexpected(std::move(*over));
    }
    // WebP and BMP are left out because their conversion below decodes them anyway and reports its
    // own errors.
    if (*type == PictureType::Jpeg || *type == PictureType::Png || *type == PictureType::Gif) {
        if (auto decodes = check_picture_decodes(bytes); !decodes) return std::unexpected(decodes.error());
    }
    switch (*type) {
        case PictureType::Jpeg:
            return BookPicture{std::move(bytes), "jpg"};
        case PictureType::Png:
            return BookPicture{std::move(bytes), "png"};
        case PictureType::Gif:
            return BookPicture{std::move(bytes), "gif"};
        // The extension follows the new encoding, not the input.
        case PictureType::Webp: {
            auto jpeg = webp_to_jpeg(bytes);
            if (!jpeg) return std::unexpected("WebP picture could not be converted: " + jpeg.error().message);
            return BookPicture{std::move(*jpeg), "jpg"};
        }
        case PictureType::Bmp: {
            auto png = bmp_to_png(bytes);
            if (!png) return std::unexpected("BMP picture could not be converted: " + png.error());
            return BookPicture{std::move(*png), "png"};
        }
        case PictureType::Svg:
            return svg_book_picture(
                std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    // Each case above returns; this ends the function for the compiler's sake.
    return std::unexpected(std::string("not a picture of a type a book can hold"));
}

std::expected<std::filesystem::path, ConverterError> ensure_images_dir(const std::filesystem::path& base) {
    const std::filesystem::path images = base / "images";
    std::error_code error;
    // An existing folder is no error here, so the call can be repeated for the same base.
    std::filesystem::create_directories(images, error);
    if (error) return std::unexpected(file_error("Failed to create images directory: " + error.message()));
    return images;
}

std::expected<std::string, ConverterError> save_data_url_image(std::string_view data_url,
                                                               std::string_view prefix,
                                                               const std::filesystem::path& images_dir) {
    // Passes on the reference alone and drops the shown size; a caller that must show a drawn SVG
    // at its own size needs save_data_url_picture.
    auto saved = save_data_url_picture(data_url, prefix, images_dir);
    if (!saved) return std::unexpected(std::move(saved.error()));
    return std::move(saved->reference);
}

std::expected<SavedPicture, ConverterError> save_data_url_picture(std::string_view data_url,
                                                                  std::string_view prefix,
                                                                  const std::filesystem::path& images_dir) {
    // Nothing is written until the picture has passed all checks, so rejected data leaves no file
    // behind.
    auto picture = data_url_book_picture(data_url);
    if (!picture) return std::unexpected(std::move(picture.error()));
    return saved_data_url_picture(*picture, prefix, images_dir);
}

std::expected<BookPicture, ConverterError> data_url_book_picture(std::string_view data_url) {
    std::string_view payload = data_url;
    std::optional<std::string_view> media_type;
    // Text without the "data:" prefix is taken as bare Base64, with no media type and no second
    // attempt at decoding.
    bool says_base64 = true;
    if (data_url.size() >= 5 && data_url.starts_with("data:")) {
        const auto comma = data_url.find(',');
        if (comma == std::string_view::npos)
            return std::unexpected(processing_error("Invalid data URL format"));
        const std::string_view header = data_url.substr(5, comma - 5);
        media_type = header.substr(0, header.find(';'));
        // The whole header is tested, because "base64" stands at its end, behind the media type
        // and any parameters.
        says_base64 = quirevane::common::lower_ascii(header).ends_with(";base64");
        payload = data_url.substr(comma + 1);
    }
    // Base64 is tried even when the header does not mention it. An escaped SVG such as "%3Csvg"
    // fails here, since "%" is not a Base64 character, and goes on to the percent-decoding below.
    auto bytes = quirevane::common::decode_base64_strict(payload);
    // A data URL that does not say Base64 may carry its bytes percent-encoded, as SVG pictures are.
    if (!bytes && !says_base64) {
        // Handed the full address again, as decode_data_url does its own splitting; the prefix it
        // relies on was matched above.
        if (auto decoded = decode_data_url(data_url)) bytes = std::move(decoded->bytes);
    }
    if (!bytes) return std::unexpected(processing_error("Failed to decode base64 image: " + bytes.error()));
    // There is no file name to look at, so the address is empty and the media type alone can name
    // an SVG.
    auto picture = book_picture(std::move(*bytes), media_type, "");
    if (!picture) return std::unexpected(processing_error("Picture not saved: " + picture.error()));
    return std::move(*picture);
}

std::expected<SavedPicture, ConverterError> saved_data_url_picture(const BookPicture& picture,
                                                                   std::string_view prefix,
                                                                   const std::filesystem::path& images_dir) {
    auto reference = save_picture_file(picture, prefix, images_dir);
    if (!reference) return std::unexpected(std::move(reference.error()));
    // The shown size is carried beside the reference, not written into it, so the caller decides
    // whether to add it to the address.
    return SavedPicture{std::move(*reference), picture.shown_size};
}

std::expected<std::string, ConverterError> save_picture_file(const BookPicture& picture,
                                                             std::string_view prefix,
                                                             const std::filesystem::path& images_dir) {
    // The sole failure left at this point is in writing the file, hence a file error instead of a
    // processing error.
    auto reference = write_picture(picture.bytes, prefix, picture.extension, images_dir);
    if (!reference) return std::unexpected(file_error("Failed to save image locally: " + reference.error()));
    return *reference;
}

std::expected<std::string, ConverterError> save_binary_image(const std::vector<std::uint8_t>& bytes,
                                                             std::string_view prefix,
                                                             const std::optional<std::string>& content_type,
                                                             const std::filesystem::path& images_dir) {
    auto saved = save_binary_picture(bytes, prefix, content_type, images_dir);
    // As with data URLs, this shorter form loses the shown size.
    if (!saved) return std::unexpected(std::move(saved.error()));
    return std::move(saved->reference);
}

std::expected<SavedPicture, ConverterError> save_binary_picture(
    const std::vector<std::uint8_t>& bytes, std::string_view prefix,
    const std::optional<std::string>& content_type, const std::filesystem::path& images_dir) {
    auto picture = binary_book_picture(bytes, content_type);
    if (!picture) return std::unexpected(std::move(picture.error()));
    return saved_binary_picture(*picture, prefix, images_dir);
}

std::expected<BookPicture, ConverterError> binary_book_picture(
    const std::vector<std::uint8_t>& bytes, const std::optional<std::string>& content_type) {
    // The caller keeps its bytes, so they are copied into the by-value parameter. The content type
    // is passed as a view and has to outlive just this call.
    auto picture = book_picture(bytes, content_type, "");
    if (!picture) return std::unexpected(processing_error("Picture not saved: " + picture.error()));
    return std::move(*picture);
}

std::expected<SavedPicture, ConverterError> saved_binary_picture(const BookPicture& picture,
                                                                 std::string_view prefix,
                                                                 const std::filesystem::path& images_dir) {
    // Does the same as save_picture_file but words its error for binary pictures.
    auto reference = write_picture(picture.bytes, prefix, picture.extension, images_dir);
    if (!reference)
        return std::unexpected(file_error("Failed to save binary image locally: " + reference.error()));
    return SavedPicture{std::move(*reference), picture.shown_size};
}

// Returns nothing after logging a warning, so the caller can tell a failed conversion from a
// converted picture and keep its own bytes.
std::optional<std::vector<std::uint8_t>> try_convert_webp_to_jpeg(const std::vector<std::uint8_t>& bytes) {
    auto jpeg = webp_to_jpeg(bytes);
    if (jpeg) return std::move(*jpeg);
    if (jpeg.error().stage == WebpConversionFailure::Stage::Decode) {
        engine_logger(log_target)
            ->warn("WebP→JPEG decoding failed: {}, keeping original bytes", jpeg.error().message);
    } else {
        engine_logger(log_target)->warn("WebP→JPEG encoding failed, keeping original bytes");
    }
    return std::nullopt;
}

std::vector<std::uint8_t> convert_webp_to_jpeg(const std::vector<std::uint8_t>& bytes) {
    // On failure the result is a copy of the input, still WebP, so callers must not assume JPEG
    // bytes.
    return try_convert_webp_to_jpeg(bytes).value_or(bytes);
}

std::vector<std::string> extract_image_urls(std::string_view html) {
    std::vector<std::string> addresses;
    re2::StringPiece input(html.data(), html.size());
    std::string address;
    // Each match moves the input past itself, which ends the loop. Addresses come out in document
    // order, and repeated ones are kept.
    while (RE2::FindAndConsume(&input, image_tag_with_source(), nullptr, &address))
        addresses.push_back(address);
    return addresses;
}

std::string replace_image_references(std::string_view html, const ImageReplacements& replacements) {
    if (replacements.empty()) return std::string(html);
    // Only whole attribute values are rewritten, so an address that is also running text, or a
    // prefix of another address, stays as it is.
    static const RE2 address_attribute("((?:src|href)\\s*=\\s*)(\"([^\"]*)\"|'([^']*)')");
    std::string out;
    out.reserve(html.size());
    re2::StringPiece input(html.data(), html.size());
    // Marks how far the HTML has been copied to the output, while position marks how far it has
    // been searched; they differ after an attribute that is left alone.
    std::size_t copied = 0;
    re2::StringPiece groups[5];
    std::size_t position = 0;
    // Searches the full text from an offset, so the groups point into the original HTML and their
    // positions can be worked out by subtracting its start.
    while (address_attribute.Match(input, position, html.size(), RE2::UNANCHORED, groups, 5)) {
        const std::size_t start = static_cast<std::size_t>(groups[0].data() - html.data());
        const std::size_t end = start + groups[0].size();
        // A group that took no part has a null pointer, whereas an empty value in double quotes
        // has a pointer and size 0; testing the size would confuse the two.
        const bool double_quoted = groups[3].data() != nullptr;
        const re2::StringPiece value = double_quoted ? groups[3] : groups[4];
        // The value must equal a key exactly as written in the HTML; entities in it are not
        // decoded.
        const auto found = replacements.find(std::string(value.data(), value.size()));
        if (found != replacements.end()) {
            const char quote = double_quoted ? '"' : '\'';
            // Copies everything since the last replacement, including attributes that matched no
            // key, then the name and equals sign with their original spacing.
            out.append(html.substr(copied, start - copied));
            out.append(groups[1].data(), groups[1].size());
            out += quote;
            out += found->second;
            // The quote character found is used again, so with "a.png" mapped to "images/x.png",
            // src='a.png' becomes src='images/x.png'.
            out += quote;
            copied = end;
        }
        // Goes on behind the whole attribute, so replaced text is never searched again.
        position = end;
    }
    // The rest after the last replacement; when nothing matched, this is the entire input.
    out.append(html.substr(copied));
    return out;
}

}  // namespace converter_core
