#include "engine/urls/article_pictures.hpp"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <map>

#include "common/ascii_text.hpp"
#include "engine/data_url.hpp"
#include "engine/dom/serializer.hpp"
#include "engine/engine_log.hpp"
#include "engine/image_processor.hpp"
#include "engine/readability/text.hpp"

namespace converter_core {
namespace {

const std::string log_target = "converter_core::urls";

// The lazy-loading attributes the readability step knows, in the order they are tried.
constexpr std::array<std::string_view, 3> kLazySourceAttributes = {"data-src", "data-lazy-src",
                                                                   "data-original"};

bool is_html_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_html_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_html_space(text.back())) text.remove_suffix(1);
    return text;
}

// A descriptor's number ("640w" -> 640, "2x" -> 2); widths and densities are not compared with
// each other, a set mixing them takes the last of the largest.
double descriptor_value(std::string_view descriptor) {
    descriptor = trimmed(descriptor);
    if (descriptor.empty()) return 1.0;
    double value = 0.0;
    const auto [end, error] =
        std::from_chars(descriptor.data(), descriptor.data() + descriptor.size() - 1, value);
    if (error != std::errc() || end != descriptor.data() + descriptor.size() - 1) return 0.0;
    return value;
}

std::optional<std::string> save_inline_picture(std::string_view address,
                                               const std::filesystem::path& images_dir,
                                               std::size_t chapter_index, std::size_t image_index) {
    auto data = decode_data_url(address);
    if (!data) return std::nullopt;
    auto picture = book_picture(std::move(data->bytes), data->media_type, "");
    if (!picture) return std::nullopt;
    auto saved = save_page_picture(*picture, images_dir, chapter_index, image_index);
    if (!saved) return std::nullopt;
    return std::move(*saved);
}

std::string collapsed_space(std::string_view text) {
    return readability::collapse_spaces(readability::trim(text));
}

// Whether the text says what the caption of the picture's figure says.
bool repeats_caption(const dom::Node& image, std::string_view text) {
    const dom::Node* figure = image.closest_ancestor("figure");
    if (!figure) return false;
    for (const dom::Node* caption : figure->find_all("figcaption")) {
        if (readability::inner_text(*caption) == text) return true;
    }
    return false;
}

// Puts the picture's alt text where the picture was, unless the figure's caption says it already.
void drop_picture(dom::Document& document, dom::Node& image) {
    const std::string alt = collapsed_space(image.attribute_or_empty("alt"));
    if (alt.empty() || repeats_caption(image, alt)) {
        image.remove();
    } else {
        image.replace_with(document.create_text(alt));
    }
}

// A drawing's own label: its aria-label, else the text of its <title>.
std::string drawing_label(const dom::Node& drawing) {
    if (std::string label = collapsed_space(drawing.attribute_or_empty("aria-label")); !label.empty())
        return label;
    for (const dom::Node* child : drawing.element_children()) {
        if (child->is_element("title")) return collapsed_space(child->text_content());
    }
    return {};
}

// Each outermost inline <svg> below `root` becomes a picture: completed with the page's parts it
// uses, written out as a standalone SVG document, made safe like any fetched SVG and saved as
// image number `first_index` onwards. A drawing that draws nothing (a sprite sheet) or cannot be
// made safe leaves the chapter.
void save_inline_drawings(dom::Document& document, dom::Node& root, const DrawingParts& parts,
                          const std::filesystem::path& images_dir, std::size_t chapter_index,
                          std::size_t first_index) {
    auto log = engine_logger(log_target);
    std::size_t index = first_index;
    std::size_t part_nodes = drawing_part_nodes_per_chapter;
    for (dom::Node* drawing : root.find_all("svg")) {
        if (drawing->closest_ancestor("svg")) continue;
        complete_drawing(document, *drawing, parts, part_nodes);
        // A picture is not followed: its links keep only what they draw.
        for (dom::Node* link : drawing->find_all("a")) link->unwrap();
        if (!draws_something(*drawing)) {
            log->debug("Drawing {} of chapter {} draws nothing", index + 1, chapter_index + 1);
            drawing->remove();
            ++index;
            continue;
        }
        const std::string text = dom::to_xhtml(*drawing);
        std::optional<std::string> saved;
        if (auto picture =
                book_picture(std::vector<std::uint8_t>(text.begin(), text.end()), "image/svg+xml", "")) {
            if (auto written = save_page_picture(*picture, images_dir, chapter_index, index))
                saved = *written;
        }
        if (!saved) {
            log->warn("Unusable drawing {} of chapter {}", index + 1, chapter_index + 1);
            drawing->remove();
        } else {
            dom::Node* image = document.create_element("img");
            image->set_attribute("src", *saved);
            image->set_attribute("alt", drawing_label(*drawing));
            drawing->replace_with(image);
        }
        ++index;
    }
}

