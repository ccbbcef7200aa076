#pragma once

// Heading attribute blocks: "{#id .class key=value key="quoted value"}" at the end of a heading.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace converter_core {

struct HeadingAttributes {
    std::string id;
    std::vector<std::string> classes;
    std::vector<std::pair<std::string, std::string>> pairs;  // key, value in written order
};

struct HeadingAttributeBlock {
    std::size_t start;  // offset of "{" in the line
    std::string text;   // the block as written, braces included
    HeadingAttributes attributes;
};

// Finds a block that ends the line (trailing white space aside) and whose "{" is not escaped by
// a backslash; nullopt when the line ends otherwise or the block does not parse.
std::optional<HeadingAttributeBlock> find_heading_attribute_block(std::string_view line);

// The heading start tag's attribute text (" id=\"x\" class=\"a b\" ..."), values escaped. Names
// that XML cannot hold and event handlers are left out; "epub:type" brings its namespace.
std::string heading_attribute_markup(const HeadingAttributes& attributes);

}  // namespace converter_core
