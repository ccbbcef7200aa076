/*
 * Decodes the pictures of the OCR pages, stores them in a folder and returns a map from picture id
 * to the reference a link should use. For each picture `payload_of` separates the base64 text from
 * an optional data URL header, and `save_picture` decodes it and hands the bytes to the picture
 * saver. Failing to create the folder ends the whole call, whereas a picture that fails is logged
 * and left out of the map.
 */
#include "engine/pdf/ocr_images.hpp"

#include <optional>
#include <string_view>
#include <system_error>

#include "common/base64.hpp"
#include "engine/engine_log.hpp"
#include "engine/pictures/drawn_picture_size.hpp"
#include "engine/pictures/image_processor.hpp"

namespace converter_core::pdf {
namespace {

const std::string log_target = "converter_core::pdf";

struct PicturePayload {
    // A view into the input picture's text, so that text must outlive the payload.
    std::string_view base64;
    std::optional<std::string> media_type;  // from a data URL's header
};

std::expected<PicturePayload, ConverterError> payload_of(std::string_view text) {
    // Without the "data:" prefix the whole text is taken as base64 and no media type is known.
    if (!text.starts_with("data:")) return PicturePayload{text, std::nullopt};
    const std::size_t comma = text.find(',');
    if (comma == std::string_view::npos) return std::unexpected(processing_error("Invalid data URL format"));
    const std::string_view header = text.substr(5, comma - 5);
    std::string_view data = text.substr(comma + 1);
    // Drops whatever follows a second comma; without one, the search gives npos and the data stays
    // whole.
    data = data.substr(0, data.find(','));
    const std::string_view media_type = header.substr(0, header.find(';'));
    // "data:image/png;base64,AAAA" gives the header "image/png;base64", hence the type "image/png"
    // and the data "AAAA". A header that starts with ";" names no type.
    return PicturePayload{data, media_type.empty() ? std::nullopt : std::optional<std::string>(media_type)};
}

// The picture's bytes go to the engine's picture saver with the data URL's media type, so the
// stored extension follows the real type instead of always being "jpg". A picture the program drew
// carries the size it is shown at in its destination.
std::expected<std::string, ConverterError> save_picture(const OcrImageInput& image, std::string_view stem,
                                                        const std::filesystem::path& images_dir) {
    auto payload = payload_of(image.image_base64);
    if (!payload) return std::unexpected(payload.error());
    auto bytes = quirevane::common::decode_base64_strict(payload->base64);
    if (!bytes) return std::unexpected(processing_error("Failed to decode base64 image: " + bytes.error()));
    auto saved = save_binary_picture(*bytes, stem, payload->media_type, images_dir);
    if (!saved) return std::unexpected(std::move(saved.error()));
    // Without a shown size the reference is returned as the saver gave it.
    if (!saved->shown_size) return std::move(saved->reference);
    return with_shown_size(saved->reference, whole_pixels(saved->shown_size->width),
                           whole_pixels(saved->shown_size->height));
}

}  // namespace

std::expected<OcrImageMap, ConverterError> save_ocr_images(const std::vector<OcrPageInput>& pages,
                                                           const std::filesystem::path& images_dir) {
    std::error_code error;
    std::filesystem::create_directories(images_dir, error);
    if (error) return std::unexpected(file_error("Failed to create images dir: " + error.message()));
    const auto log = engine_logger(log_target);
    OcrImageMap saved;
    std::size_t count = 0;
    for (const auto& page : pages) {
        for (const auto& image : page.images) {
            // The number counts saved pictures, not pictures seen: if the second of three fails,
            // the third is stored under "img_1".
            auto reference = save_picture(image, "img_" + std::to_string(count), images_dir);
            if (!reference) {
                log->warn("Failed to save image {}: {}", image.id,
                          display_converter_error(reference.error()));
                continue;
            }
            // When an id occurs again, the later picture's reference replaces the earlier one,
            // while `count` still rises, so the logged number can exceed the size of the map.
            saved.insert_or_assign(image.id, std::move(*reference));
            ++count;
        }
    }
    log->info("Processed {} images from OCR content", count);
    return saved;
}

}  // namespace converter_core::pdf
