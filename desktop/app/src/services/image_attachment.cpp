/*
 * Puts uploaded picture bytes onto the tab records they belong to. The mapping text is parsed into
 * image ids and part names, and attaching follows each id to its part and that part's bytes. The
 * signature check supplies a media type only where an image came without one.
 */
#include "services/image_attachment.hpp"

#include <nlohmann/json.hpp>

#include "infrastructure/logging.hpp"
#include "records/json/json_io.hpp"

namespace quirevane::services {

std::optional<ImageMapping> parse_image_mapping(std::string_view text) {
    if (text.size() > kMaxImageMappingBytes) return std::nullopt;
    // The strict reader, whose depth limit keeps a hostile nesting from taking memory or stack.
    const auto value = records::read_from_text<nlohmann::json>(text);
    if (!value || !value->is_object()) return std::nullopt;
    ImageMapping mapping;
    // One value that is not a text rejects the whole mapping, so a caller never gets half of it.
    for (const auto& [id, part_name] : value->items()) {
        if (!part_name.is_string()) return std::nullopt;
        mapping[id] = part_name.get<std::string>();
    }
    return mapping;
}

std::optional<std::string> content_type_from_signature(std::string_view bytes) {
    if (bytes.size() < 4) return std::nullopt;
    if (bytes.starts_with("\x42\x4D")) return "image/bmp";
    if (bytes.starts_with("\x47\x49\x46")) return "image/gif";
    // Other formats share this container tag, so bytes 8 to 11 decide; with only 4 to 11 bytes the
    // type stays unknown.
    if (bytes.starts_with("\x52\x49\x46\x46")) {
        if (bytes.size() >= 12 && bytes.substr(8, 4) == "\x57\x45\x42\x50") return "image/webp";
        return std::nullopt;
    }
    if (bytes.starts_with("\x89\x50\x4E\x47")) return "image/png";
    if (bytes.starts_with("\xFF\xD8\xFF")) return "image/jpeg";
    return std::nullopt;
}

void attach_uploaded_images(std::vector<records::TabInfo>& tabs, const ImageMapping& mapping,
                            UploadedImages uploaded) {
    if (tabs.empty() || mapping.empty()) return;
    const auto log = infrastructure::log_target("quirevane::services::http_server");
    // The images that get bytes, in order, with the part each one takes them from.
    std::vector<std::pair<records::ImageInfo*, UploadedImages::iterator>> attached;
    // Keyed by views of the part names in `uploaded`, valid because no entry is added or removed.
    // If images A and B both name part image_1, B replaces A here; A then copies the bytes and B,
    // handled later, moves them.
    std::map<std::string_view, records::ImageInfo*> last_user;
    for (auto& tab : tabs) {
        for (auto& image : tab.images) {
            if (!image.id) continue;
            const auto part_name = mapping.find(*image.id);
            if (part_name == mapping.end()) continue;
            const auto bytes = uploaded.find(part_name->second);
            if (bytes == uploaded.end()) continue;
            attached.emplace_back(&image, bytes);
            last_user[bytes->first] = &image;
        }
    }
    for (auto& [image, part] : attached) {
        std::vector<std::uint8_t>& bytes = part->second;
        // Taken before the move below, which empties the vector; the signature is read first for
        // the same reason.
        const std::size_t size = bytes.size();
        if (!image->content_type)
            image->content_type = content_type_from_signature(
                std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        if (last_user[part->first] == image) {
            image->binary_data = std::move(bytes);
        } else {
            image->binary_data = bytes;
        }
        image->data.reset();
        log->debug("Mapped image {} to binary data ({} bytes)", *image->id, size);
    }
}

}  // namespace quirevane::services
