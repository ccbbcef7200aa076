/*
 * Works out the size an SVG picture gives itself and refuses pictures too large to be worth
 * drawing. The byte limit is checked before parsing; one walk over the elements then adds up their
 * number and the pixels of embedded images, and stops with a message at the first limit passed.
 * Only a picture that passes reaches own_size, which reads the root's width, height and viewBox.
 */
#include "engine/svg/cheap_bound.hpp"

#include <fmt/format.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <array>
#include <charconv>
#include <limits>
#include <optional>

#include "common/ascii_text.hpp"
#include "engine/pictures/data_url.hpp"
#include "engine/pictures/image_codecs.hpp"
#include "engine/svg/style_values.hpp"
#include "engine/xml/xml_handles.hpp"
#include "engine/xml/xml_loading.hpp"

namespace converter_core {
namespace {

// The element's own value of a property, lower-cased: its style attribute's last declaration,
// else the presentation attribute.
std::optional<std::string> own_value(const xmlNode* element, std::string_view property) {
    const XmlText style(xmlGetNoNsProp(element, BAD_CAST "style"));
    if (style) {
        const std::string text = style_without_comments(xml_view(style.get()));
        const auto values = declared_values(text, property);
        if (!values.empty()) return std::string(values.back());
    }
    const XmlText value(xmlGetNoNsProp(element, BAD_CAST std::string(property).c_str()));
    if (!value) return std::nullopt;
    return quirevane::common::lower_ascii(xml_view(value.get()));
}

// The root's width or height in CSS pixels when positive; nothing for a percentage or anything
// else.
std::optional<double> root_length(const xmlNode* root, std::string_view name) {
    // Zero and negative lengths also give nothing, so own_size treats them like a missing
    // attribute and falls back on the viewBox or the defaults.
    const auto value = own_value(root, name);
    if (!value) return std::nullopt;
    const std::string_view text = quirevane::common::trim_html_space(*value);
    if (text.find('%') != std::string_view::npos) return std::nullopt;
    const auto length = css_length(text, 0);
    return length && *length > 0 ? length : std::nullopt;
}

// The width and height of a viewBox ("min-x min-y width height", blanks or commas between).
std::optional<PictureSize> view_box_size(const xmlNode* root) {
    const XmlText view_box(xmlGetNoNsProp(root, BAD_CAST "viewBox"));
    if (!view_box) return std::nullopt;
    const std::string_view text = xml_view(view_box.get());
    std::array<double, 4> numbers{};
    const char* at = text.data();
    const char* end = text.data() + text.size();
    for (double& number : numbers) {
        while (at < end && (*at == ' ' || *at == ',' || *at == '\t' || *at == '\n' || *at == '\r')) ++at;
        // from_chars does not skip blanks itself, hence the loop before it. It stops after each
        // number, so fewer than four numbers fail here, and text after the fourth is not looked
        // at.
        const auto [next, error] = std::from_chars(at, end, number);
        if (error != std::errc()) return std::nullopt;
        at = next;
    }
    // Written as a negated comparison so that a NaN, which from_chars accepts, is turned down
    // along with zero and negative sizes.
    if (!(numbers[2] > 0) || !(numbers[3] > 0)) return std::nullopt;
    return PictureSize{numbers[2], numbers[3]};
}

// With only one length given, the viewBox supplies the ratio: width 200 and viewBox "0 0 400 100"
// give a height of 200 * 100 / 400 = 50. Without a viewBox the missing side takes its default and
// the given one is kept.
PictureSize own_size(const xmlNode* root) {
    const std::optional<double> width = root_length(root, "width");
    const std::optional<double> height = root_length(root, "height");
    const std::optional<PictureSize> view_box = view_box_size(root);
    if (width && height) return {*width, *height};
    if (view_box) {
        if (width) return {*width, *width * view_box->height / view_box->width};
        if (height) return {*height * view_box->width / view_box->height, *height};
        return *view_box;
    }
    return {width.value_or(300), height.value_or(150)};
}

// The pixels an <image>'s embedded picture decodes into (the sanitiser kept only embedded ones).
std::uint64_t embedded_pixels(const xmlNode* image) {
    for (const xmlAttr* attribute = image->properties; attribute; attribute = attribute->next) {
        // libxml2 keeps the prefix apart from the name, so this matches both href and xlink:href.
        // If the first one yields no size, the loop goes on to the next.
        if (xml_view(attribute->name) != "href") continue;
        const auto data = decode_data_url(xml_text_of(attribute));
        const auto size = data ? declared_pixel_size(data->bytes) : std::nullopt;
        if (size) return size->pixels();
    }
    return 0;
}

}  // namespace

std::expected<PictureSize, std::string> svg_size_within_cheap_bound(std::string_view sanitised_svg) {
    // Checking the bytes first spares the parser an oversized input and keeps the size well inside
    // the int that xmlReadMemory takes.
    if (sanitised_svg.size() > svg_max_picture_bytes)
        return std::unexpected(fmt::format("SVG picture is over {} MiB", svg_max_picture_bytes >> 20));
    refuse_external_xml_loads();
    constexpr int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    const XmlDocument document(xmlReadMemory(sanitised_svg.data(), static_cast<int>(sanitised_svg.size()),
                                             nullptr, nullptr, options));
    // The parser returns a null document for input it can't read; that case and a document without
    // a root share one message.
    const xmlNode* root = document ? xmlDocGetRootElement(document.get()) : nullptr;
    if (!root) return std::unexpected(std::string("SVG picture is not a well-formed SVG document"));
    std::size_t elements = 0;
    std::uint64_t pixels = 0;
    for (const xmlNode* node = root; node; node = next_xml_element(node, root)) {
        // The root counts as the first element. Exactly svg_max_picture_elements pass, and one
        // more is refused.
        if (++elements > svg_max_picture_elements)
            return std::unexpected(
                fmt::format("SVG picture has more than {} elements", svg_max_picture_elements));
        if (xml_view(node->name) == "image") pixels += embedded_pixels(node);
        // Tested inside the walk, so no further embedded pictures are decoded once the total is
        // over the limit.
        if (pixels > svg_max_embedded_pixels)
            return std::unexpected(fmt::format("SVG picture embeds pictures of more than {} pixels in all",
                                               svg_max_embedded_pixels));
    }
    return own_size(root);
}

}  // namespace converter_core
