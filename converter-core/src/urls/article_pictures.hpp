#pragma once

// The pictures of a fetched article, read from its parsed tree: each <img> gets its address from
// `src`, then the lazy-loading attributes, then the best `srcset` candidate; every address is
// fetched once and exactly that element's `src` is pointed at the local file. A picture that
// cannot be had leaves the chapter (its alt text stays as text), so no reference leaves the book.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/dom/dom.hpp"
#include "engine/net/url.hpp"
#include "engine/pictures/image_processor.hpp"
#include "engine/urls/drawing_parts.hpp"
#include "engine/urls/image_download.hpp"

namespace converter_core {

// The address an <img> shows, as written (empty when it names none).
std::string picture_address(const dom::Node& image);

// The candidate of a source set with the largest width or density; empty for an empty set.
std::string best_srcset_candidate(std::string_view srcset);

// Downloads the given pictures and returns one result per picture, in the same order.
using PictureDownloader = std::function<std::vector<ImageTaskResult>(const std::vector<ImageToDownload>&)>;

// Points every <img> below `root` at a local file under "images/" ("url_{chapter}_img_{n}.{ext}",
// n counting the article's pictures from 1): data URLs are saved directly, http and https
// addresses (resolved against `base`) through `download`, each distinct address once. Any other
// picture is replaced by its alt text, unless its figure's caption says the same. Each inline
// <svg> drawing then becomes a sanitised SVG picture of its own, numbered after the <img>s, with
// the parts of the page it uses copied into it (save_inline_drawings).
void localise_pictures(dom::Document& document, dom::Node& root, const Url& base,
                       const DrawingParts& drawing_parts, const std::filesystem::path& images_dir,
                       std::size_t chapter_index, const PictureDownloader& download);

}  // namespace converter_core
