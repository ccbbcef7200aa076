#pragma once

// The state of one extraction, shared by its stages.

#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "engine/dom/dom.hpp"
#include "engine/readability/readability.hpp"

namespace converter_core::readability {

enum Flag : unsigned {
    StripUnlikelyCandidates = 1,
    WeightClasses = 2,
    CleanConditionally = 4,
};

struct Extraction {
    Extraction(dom::Document& page, const ReadabilityOptions& settings) : document(page), options(settings) {}

    dom::Document& document;
    const ReadabilityOptions& options;
    unsigned flags = StripUnlikelyCandidates | WeightClasses | CleanConditionally;

    std::string article_title;
    // Whether the page's metadata names the author: then no element of the text is a byline.
    bool metadata_names_author = false;
    std::optional<std::string> article_byline;
    std::optional<std::string> article_dir;
    std::optional<std::string> article_lang;

    // Content scores of the candidates of the current attempt.
    std::unordered_map<const dom::Node*, double> scores;
    // Tables judged to hold data rather than layout.
    std::unordered_set<const dom::Node*> data_tables;

    bool flag(Flag which) const { return (flags & which) != 0; }
    bool has_score(const dom::Node* node) const { return scores.contains(node); }
    double score(const dom::Node* node) const {
        auto found = scores.find(node);
        return found == scores.end() ? 0.0 : found->second;
    }
    // -25 / +25 for a negative / positive class and id, when class weights are on.
    double class_weight(const dom::Node& node) const;
    // Gives a node its starting score from its tag and class weight.
    void initialise_score(const dom::Node* node);
};

// Stages, in the order the extractor runs them.
void unwrap_noscript_images(Extraction& extraction);
void remove_scripts(Extraction& extraction);
void prepare_document(Extraction& extraction);
// Title, byline, excerpt, site name and publishing time from meta tags, JSON-LD and the title.
struct Metadata {
    std::string title;
    std::optional<std::string> byline;
    std::optional<std::string> excerpt;
    std::optional<std::string> site_name;
    std::optional<std::string> published_time;
};
Metadata read_metadata(Extraction& extraction);
std::string article_title_from_document(const dom::Document& document);
// The article container, or nullptr when no attempt found any text.
dom::Node* grab_article(Extraction& extraction);
void prepare_article(Extraction& extraction, dom::Node* article);
void post_process_article(Extraction& extraction, dom::Node* article, std::string_view document_url);

}  // namespace converter_core::readability
