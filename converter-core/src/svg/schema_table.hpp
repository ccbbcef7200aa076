#pragma once

// The SVG schema epubcheck applies, as the text scripts/generate-svg-schema-table writes from it
// (schema_table.cpp): read by svg/schema_attributes.hpp.

#include <span>
#include <string_view>

namespace converter_core {

// One SVG element of the schema: its name, the index of its roles in SchemaText::role_sets (-1:
// none), and its attributes, separated by spaces, each written `[xlink:|xml:]name[!][=N[+]|~kind]`:
// "!" when the element must carry it, "=N" when its value is one of value_sets[N] ("+" for a list of
// them), "~kind" for a value of a kind other than text (id, single_token, tokens, aspect_ratio,
// number, positive_integer, non_negative_integer).
struct SchemaElementText {
    std::string_view name;
    int role_set;
    std::string_view attributes;
};

// Each role set is the roles an element may take, separated by spaces, each `role:aria,...` with
// the ARIA attributes allowed with that role ("!" after one it needs).
struct SchemaText {
    std::span<const SchemaElementText> elements;
    std::span<const std::string_view> value_sets;
    std::span<const std::string_view> role_sets;
};

SchemaText svg_schema_text();

}  // namespace converter_core
