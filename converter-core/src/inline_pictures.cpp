#include "engine/inline_pictures.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "common/ascii_text.hpp"
#include "engine/data_url.hpp"
#include "engine/dom/serializer.hpp"
#include "engine/drawn_picture_size.hpp"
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

// The bytes stored as book_picture has them and written as picture number `index`.
std::expected<SavedPicture, std::string> write_book_picture(std::vector<std::uint8_t> bytes,
                                                            std::string_view media_type,
                                                            const PictureWriter& write, std::size_t index) {
    auto picture = book_picture(std::move(bytes), media_type, "");
    if (!picture) return std::unexpected(std::move(picture.error()));
    auto written = write(*picture, index);
    if (!written) return std::unexpected(display_converter_error(written.error()));
    return SavedPicture{std::move(*written), picture->shown_size};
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

// Gives the <img> of a drawn picture the size it is shown at and marks it so, since its PNG holds
// more pixels: the page's own width and height where it gives them in pixels, the missing one in
// the picture's proportions, else the picture's own size. Any other <img> is left as it is, but
// for a mark the page itself wrote.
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

// The completed drawing stored as an SVG picture and written as picture number `index`.
std::expected<SavedPicture, std::string> save_drawing(const dom::Node& drawing, const PictureWriter& write,
                                                      std::size_t index) {
    const std::string text = dom::to_xhtml(drawing);
    return write_book_picture(std::vector<std::uint8_t>(text.begin(), text.end()), "image/svg+xml", write,
                              index);
}

}  // namespace

bool is_data_url(std::string_view address) {
    return quirevane::common::lower_ascii(address.substr(0, 5)) == "data:";
}

std::optional<SavedPicture> save_inline_picture(std::string_view address, const PictureWriter& write,
                                                std::size_t index, std::size_t image_number,
                                                std::size_t chapter_number, spdlog::logger& log) {
    auto data = decode_data_url(address);
    auto saved = data ? write_book_picture(std::move(data->bytes), data->media_type, write, index)
                      : std::unexpected(std::string("the data URL does not decode"));
    if (saved) return std::move(*saved);
    log.warn("Unusable inline image {} of chapter {}: {}", image_number, chapter_number, saved.error());
    return std::nullopt;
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
    for (dom::Node* drawing : root.find_all("svg")) {
        if (!root.contains(drawing) || drawing->closest_ancestor("svg")) continue;
        const std::size_t number = ++index;
        put_foreign_text_beside(document, *drawing);
        keep_only_svg(*drawing);
        const std::vector<std::string> left_out = complete_drawing(document, *drawing, parts, part_nodes);
        // A picture is not followed: its links keep only what they draw.
        for (dom::Node* link : drawing->find_all("a")) link->unwrap();
        const bool draws = draws_something(*drawing);
        if (!draws && left_out.empty()) {
            log.debug("Drawing {} of chapter {} draws nothing", number, chapter_number);
            drawing->remove();
            continue;
        }
        const std::string over_budget =
            fmt::format("the parts {:?} are past the {} nodes of parts the drawings of a chapter may copy",
                        fmt::join(left_out, ", "), drawing_part_nodes_per_chapter);
        std::expected<SavedPicture, std::string> saved = std::unexpected(over_budget);
        if (draws) {
            if (!left_out.empty())
                log.warn("Drawing {} of chapter {} is kept without some of its parts: {}", number,
                         chapter_number, over_budget);
            size_drawing(*drawing);
            saved = save_drawing(*drawing, write, number - 1);
        }
        dom::Node* image = document.create_element("img");
        if (saved) {
            image->set_attribute("src", saved->reference);
            size_image(*image, saved->shown_size);
        }
        image->set_attribute("alt", drawing_label(*drawing));
        drawing->replace_with(image);
        if (!saved) {
            log.warn("Dropped drawing {} of chapter {}: {}", number, chapter_number, saved.error());
            drop_picture(document, *image);
        }
    }
}

}  // namespace converter_core
