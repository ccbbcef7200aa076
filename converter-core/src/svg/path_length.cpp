/*
 * Rewrites a shape's dash pattern into real lengths so that it looks the same once pathLength is
 * gone. The shape's outline is measured from its attributes, and that length over the declared one
 * is the factor for each dash value. Dashes may stand in attributes and in the style text, and
 * both are worked out before either is written. Nothing, as a result of a helper, means that a
 * value cannot be converted; it travels up and leaves the whole pattern as it was.
 */
#include "engine/svg/path_length.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "common/ascii_text.hpp"
#include "engine/svg/style_values.hpp"
#include "engine/xml/xml_handles.hpp"

namespace converter_core {
namespace {

using quirevane::common::lower_ascii;
using quirevane::common::trim_html_space;

// A missing attribute counts as 0, while one that cannot be resolved gives nothing; the callers
// rely on the difference. A percentage is refused because it depends on the viewport, which is not
// known here.
std::optional<double> length_attribute(const xmlNode* shape, const char* name) {
    const XmlText value(xmlGetNoNsProp(shape, BAD_CAST name));
    if (!value) return 0.0;
    const std::string_view text = xml_view(value.get());
    if (text.find('%') != std::string_view::npos) return std::nullopt;
    return css_length(text, 0);
}

// One unreadable piece refuses the whole list, since a length summed over part of the points would
// give a wrong factor. Empty text gives an empty list.
std::optional<std::vector<double>> numbers_of(std::string_view text) {
    std::vector<double> numbers;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && (quirevane::common::is_html_space(text[at]) || text[at] == ',')) ++at;
        if (at == text.size()) break;
        double number = 0;
        const auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), number);
        if (error != std::errc()) return std::nullopt;
        numbers.push_back(number);
        at = static_cast<std::size_t>(end - text.data());
    }
    return numbers;
}

double distance(double x1, double y1, double x2, double y2) {
    return std::hypot(x2 - x1, y2 - y1);
}

// The length readers draw the shape's outline at, for plain lengths.
std::optional<double> drawn_length(const xmlNode* shape) {
    // A name without a branch here, or a branch whose values are not all plain, falls through to
    // nothing at the end.
    const std::string name = lower_ascii(xml_view(shape->name));
    const auto get = [&](const char* attribute) { return length_attribute(shape, attribute); };
    if (name == "circle") {
        const auto r = get("r");
        if (r) return 2 * std::numbers::pi * *r;
    } else if (name == "ellipse") {
        const auto rx = get("rx");
        const auto ry = get("ry");
        if (rx && ry) {  // Ramanujan's approximation, within a part in a million for ordinary shapes
            const double h = std::pow(*rx - *ry, 2) / std::pow(*rx + *ry, 2);
            return std::numbers::pi * (*rx + *ry) * (1 + 3 * h / (10 + std::sqrt(4 - 3 * h)));
        }
    } else if (name == "rect") {
        const auto width = get("width");
        const auto height = get("height");
        auto rx = get("rx");
        auto ry = get("ry");
        // All four are needed before the radii are touched, as the lines below read through them.
        if (width && height && rx && ry) {
            // A radius left out takes the other one's value. The attribute itself is looked up
            // because a missing one already reads as 0, the same as a written 0. With neither
            // written, both stay 0 and the corners are square.
            if (!xmlHasProp(shape, BAD_CAST "rx")) rx = ry;
            if (!xmlHasProp(shape, BAD_CAST "ry")) ry = rx;
            // A corner cannot take more than half a side, so the straight parts below do not
            // become negative.
            const double corner_x = std::min(*rx, *width / 2);
            const double corner_y = std::min(*ry, *height / 2);
            // The floor keeps square corners from dividing zero by zero; h is then 0 and so is the
            // corners' length.
            const double h =
                std::pow(corner_x - corner_y, 2) / std::max(std::pow(corner_x + corner_y, 2), 1e-12);
            const double corners =
                std::numbers::pi * (corner_x + corner_y) * (1 + 3 * h / (10 + std::sqrt(4 - 3 * h)));
            // The four corners together make one ellipse. A rect of 100 by 50 with rx 10 has 160 +
            // 60 of straight sides and 62.83 of corners, 282.83 in all.
            return 2 * (*width - 2 * corner_x) + 2 * (*height - 2 * corner_y) + corners;
        }
    } else if (name == "line") {
        const auto x1 = get("x1"), y1 = get("y1"), x2 = get("x2"), y2 = get("y2");
        if (x1 && y1 && x2 && y2) return distance(*x1, *y1, *x2, *y2);
    } else if (name == "polyline" || name == "polygon") {
        const XmlText points(xmlGetNoNsProp(shape, BAD_CAST "points"));
        const auto numbers = numbers_of(xml_view(points.get()));
        // Two points are the least that make a side.
        if (!numbers || numbers->size() < 4) return std::nullopt;
        double length = 0;
        // Steps from pair to pair; an odd number at the end has no partner and is left out.
        for (std::size_t i = 2; i + 1 < numbers->size(); i += 2)
            length += distance((*numbers)[i - 2], (*numbers)[i - 1], (*numbers)[i], (*numbers)[i + 1]);
        // The closing side starts at the last complete pair: with 7 numbers the indices are 4 and
        // 5, with 6 they are the same.
        if (name == "polygon")
            length +=
                distance((*numbers)[numbers->size() - 2 - numbers->size() % 2],
                         (*numbers)[numbers->size() - 1 - numbers->size() % 2], (*numbers)[0], (*numbers)[1]);
        return length;
    }
    return std::nullopt;
}

