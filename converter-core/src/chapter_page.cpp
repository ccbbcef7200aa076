#include "engine/chapter_page.hpp"

#include <fmt/format.h>

#include "common/ascii_text.hpp"
#include "engine/utils.hpp"

namespace converter_core {
namespace {

// The body in a block of its own direction, so that the chapter's heading and source line keep
// the book's left-to-right layout above a right-to-left article.
std::string with_direction(std::string_view body, std::string_view dir) {
    const std::string direction = quirevane::common::lower_ascii(dir);
    if (!is_text_direction(direction)) return std::string(body);
    return fmt::format("<div dir=\"{}\">{}</div>", direction, body);
}

std::string page(std::size_t number, std::string_view escaped_title, std::string_view source_url,
                 std::string_view body, const TextLanguage& language = {}) {
    // The address is outside text: escaped like any other, so it cannot end the attribute or
    // open a tag.
    return fmt::format(
        "<!DOCTYPE html>\n"
        "<html lang=\"en\">\n"
        "<head>\n"
        "    <meta charset=\"UTF-8\">\n"
        "    <meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n"
        "    <title>{0}. {1}</title>\n"
        "</head>\n"
        "<body{5}>\n"
        "    <h1>{0}. {1}</h1>\n"
        "    <p><strong>Source:</strong> <a href=\"{2}\">{3}</a></p>\n"
        "    {4}\n"
        "</body>\n"
        "</html>",
        number, escaped_title, escape_html_attribute(source_url), escape_html_text(source_url),
        with_direction(body, language.dir), language_attributes({language.lang, ""}, false));
}

}  // namespace

std::string chapter_page(std::size_t number, std::string_view title, std::string_view source_url,
                         std::string_view body, const TextLanguage& language) {
    return page(number, escape_html_text(title), source_url, body, language);
}

std::string failed_chapter_page(std::size_t number, std::string_view source_url,
                                std::string_view error_text) {
    return page(number, "Failed to fetch", source_url,
                fmt::format("<p style=\"color: red;\"><em>Error: {}</em></p>", escape_html_text(error_text)));
}

std::string quoted_for_log(std::string_view text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '\\' || c == '"') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

}  // namespace converter_core
