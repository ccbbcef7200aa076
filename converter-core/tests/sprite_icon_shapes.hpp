#pragma once

// Generated shapes of sprite icons, an inline <svg> that draws a symbol of the page through <use>,
// with the size each is drawn at in the book: every way of giving a width and a height (none,
// relative to the container, a length) over a used symbol with and without a viewBox.

#include <fmt/format.h>

#include <optional>
#include <string>
#include <vector>

namespace converter_core::testing {

// The symbols the icons use: "wide" has a viewBox twice as wide as high, "bare" has none.
inline const std::string icon_symbols =
    "<symbol id=\"wide\" viewBox=\"0 0 24 12\"><path d=\"M0 0L24 12\"/></symbol>"
    "<symbol id=\"bare\"><path d=\"M0 0L1 1\"/></symbol>";

struct IconShape {
    std::string name;
    std::string attributes;  // of the <svg>, each after a space
    std::string symbol;      // the id its <use> refers to
    std::string width;       // drawn at
    std::string height;
};

inline std::vector<IconShape> sprite_icon_shapes() {
    const std::vector<std::pair<std::string, std::optional<std::string>>> widths = {
        {"no width", std::nullopt}, {"a relative width", "100%"}, {"a width", "18"}};
    const std::vector<std::pair<std::string, std::optional<std::string>>> heights = {
        {"no height", std::nullopt}, {"a relative height", "100%"}, {"a height", "12"}};
    std::vector<IconShape> shapes;
    for (const auto& [width_name, width] : widths) {
        for (const auto& [height_name, height] : heights) {
            for (const bool with_view_box : {true, false}) {
                IconShape shape{fmt::format("{}, {}, symbol {} a viewBox", width_name, height_name,
                                            with_view_box ? "with" : "without"),
                                "", with_view_box ? "wide" : "bare", "1em", "1em"};
                if (width) shape.attributes += " width=\"" + *width + "\"";
                if (height) shape.attributes += " height=\"" + *height + "\"";
                const bool width_given = width == "18";
                const bool height_given = height == "12";
                if (width_given && height_given) {
                    shape.width = "18";
                    shape.height = "12";
                } else if (width_given) {
                    shape.width = "18";
                    shape.height = with_view_box ? "9" : "18";
                } else if (height_given) {
                    shape.width = with_view_box ? "24" : "12";
                    shape.height = "12";
                } else if (with_view_box) {
                    shape.width = "24";
                    shape.height = "12";
                }
                shapes.push_back(std::move(shape));
            }
        }
    }
    return shapes;
}

}  // namespace converter_core::testing
