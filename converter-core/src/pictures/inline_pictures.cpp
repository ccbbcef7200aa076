#include "engine/pictures/inline_pictures.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "common/ascii_text.hpp"
#include "engine/dom/serializer.hpp"
#include "engine/pictures/data_url.hpp"
#include "engine/pictures/drawn_picture_size.hpp"
#include "engine/pictures/judged_in_order.hpp"
#include "engine/readability/text.hpp"

namespace converter_core {
namespace {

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

// The picture as book_picture stored it, written as picture number `index`.
std::expected<SavedPicture, std::string> written_picture(
    const std::expected<BookPicture, std::string>& picture, const PictureWriter& write, std::size_t index) {
    if (!picture) return std::unexpected(picture.error());
    auto written = write(*picture, index);
    if (!written) return std::unexpected(display_converter_error(written.error()));
    return SavedPicture{std::move(*written), picture->shown_size};
}

// Elements whose text runs on with the text around them; any other element sets its text apart.
const std::array<std::string_view, 27> inline_text_elements = {
    "a",    "abbr", "b", "bdi",  "bdo",   "cite", "code",   "del", "dfn", "em",   "font",  "i", "ins", "kbd",
    "mark", "q",    "s", "samp", "small", "span", "strong", "sub", "sup", "time", "tspan", "u", "var"};

// The text below `node` that a reader would show, its blocks a blank apart; scripts and styles
// show none.
void append_shown_text(const dom::Node& node, std::string& text) {
    for (const dom::Node* child = node.first_child(); child; child = child->next_sibling()) {
        if (child->is_text()) {
            text += child->data();
        } else if (child->is_element() && !child->is_element("script") && !child->is_element("style") &&
                   !child->is_element("template")) {
            const bool apart =
                std::ranges::find(inline_text_elements, child->tag()) == inline_text_elements.end();
            if (apart) text += ' ';
            append_shown_text(*child, text);
            if (apart) text += ' ';
        }
    }
}

// Takes the drawing's <foreignObject> parts out of it, since a picture of the book may hold no
// active content, and puts the text they show beside it, so that no word of them is lost.
void put_foreign_text_beside(dom::Document& document, dom::Node& drawing) {
    std::string text;
    for (dom::Node* foreign : drawing.find_all("foreignObject")) {
        if (!drawing.contains(foreign)) continue;  // inside one taken out already
        text += ' ';
        append_shown_text(*foreign, text);
        foreign->remove();
    }
    text = collapsed_space(text);
    if (!text.empty()) drawing.parent()->insert_after(document.create_text(" " + text + " "), &drawing);
}

// A width or height the page gives in whole pixels ("45", "45px").
std::optional<double> page_pixels(const std::string* value) {
    if (!value) return std::nullopt;
    std::string_view text = *value;
    if (text.ends_with("px")) text.remove_suffix(2);
    if (text.empty() || text.size() > 6 ||
        !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const double pixels = std::stod(std::string(text));
    return pixels > 0 ? std::optional<double>(pixels) : std::nullopt;
}

// Gives the <img> of a drawn picture the size it is shown at and marks it so, since its PNG need
// not hold that size in pixels: the page's own width and height where it gives them in pixels, the missing
// one in the picture's proportions, else the picture's own size. Any other <img> is left as it is, but for a
// mark the page itself wrote.
void size_image(dom::Node& image, const std::optional<PictureSize>& size) {
    image.remove_attribute(drawn_picture_attribute);
    if (!size || size->width <= 0 || size->height <= 0) return;
    std::optional<double> width = page_pixels(image.attribute("width"));
    std::optional<double> height = page_pixels(image.attribute("height"));
    if (width && !height) height = *width * size->height / size->width;
    if (height && !width) width = *height * size->width / size->height;
    if (!width) width = size->width, height = size->height;
    image.set_attribute("width", whole_pixels(*width));
    image.set_attribute("height", whole_pixels(*height));
    image.set_attribute(drawn_picture_attribute, "");
}

// Gives the drawing's elements the SVG names the page's parser lowered and had no table entry for
// (feDropShadow, newer than its table), so that the picture kept as SVG names them as readers do.
void restore_svg_names(dom::Node& drawing) {
    for (dom::Node* shadow : drawing.find_all("fedropshadow")) shadow->set_tag("feDropShadow");
}

// A drawing of the chapter made ready to be stored: its number, the parts left out of it, and
// its text as a standalone SVG document when it draws.
struct PreparedDrawing {
    dom::Node* drawing;
    std::size_t number;
    std::vector<std::string> left_out;
    std::optional<std::string> text;
};

// The picture of a drawing that draws, as book_picture stores it.
std::expected<BookPicture, std::string> stored_drawing(const PreparedDrawing& prepared) {
    if (!prepared.text) return std::unexpected(std::string("the drawing draws nothing"));
    return book_picture(std::vector<std::uint8_t>(prepared.text->begin(), prepared.text->end()),
                        "image/svg+xml", "");
}

// The picture of a data URL, decoded (decode_data_url) and stored as book_picture has it.
std::expected<BookPicture, std::string> stored_inline_picture(std::string_view address) {
    auto data = decode_data_url(address);
    if (!data) return std::unexpected(std::string("the data URL does not decode"));
    return book_picture(std::move(data->bytes), data->media_type, "");
}

}  // namespace

bool is_data_url(std::string_view address) {
    return quirevane::common::lower_ascii(address.substr(0, 5)) == "data:";
}

std::vector<std::optional<SavedPicture>> save_inline_pictures(const std::vector<InlinePicture>& pictures,
                                                              const PictureWriter& write,
                                                              std::size_t chapter_number,
                                                              spdlog::logger& log) {
    std::vector<std::optional<SavedPicture>> saved_pictures(pictures.size());
    judge_in_order(
        pictures.size(), [&](std::size_t i) { return stored_inline_picture(pictures[i].address); },
        [&](std::size_t i, const std::expected<BookPicture, std::string>& stored) {
            const InlinePicture& picture = pictures[i];
            auto saved = written_picture(stored, write, picture.index);
            if (saved) {
                saved_pictures[i] = std::move(*saved);
            } else {
                log.warn("Unusable inline image {} of chapter {}: {}", picture.image_number, chapter_number,
                         saved.error());
            }
        });
    return saved_pictures;
}

void show_or_drop(dom::Document& document, dom::Node& image, const std::optional<SavedPicture>& picture) {
    if (!picture) {
        drop_picture(document, image);
        return;
    }
    image.set_attribute("src", picture->reference);
    size_image(image, picture->shown_size);
    for (std::string_view name : {"srcset", "data-srcset", "sizes"}) image.remove_attribute(name);
}

void save_inline_drawings(dom::Document& document, dom::Node& root, const DrawingParts& parts,
                          const PictureWriter& write, std::size_t first_index, std::size_t chapter_number,
                          spdlog::logger& log) {
    std::size_t index = first_index;
    std::size_t part_nodes = drawing_part_nodes_per_chapter;
    std::vector<PreparedDrawing> prepared;
    for (dom::Node* drawing : root.find_all("svg")) {
        if (!root.contains(drawing) || drawing->closest_ancestor("svg")) continue;
        const std::size_t number = ++index;
        put_foreign_text_beside(document, *drawing);
        keep_only_svg(*drawing);
        std::vector<std::string> left_out = complete_drawing(document, *drawing, parts, part_nodes);
        // A picture is not followed: its links keep only what they draw.
        for (dom::Node* link : drawing->find_all("a")) link->unwrap();
        const bool draws = draws_something(*drawing);
        if (!draws && left_out.empty()) {
            log.debug("Drawing {} of chapter {} draws nothing", number, chapter_number);
            drawing->remove();
            continue;
        }
        std::optional<std::string> text;
        if (draws) {
            size_drawing(*drawing);
            restore_svg_names(*drawing);
            text = dom::to_xhtml(*drawing);
        }
        prepared.push_back({drawing, number, std::move(left_out), std::move(text)});
    }
    judge_in_order(
        prepared.size(), [&](std::size_t i) { return stored_drawing(prepared[i]); },
        [&](std::size_t i, const std::expected<BookPicture, std::string>& stored) {
            const PreparedDrawing& drawing = prepared[i];
            const std::string over_budget = fmt::format(
                "the parts {:?} are past the {} nodes of parts the drawings of a chapter may copy",
                fmt::join(drawing.left_out, ", "), drawing_part_nodes_per_chapter);
            std::expected<SavedPicture, std::string> saved = std::unexpected(over_budget);
            if (drawing.text) {
                if (!drawing.left_out.empty())
                    log.warn("Drawing {} of chapter {} is kept without some of its parts: {}", drawing.number,
                             chapter_number, over_budget);
                saved = written_picture(stored, write, drawing.number - 1);
            }
            dom::Node* image = document.create_element("img");
            if (saved) {
                image->set_attribute("src", saved->reference);
                size_image(*image, saved->shown_size);
            }
            image->set_attribute("alt", drawing_label(*drawing.drawing));
            drawing.drawing->replace_with(image);
            if (!saved) {
                log.warn("Dropped drawing {} of chapter {}: {}", drawing.number, chapter_number,
                         saved.error());
                drop_picture(document, *image);
            }
        });
}

}  // namespace converter_core
