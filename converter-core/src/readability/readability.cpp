/*
 * Drives the extraction from HTML text or a parsed document to the finished article. The steps
 * share one Extraction and change the same tree in place, so their order matters: images are
 * rescued from <noscript> and metadata is read before scripts go, and the article is searched for
 * only after the clean-up. Failures come back as a ReadabilityError naming the stage. The tree
 * form keeps the nodes; extract_article builds on it and adds the HTML text.
 */
#include "engine/readability/readability.hpp"

#include <fmt/format.h>

#include <limits>

#include "engine/dom/serializer.hpp"
#include "engine/readability/extraction.hpp"
#include "engine/readability/text.hpp"

namespace converter_core::readability {
namespace {

// The root itself is not counted, only elements below it.
std::size_t count_elements(const dom::Node& root) {
    std::size_t count = 0;
    for (const dom::Node* node = root.first_child(); node; node = node->next_in_tree(&root)) {
        if (node->is_element()) ++count;
    }
    return count;
}

}  // namespace

std::expected<ArticleTree, ReadabilityError> extract_article_tree(std::string_view html,
                                                                  std::string_view document_url,
                                                                  const ReadabilityOptions& options) {
    // The HTML parser works on at most 4 GiB of text.
    if (html.size() >= std::numeric_limits<unsigned int>::max()) {
        return std::unexpected(
            ReadabilityError{ReadabilityError::Stage::Setup, "the page is too large to parse"});
    }
    return extract_article_tree(dom::Document::parse(html), document_url, options);
}

std::expected<ArticleTree, ReadabilityError> extract_article_tree(dom::Document document,
                                                                  std::string_view document_url,
                                                                  const ReadabilityOptions& options) {
    if (options.max_elements_to_parse > 0) {
        const std::size_t elements = count_elements(*document.root());
        // A page with exactly the permitted number of elements still passes.
        if (elements > options.max_elements_to_parse) {
            return std::unexpected(
                ReadabilityError{ReadabilityError::Stage::Setup,
                                 fmt::format("Aborting parsing document; {} elements found", elements)});
        }
    }

    Extraction extraction(document, options);
    // Must run before remove_scripts, which deletes the <noscript> elements this step takes images
    // from.
    unwrap_noscript_images(extraction);
    // JSON-LD lives in script elements, so the metadata is read before scripts go.
    Metadata metadata = read_metadata(extraction);
    remove_scripts(extraction);
    prepare_document(extraction);
    extraction.article_title = metadata.title;
    // A byline of nothing but blanks counts as missing, so the one found in the page is used
    // below.
    extraction.metadata_names_author = metadata.byline && !trim(*metadata.byline).empty();

    dom::Node* article = grab_article(extraction);
    if (!article) {
        return std::unexpected(
            ReadabilityError{ReadabilityError::Stage::Extraction, "no readable content found"});
    }
    post_process_article(extraction, article, document_url);

    // Metadata has precedence; otherwise the first paragraph of the finished article serves, and
    // without a <p> the excerpt stays unset.
    if (!metadata.excerpt) {
        if (const dom::Node* paragraph = article->find_first("p")) {
            metadata.excerpt = std::string(trim(paragraph->text_content()));
        }
    }

    ArticleTree tree;
    Article& result = tree.article;
    result.title = std::move(metadata.title);
    result.byline = extraction.metadata_names_author ? metadata.byline : extraction.article_byline;
    result.dir = extraction.article_dir;
    result.lang = extraction.article_lang;
    result.excerpt = std::move(metadata.excerpt);
    result.site_name = std::move(metadata.site_name);
    result.published_time = std::move(metadata.published_time);
    result.text_content = article->text_content();
    result.length = text_length(result.text_content);
    // `content` points to a node of this document, so both travel together and the pointer must
    // not outlive the document. The text was read above, before the move.
    tree.document = std::move(document);
    tree.content = article;
    return tree;
}

std::expected<Article, ReadabilityError> extract_article(std::string_view html, std::string_view document_url,
                                                         const ReadabilityOptions& options) {
    auto tree = extract_article_tree(html, document_url, options);
    if (!tree) return std::unexpected(std::move(tree.error()));
    // The HTML has to be written out here, because the tree is destroyed when this function
    // returns.
    tree->article.content = dom::inner_html(*tree->content);
    return std::move(tree->article);
}

}  // namespace converter_core::readability
