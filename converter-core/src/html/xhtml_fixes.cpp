/*
 * Makes chapter HTML fit for XHTML in two independent ways: a filter over the code points of a
 * text, and a trip through a parsed tree that is cleaned in place and written out again. The tree
 * path does not call the character filter, so a caller that needs both calls both.
 */
#include "engine/html/xhtml_fixes.hpp"

#include <algorithm>
#include <vector>

#include "common/utf8_text.hpp"
#include "engine/dom/serializer.hpp"
#include "engine/html/active_content.hpp"

namespace converter_core {

std::string strip_invalid_xml_chars(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    quirevane::common::for_each_code_point(text, [&](UChar32 c, std::string_view bytes) {
        const bool allowed = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
                             (c >= 0xE000 && c <= 0xFFFD) || c >= 0x10000;
        if (allowed) out.append(bytes);
    });
    return out;
}

namespace {

bool is_stripped_attribute(const dom::Attribute& attribute) {
    // An attribute written without a value (crossorigin) stays.
    if (attribute.value.empty()) return false;
    // The bare name "data-" has nothing after the hyphen and is not taken as a data attribute.
    if (attribute.name.starts_with("data-") && attribute.name.size() > 5) return true;
    return std::find(STRIPPED_ATTRIBUTES.begin(), STRIPPED_ATTRIBUTES.end(), attribute.name) !=
           STRIPPED_ATTRIBUTES.end();
}

void strip_loading_attributes(dom::Node& scope) {
    scope.walk([](dom::Node& node) {
        if (!node.is_element()) return dom::WalkAction::Continue;
        // Names are copied first and removed afterwards, because removing an attribute inside the
        // loop would change the list being read.
        std::vector<std::string> stripped;
        for (const auto& attribute : node.attributes()) {
            if (is_stripped_attribute(attribute)) stripped.push_back(attribute.name);
        }
        for (const auto& name : stripped) node.remove_attribute(name);
        return dom::WalkAction::Continue;
    });
}

}  // namespace

std::string fix_xhtml(std::string_view html) {
    dom::Document document = dom::Document::parse_fragment(html);
    remove_active_content(*document.root());
    strip_loading_attributes(*document.root());
    // Writes what is inside the root, so the root element itself does not appear in the result.
    return dom::inner_xhtml(*document.root());
}

}  // namespace converter_core
