#include "engine/epub/chapter_page.hpp"

#include <fmt/format.h>

#include "common/ascii_text.hpp"
#include "engine/html/address_user_info.hpp"
#include "engine/html/html_escaping.hpp"

namespace converter_core {
namespace {

// The body in a block of its own direction, so that the chapter's heading and source line keep
// the book's left-to-right layout above a right-to-left article.
std::string with_direction(std::string_view body, std::string_view dir) {
    const std::string direction = quirevane::common::lower_ascii(dir);
    if (!is_text_direction(direction)) return std::string(body);
    return fmt::format("<div dir=\"{}\">{}</div>", direction, body);
}

// `shown_url` is the source address without user information.
std::string page(std::size_t number, std::string_view escaped_title, std::string_view shown_url,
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
        number, escaped_title, escape_html_attribute(shown_url), escape_html_text(shown_url),
        with_direction(body, language.dir), language_attributes({language.lang, ""}, false));
}

}  // namespace

std::string chapter_page(std::size_t number, std::string_view title, std::string_view source_url,
                         std::string_view body, const TextLanguage& language) {
    return page(number, escape_html_text(title), address_without_user_info(source_url), body, language);
}

std::string failed_chapter_page(std::size_t number, std::string_view source_url,
                                std::string_view error_text) {
    const std::string shown_url = address_without_user_info(source_url);
    const std::string shown_error = with_address_shown_as(error_text, source_url, shown_url);
    return page(
        number, "Failed to fetch", shown_url,
        fmt::format("<p style=\"color: red;\"><em>Error: {}</em></p>", escape_html_text(shown_error)));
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
