/*
 * Escapes text in one pass over its characters, so an "&" it writes is not escaped again, while
 * one already in the text is: "&lt;" becomes "&amp;lt;". Apostrophes stay as they are in both
 * forms, so an escaped attribute value must stand between double quotes.
 */
#include "engine/html/html_escaping.hpp"

namespace converter_core {
namespace {

std::string escape(std::string_view text, bool quotes) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                if (quotes) {
                    out += "&quot;";
                    break;
                }
                [[fallthrough]];
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace

std::string escape_html_text(std::string_view text) {
    return escape(text, false);
}
std::string escape_html_attribute(std::string_view text) {
    return escape(text, true);
}

}  // namespace converter_core
