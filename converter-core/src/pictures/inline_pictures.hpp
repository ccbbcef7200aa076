#pragma once

// The pictures a page carries in itself, kept in its chapter as picture files of the book on every
// road (fetched pages and captured tabs): data URLs, and inline <svg> drawings with the parts of
// the page they use. A picture that cannot be kept leaves its text alternative.

#include <spdlog/logger.h>

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/converter_error.hpp"
#include "engine/dom/dom.hpp"
#include "engine/pictures/image_processor.hpp"
#include "engine/urls/drawing_parts.hpp"

namespace converter_core {

// Writes a picture of the chapter as its picture number `index` (from 0) and returns its
// reference ("images/<file name>").
using PictureWriter =
    std::function<std::expected<std::string, ConverterError>(const BookPicture& picture, std::size_t index)>;

// Whether the address is a data URL ("data:", in any case).
bool is_data_url(std::string_view address);

// A picture of a chapter given as a data URL: its address, its picture number (from 0) and its
// place among the chapter's <img> elements (from 1).
struct InlinePicture {
    std::string address;
    std::size_t index;
    std::size_t image_number;
};

// The picture of each data URL, decoded (decode_data_url), stored as book_picture has it and
// written as its picture number, in order; the pictures are stored a few at once and written on
// the calling thread. One that cannot be kept gives nothing and is logged as a warning with the
// reason, as inline image `image_number` of chapter `chapter_number`.
std::vector<std::optional<SavedPicture>> save_inline_pictures(const std::vector<InlinePicture>& pictures,
                                                              const PictureWriter& write,
                                                              std::size_t chapter_number,
                                                              spdlog::logger& log);

// Points the <img> at its file (without the other candidates of its source set), sized as the
// picture says when the page gives it no size, or, without one, puts its alt text where it was,
// unless the caption of its figure says the same.
void show_or_drop(dom::Document& document, dom::Node& image, const std::optional<SavedPicture>& picture);

// Each outermost inline <svg> below `root` becomes an <img> of a picture of its own, numbered from
// `first_index`: completed with the page's `parts` it uses (while the chapter's budget of copied
// nodes lasts), sized by the page (size_drawing), written out as a standalone SVG document and
// stored as book_picture stores any SVG picture (a drawn one shown at the drawing's size), a few at
// once, and written in order. A drawing that draws nothing (a sprite sheet) leaves the chapter; one
// the book cannot hold, or that draws nothing only for want of parts past the budget, leaves its
// label (aria-label, else <title>). Both of the latter, and parts left out of a drawing that still
// draws, are logged as warnings with the reason, under `chapter_number`. The text a drawing's
// <foreignObject> parts show stays in the chapter beside it, as plain text.
void save_inline_drawings(dom::Document& document, dom::Node& root, const DrawingParts& parts,
                          const PictureWriter& write, std::size_t first_index, std::size_t chapter_number,
                          spdlog::logger& log);

}  // namespace converter_core