// Points the <img> at its local file, or drops it when the book holds no file for it.
void show_or_drop(dom::Document& document, dom::Node& image, const std::optional<std::string>& reference) {
    if (!reference) {
        drop_picture(document, image);
        return;
    }
    image.set_attribute("src", *reference);
    for (std::string_view name : {"srcset", "data-srcset", "sizes"}) image.remove_attribute(name);
}

}  // namespace

std::string best_srcset_candidate(std::string_view srcset) {
    std::string best;
    double best_value = -1.0;
    std::size_t at = 0;
    while (at < srcset.size()) {
        while (at < srcset.size() && (is_html_space(srcset[at]) || srcset[at] == ',')) ++at;
        std::size_t end = at;
        while (end < srcset.size() && !is_html_space(srcset[end])) ++end;
        std::string_view url = srcset.substr(at, end - at);
        // A comma that ends the address separates candidates without a descriptor.
        bool bare = false;
        while (!url.empty() && url.back() == ',') {
            url.remove_suffix(1);
            bare = true;
        }
        at = end;
        std::string_view descriptor;
        if (!bare) {
            const auto comma = srcset.find(',', at);
            descriptor =
                srcset.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at);
            at = comma == std::string_view::npos ? srcset.size() : comma + 1;
        }
        if (url.empty()) continue;
        const double value = descriptor_value(descriptor);
        if (value >= best_value) {
            best_value = value;
            best = url;
        }
    }
    return best;
}

std::string picture_address(const dom::Node& image) {
    if (std::string_view src = trimmed(image.attribute_or_empty("src")); !src.empty())
        return std::string(src);
    for (std::string_view name : kLazySourceAttributes) {
        if (std::string_view value = trimmed(image.attribute_or_empty(name)); !value.empty())
            return std::string(value);
    }
    for (std::string_view name : {"srcset", "data-srcset"}) {
        if (std::string best = best_srcset_candidate(image.attribute_or_empty(name)); !best.empty())
            return best;
    }
    return {};
}

void localise_pictures(dom::Document& document, dom::Node& root, const Url& base,
                       const DrawingParts& drawing_parts, const std::filesystem::path& images_dir,
                       std::size_t chapter_index, const PictureDownloader& download) {
    auto log = engine_logger(log_target);
    const std::vector<dom::Node*> images = root.find_all("img");
    std::vector<std::optional<std::string>> references(images.size());
    std::vector<std::optional<std::size_t>> download_of(images.size());  // position in `to_download`
    std::vector<ImageToDownload> to_download;
    std::map<std::string, std::size_t> download_position;
    for (std::size_t i = 0; i < images.size(); ++i) {
        const std::string address = picture_address(*images[i]);
        if (quirevane::common::lower_ascii(address.substr(0, 5)) == "data:") {
            references[i] = save_inline_picture(address, images_dir, chapter_index, i);
            if (!references[i]) log->warn("Unusable inline image {} of chapter {}", i + 1, chapter_index + 1);
            continue;
        }
        if (address.empty()) continue;
        auto resolved = base.resolve(address);
        if (!resolved || (resolved->scheme() != "http" && resolved->scheme() != "https")) continue;
        const std::string url = resolved->href();
        auto [entry, added] = download_position.try_emplace(url, to_download.size());
        if (added) to_download.push_back({i, url});
        download_of[i] = entry->second;
    }
    if (!to_download.empty()) {
        log->info("Starting concurrent download of {} images for chapter {}", to_download.size(),
                  chapter_index + 1);
        const std::vector<ImageTaskResult> saved = download(to_download);
        log->info("All image download tasks completed");
        for (std::size_t i = 0; i < images.size(); ++i) {
            if (download_of[i] && *download_of[i] < saved.size()) references[i] = saved[*download_of[i]];
        }
    }
    for (std::size_t i = 0; i < images.size(); ++i) show_or_drop(document, *images[i], references[i]);
    save_inline_drawings(document, root, drawing_parts, images_dir, chapter_index, images.size());
}

void point_pictures_at_local_files(dom::Document& document, dom::Node& root,
                                   const ImageReplacements& local_files) {
    for (dom::Node* image : root.find_all("img")) {
        const auto found = local_files.find(picture_address(*image));
        show_or_drop(document, *image,
                     found == local_files.end() ? std::nullopt : std::optional<std::string>(found->second));
    }
}

}  // namespace converter_core
