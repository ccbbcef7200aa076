/*
 * Reduces a book to what tests compare: shown text, raw markup, pictures and contents. The members
 * come from read_book_entries, and the map hands them over in name order, so the joined texts
 * follow file names rather than the reading order.
 */
#include "book_text.hpp"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include "book_entries.hpp"
#include "engine/html/html_entities.hpp"

namespace quirevane::test_support {

namespace {

// Tags go before references are decoded; the other way round, "&lt;b&gt;" would turn into "<b>"
// and be stripped as a tag.
std::string shown_text(std::string markup) {
    static const RE2 tags("<[^>]*>");
    RE2::GlobalReplace(&markup, tags, "");
    return converter_core::unescape_html_entities(markup);
}

}  // namespace

BookText read_book_text(const std::filesystem::path& path) {
    BookText book;
    auto entries = read_book_entries(path);
    EXPECT_TRUE(entries) << (entries ? "" : entries.error());
    if (!entries) return book;
    book.entries = std::move(*entries);
    static const RE2 picture("(<img\\b[^>]*>)");
    static const RE2 alt("\\salt=\"([^\"]*)\"");
    static const RE2 css_class("\\sclass=\"([^\"]*)\"");
    for (const auto& [name, bytes] : book.entries) {
        if (!name.ends_with(".xhtml")) continue;
        const auto body = bytes.find("<body");
        // Starting at the body keeps the title in the head out of the shown text.
        const std::string shown = shown_text(body == std::string::npos ? bytes : bytes.substr(body));
        if (name.ends_with("nav.xhtml")) {
            book.contents = shown;
            continue;
        }
        book.shown += shown;
        book.markup += bytes;
        // Each match moves this view past the picture it found, which ends the loop.
        re2::StringPiece input(bytes);
        std::string tag;
        while (RE2::FindAndConsume(&input, picture, &tag)) {
            BookPicture found;
            std::string text;
            if (RE2::PartialMatch(tag, alt, &text)) found.alt = converter_core::unescape_html_entities(text);
            RE2::PartialMatch(tag, css_class, &found.css_class);
            book.pictures.push_back(std::move(found));
        }
    }
    return book;
}

std::size_t occurrences(std::string_view text, std::string_view needle) {
    std::size_t count = 0;
    // Stepping by one counts overlaps: "aa" occurs twice in "aaa".
    for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1))
        ++count;
    return count;
}

}  // namespace quirevane::test_support