// The dash values scaled, or nothing when one is not a plain number or length in pixels.
std::optional<std::string> scaled(std::string_view value, double factor) {
    // Pieces are cut at blanks and commas and joined again with single spaces, so "5,3" with a
    // factor of 2 becomes "10 6". Empty text stays empty.
    const std::string_view trimmed = trim_html_space(value);
    if (lower_ascii(trimmed) == "none") return std::string(trimmed);
    std::string out;
    for (std::size_t at = 0; at < trimmed.size();) {
        while (at < trimmed.size() && (quirevane::common::is_html_space(trimmed[at]) || trimmed[at] == ','))
            ++at;
        const std::size_t start = at;
        while (at < trimmed.size() && !quirevane::common::is_html_space(trimmed[at]) && trimmed[at] != ',')
            ++at;
        if (at == start) break;
        const std::string_view piece = trimmed.substr(start, at - start);
        // Refused before parsing, as a percentage of the viewport does not scale with the outline.
        if (piece.find('%') != std::string_view::npos) return std::nullopt;
        const auto length = css_length(piece, 0);
        if (!length) return std::nullopt;
        out += (out.empty() ? "" : " ") + fmt::format("{:g}", *length * factor);
    }
    return out;
}

// The style with its dash declarations scaled, or nothing when one cannot be.
std::optional<std::string> scaled_style(std::string_view style, double factor) {
    std::string out;
    std::size_t start = 0;
    // The bound includes the end of the text, where the last declaration may be empty; start then
    // moves beyond the size and the loop ends.
    while (start <= style.size()) {
        const std::size_t end = std::min(style.find(';', start), style.size());
        const std::string_view declaration = style.substr(start, end - start);
        const std::size_t colon = declaration.find(':');
        // Without a colon the name is empty and matches neither property, so the value is cut out
        // only where a colon was found.
        const std::string name =
            colon == std::string_view::npos ? "" : lower_ascii(trim_html_space(declaration.substr(0, colon)));
        if (name == "stroke-dasharray" || name == "stroke-dashoffset") {
            const auto value = scaled(declaration.substr(colon + 1), factor);
            if (!value) return std::nullopt;
            out += name + ":" + *value;
        } else {
            // Other declarations are copied unchanged, and their semicolons with them:
            // "fill:red;stroke-dasharray:5,3" doubled gives "fill:red;stroke-dasharray:10 6".
            out += declaration;
        }
        if (end < style.size()) out += ';';
        start = end + 1;
    }
    return out;
}

}  // namespace

void scale_dashes_to_drawn_length(xmlNode* shape) {
    // Found by walking the list because the name is compared without regard to case; attributes in
    // a namespace are passed over.
    xmlAttr* path_length = shape->properties;
    while (path_length && (path_length->ns || lower_ascii(xml_view(path_length->name)) != "pathlength"))
        path_length = path_length->next;
    if (!path_length) return;
    // Must be read before the removal below, which frees the attribute.
    const auto declared = css_length(xml_text_of(path_length), 0);
    const auto drawn = drawn_length(shape);
    // Removed ahead of the checks, so it is gone even where the dashes cannot be scaled.
    xmlRemoveProp(path_length);
    if (!declared || *declared <= 0 || !drawn) return;
    // A circle of radius 10 with a pathLength of 100 has a factor of 62.83 / 100 = 0.6283, so a
    // dash of 50 becomes 31.4159.
    const double factor = *drawn / *declared;
    // Collected first and written at the end: if one value cannot be scaled, the early returns
    // leave all of them unchanged rather than a pattern in mixed units.
    std::vector<std::pair<const char*, std::string>> changes;
    for (const char* name : {"stroke-dasharray", "stroke-dashoffset"}) {
        const XmlText value(xmlGetNoNsProp(shape, BAD_CAST name));
        if (!value) continue;
        const auto scaled_value = scaled(xml_view(value.get()), factor);
        if (!scaled_value) return;
        changes.emplace_back(name, *scaled_value);
    }
    if (const XmlText style(xmlGetNoNsProp(shape, BAD_CAST "style")); style) {
        const auto scaled_declarations = scaled_style(xml_view(style.get()), factor);
        if (!scaled_declarations) return;
        changes.emplace_back("style", *scaled_declarations);
    }
    for (const auto& [name, value] : changes) xmlSetProp(shape, BAD_CAST name, BAD_CAST value.c_str());
}

}  // namespace converter_core
