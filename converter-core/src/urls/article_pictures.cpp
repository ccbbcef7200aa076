/*
 * Gives each img element of an article a slot for its saved picture, fills the slots from data
 * URLs and downloads, then hands each element and its slot to one last pass that settles what it
 * shows. Elements are tracked by their position in a list taken at the start, so results from both
 * sources meet in one vector while the tree stays unchanged. Inline drawings come last. Reading a
 * source set is the final fallback for an element that gives its address nowhere else.
 */
#include "engine/urls/article_pictures.hpp"

#include <array>
#include <charconv>
#include <map>

#include "engine/engine_log.hpp"
#include "engine/pictures/inline_pictures.hpp"

namespace converter_core {
namespace {

const std::string log_target = "converter_core::urls";

// The lazy-loading attributes the readability step knows, in the order they are tried.
constexpr std::array<std::string_view, 3> kLazySourceAttributes = {"data-src", "data-lazy-src",
                                                                   "data-original"};

bool is_html_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// The result is a view into the caller's text and must not outlive it; blank text gives an empty
// view.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_html_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_html_space(text.back())) text.remove_suffix(1);
    return text;
}

// A descriptor's number ("640w" -> 640, "2x" -> 2); widths and densities are not compared with
// each other, a set mixing them takes the last of the largest.
double descriptor_value(std::string_view descriptor) {
    descriptor = trimmed(descriptor);
    // A candidate without a descriptor counts as 1x: "a.png, b.png 2x" scores 1 and 2, so b.png
    // wins.
    if (descriptor.empty()) return 1.0;
    double value = 0.0;
    // The last character is left out as the unit, whatever it is. The number must fill all that
    // precedes it, so "100w 50h" stops at the first w and scores 0, as does a lone "w".
    const auto [end, error] =
        std::from_chars(descriptor.data(), descriptor.data() + descriptor.size() - 1, value);
    if (error != std::errc() || end != descriptor.data() + descriptor.size() - 1) return 0.0;
    return value;
}

}  // namespace

std::string best_srcset_candidate(std::string_view srcset) {
    std::string best;
    // Starts below zero so that a candidate with an unreadable descriptor, scored 0, still wins
    // when there is no better one.
    double best_value = -1.0;
    std::size_t at = 0;
    while (at < srcset.size()) {
        while (at < srcset.size() && (is_html_space(srcset[at]) || srcset[at] == ',')) ++at;
        // The address runs to the next white space, so commas inside it survive: "a,b.png 2x"
        // gives "a,b.png".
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
        // Separators were skipped above, so the address is empty only at the end of the set, as
        // after the last comma of "a.png 1x, ".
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
    // Captures by reference, so it must not be kept beyond this call.
    const PictureWriter write = [&](const BookPicture& picture, std::size_t index) {
        return save_page_picture(picture, images_dir, chapter_index, index);
    };
    const std::vector<dom::Node*> images = root.find_all("img");
    // Both vectors run parallel to images; a slot still empty at the end means no picture was
    // obtained.
    std::vector<std::optional<SavedPicture>> references(images.size());
    std::vector<std::optional<std::size_t>> download_of(images.size());  // position in `to_download`
    std::vector<ImageToDownload> to_download;
    std::map<std::string, std::size_t> download_position;
    std::vector<InlinePicture> inline_pictures;
    for (std::size_t i = 0; i < images.size(); ++i) {
        std::string address = picture_address(*images[i]);
        if (is_data_url(address)) {
            inline_pictures.push_back({std::move(address), i, i + 1});
            continue;
        }
        if (address.empty()) continue;
        auto resolved = base.resolve(address);
        if (!resolved || (resolved->scheme() != "http" && resolved->scheme() != "https")) continue;
        const std::string url = resolved->href();
        // The position offered is the one push_back fills next. For addresses A, B, A the
        // downloads are A and B, and download_of holds 0, 1, 0.
        auto [entry, added] = download_position.try_emplace(url, to_download.size());
        if (added) to_download.push_back({i, url});
        download_of[i] = entry->second;
    }
    std::vector<std::optional<SavedPicture>> saved_inline =
        save_inline_pictures(inline_pictures, write, chapter_index + 1, *log);
    // Results come in the order of inline_pictures, and image_number, counted from 1, leads each
    // back to its element.
    for (std::size_t k = 0; k < inline_pictures.size(); ++k)
        references[inline_pictures[k].image_number - 1] = std::move(saved_inline[k]);
    if (!to_download.empty()) {
        log->info("Starting concurrent download of {} images for chapter {}", to_download.size(),
                  chapter_index + 1);
        const std::vector<ImageTaskResult> saved = download(to_download);
        log->info("All image download tasks completed");
        for (std::size_t i = 0; i < images.size(); ++i) {
            // The bound check leaves the slot empty if the downloader returns fewer results than
            // asked for.
            if (download_of[i] && *download_of[i] < saved.size()) references[i] = saved[*download_of[i]];
        }
    }
    for (std::size_t i = 0; i < images.size(); ++i) show_or_drop(document, *images[i], references[i]);
    // Numbering starts from the full image count, dropped ones included, which keeps drawings
    // clear of the numbers used above.
    save_inline_drawings(document, root, drawing_parts, write, images.size(), chapter_index + 1, *log);
}

}  // namespace converter_core
