#pragma once

// The readable-article extractor: finds the main article of a page by the well-known readability
// scoring (paragraph scores passed up to their ancestors, class and id weights, the best
// candidate joined with related siblings, retries with relaxed rules) and returns it cleaned up,
// with its title and byline.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/dom/dom.hpp"

namespace converter_core::readability {

struct ReadabilityOptions {
    // Pages with more elements than this are refused (0: no limit).
    std::size_t max_elements_to_parse = 0;
    // How many top candidates are compared when looking for a shared ancestor.
    std::size_t top_candidates = 5;
    // An article shorter than this (in characters) makes the extractor retry with relaxed rules.
    std::size_t char_threshold = 500;
    // Keep every class attribute; otherwise only the classes below survive.
    bool keep_classes = false;
    std::vector<std::string> classes_to_preserve = {"page"};
    // Added to the link-density limits of the conditional clean-up.
    double link_density_modifier = 0.0;
    // Ignore the page's JSON-LD metadata.
    bool disable_json_ld = false;
};

struct Article {
    std::string title;  // plain text, may be empty
    std::optional<std::string> byline;
    std::optional<std::string> dir;
    std::optional<std::string> lang;
    std::optional<std::string> excerpt;
    std::optional<std::string> site_name;
    std::optional<std::string> published_time;
    // The article as HTML: one <div id="readability-page-1" class="page"> holding the content.
    std::string content;
    std::string text_content;
    std::size_t length = 0;  // characters of text_content
};

struct ReadabilityError {
    enum class Stage : std::uint8_t {
        Setup,       // the document could not be prepared for extraction
        Extraction,  // no readable content was found
    };
    Stage stage;
    std::string message;
};

// The article still as the extractor's tree, for callers that go on working on it instead of
// parsing its text again. `article.content` is left empty: it is inner_html(*content).
struct ArticleTree {
    Article article;
    dom::Document document;
    dom::Node* content = nullptr;  // holds the <div id="readability-page-1" class="page">
};

// `document_url` is the page's address, the base for relative links and images (with the
// page's own <base href>); when it cannot be parsed, relative addresses stay as they are.
std::expected<Article, ReadabilityError> extract_article(std::string_view html, std::string_view document_url,
                                                         const ReadabilityOptions& options = {});
std::expected<ArticleTree, ReadabilityError> extract_article_tree(std::string_view html,
                                                                  std::string_view document_url,
                                                                  const ReadabilityOptions& options = {});
// The same for a page already parsed with dom::Document::parse.
std::expected<ArticleTree, ReadabilityError> extract_article_tree(dom::Document page,
                                                                  std::string_view document_url,
                                                                  const ReadabilityOptions& options = {});

}  // namespace converter_core::readability
