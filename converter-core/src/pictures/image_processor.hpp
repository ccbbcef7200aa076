#pragma once

// The picture files of a web book: saved under "images/" of a work folder with unique names, and
// the HTML references that point to them.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/converter_error.hpp"
#include "engine/svg/cheap_bound.hpp"

namespace converter_core {

// Picture address as written in the source HTML -> "images/<file name>".
using ImageReplacements = std::map<std::string, std::string>;

// A picture as a book stores it: the bytes and their file extension ("jpg", "png", "gif", "svg"),
// and for an SVG picture drawn into a PNG the size its <img> is shown at, the SVG's own size, so
// that the page looks as it did.
struct BookPicture {
    std::vector<std::uint8_t> bytes;
    std::string extension;
    std::optional<PictureSize> shown_size = std::nullopt;
};

// A saved picture: "images/<file name>", and the size to show it at when it has one.
struct SavedPicture {
    std::string reference;
    std::optional<PictureSize> shown_size;
};

// Creates "<base>/images" with missing parents and returns its path.
std::expected<std::filesystem::path, ConverterError> ensure_images_dir(const std::filesystem::path& base);

// Saves a data URL (or bare Base64 text) as "<UUID>_<prefix>.<ext>" in images_dir; returns
// "images/<file name>". The data is Base64, or percent-encoded when the header does not end in
// ";base64" and the data is no Base64. The picture is stored as book_picture has it: its bytes
// decide its type, whatever the data URL's header says.
std::expected<std::string, ConverterError> save_data_url_image(std::string_view data_url,
                                                               std::string_view prefix,
                                                               const std::filesystem::path& images_dir);

// As save_data_url_image, with the size to show the picture at.
std::expected<SavedPicture, ConverterError> save_data_url_picture(std::string_view data_url,
                                                                  std::string_view prefix,
                                                                  const std::filesystem::path& images_dir);

// Saves uploaded bytes as save_data_url_image does; the declared media type only tells an SVG text.
std::expected<std::string, ConverterError> save_binary_image(const std::vector<std::uint8_t>& bytes,
                                                             std::string_view prefix,
                                                             const std::optional<std::string>& content_type,
                                                             const std::filesystem::path& images_dir);

// As save_binary_image, with the size to show the picture at.
std::expected<SavedPicture, ConverterError> save_binary_picture(
    const std::vector<std::uint8_t>& bytes, std::string_view prefix,
    const std::optional<std::string>& content_type, const std::filesystem::path& images_dir);

// The two halves of save_data_url_picture and save_binary_picture, for callers that judge many
// pictures at once and write them in order: the picture as a book stores it, or why it is not
// saved; and its file written, with the failure each names.
std::expected<BookPicture, ConverterError> data_url_book_picture(std::string_view data_url);
std::expected<BookPicture, ConverterError> binary_book_picture(
    const std::vector<std::uint8_t>& bytes, const std::optional<std::string>& content_type);
std::expected<SavedPicture, ConverterError> saved_data_url_picture(const BookPicture& picture,
                                                                   std::string_view prefix,
                                                                   const std::filesystem::path& images_dir);
std::expected<SavedPicture, ConverterError> saved_binary_picture(const BookPicture& picture,
                                                                 std::string_view prefix,
                                                                 const std::filesystem::path& images_dir);

// The stored form of a fetched picture. Its type comes from its bytes; the declared media type
// and then the address only tell an SVG text. WebP becomes JPEG (an animation its first frame),
// BMP becomes PNG, SVG is sanitised and stays SVG when its draw takes less CPU time than the
// budget, else it is the PNG of that draw (measured_svg); JPEG, PNG and GIF must
// decode (check_picture_decodes). A picture that cannot be stored so is refused with the reason,
// so that no book declares a type it cannot show.
std::expected<BookPicture, std::string> book_picture(std::vector<std::uint8_t> bytes,
                                                     const std::optional<std::string_view>& media_type,
                                                     std::string_view address);

// Writes a picture as book_picture stores it, as "<UUID>_<prefix>.<ext>" in images_dir as
// save_data_url_image does; returns "images/<file name>".
std::expected<std::string, ConverterError> save_picture_file(const BookPicture& picture,
                                                             std::string_view prefix,
                                                             const std::filesystem::path& images_dir);

// JPEG bytes for a WebP picture; the input unchanged (with a warning) when it cannot be converted.
std::vector<std::uint8_t> convert_webp_to_jpeg(const std::vector<std::uint8_t>& bytes);

// As convert_webp_to_jpeg, but says when the conversion failed.
std::optional<std::vector<std::uint8_t>> try_convert_webp_to_jpeg(const std::vector<std::uint8_t>& bytes);

// The src addresses of the img tags of an HTML text, in document order, duplicates included.
std::vector<std::string> extract_image_urls(std::string_view html);

// Replaces each picture address by its local reference where it is a whole src or href value.
std::string replace_image_references(std::string_view html, const ImageReplacements& replacements);

}  // namespace converter_core
