#pragma once

// A picture the program drew into a PNG is shown at the SVG's own size, which the PNG need not
// hold (a drawing fits the drawing bounds, in whole pixels), so its <img> carries its shown size
// from the chapter's HTML through the Markdown into the book.

#include <optional>
#include <string>
#include <string_view>

namespace converter_core {

// Marks the <img> of a drawn picture; its width and height, in whole pixels, are its shown size.
inline constexpr std::string_view drawn_picture_attribute = "data-drawn-picture";

struct ShownPicture {
    std::string address;
    std::string width;
    std::string height;
};

// A length shown in whole pixels, as an <img>'s width or height: from 1 to 999999.
std::string whole_pixels(double length);

// The Markdown destination of a saved picture ("images/…") shown at width × height:
// "images/a.png#shown=90x24". Only the engine's own stages write and read it.
std::string with_shown_size(std::string_view address, std::string_view width, std::string_view height);

// The address and size of such a destination; nothing for any other.
std::optional<ShownPicture> shown_picture(std::string_view destination);

}  // namespace converter_core
