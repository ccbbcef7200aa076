#pragma once

// A piece of a page made into a book on each web road: as the content of one captured tab, and
// as the article of one page fetched from a loopback server. Around the piece stand plain
// paragraphs enough for the page to read as an article, so the extractor keeps it whole.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conversion_run.hpp"
#include "engine/tabs/tabs.hpp"
#include "engine/urls/url_list_conversion.hpp"
#include "page_server.hpp"

namespace converter_core::testing {

inline std::string in_article_paragraphs(const std::string& piece) {
    std::string words;
    for (int i = 0; i < 3; ++i)
        words +=
            "<p>This paragraph is told in plain words, with enough sentences, commas and detail that a "
            "reader would call it an article rather than a list of links.</p>";
    return words + piece + words;
}

// The book's path, or the empty text after a test failure.
inline std::string book_of_tab(const std::string& piece, const ConversionRun& run) {
    const std::vector<TabInfo> tabs = {
        {"Piece", "https://example.com/piece", in_article_paragraphs(piece), {}}};
    const auto output = convert_tabs(tabs, "Piece", run.config);
    if (output) return output->epub_path;
    ADD_FAILURE() << display_converter_error(output.error());
    return {};
}

inline std::string book_of_page(const std::string& piece, const ConversionRun& run) {
    quirevane::test_support::PageServer server;
    server.page("/piece", "<!DOCTYPE html><html><head><title>Piece</title></head><body><article>" +
                              in_article_paragraphs(piece) + "</article></body></html>");
    const auto output = convert_urls({server.url("/piece")}, "Piece", nullptr, run.config);
    if (!output) {
        ADD_FAILURE() << display_converter_error(output.error());
        return {};
    }
    EXPECT_TRUE(output->url_results.at(0).success);
    return output->epub_path;
}

}  // namespace converter_core::testing
