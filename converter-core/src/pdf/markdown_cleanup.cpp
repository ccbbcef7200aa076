/*
 * Turns the HTML in OCR Markdown into plain Markdown and settles which picture links may stay.
 * `clean_ocr_markdown` runs tag replacement, blank-line folding and the hard-break pass in that
 * order, each working on the result of the one before. `rewrite_image_links` first swaps picture
 * ids for saved paths, then logs the targets it does not recognise, and last removes the pictures
 * that match no saved path. That removal compares paths, not ids, so it has to follow the swap.
 */
#include "engine/pdf/markdown_cleanup.hpp"

#include <re2/re2.h>

#include <array>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/engine_log.hpp"
#include "engine/pdf/hard_breaks.hpp"
#include "engine/pdf/text_lines.hpp"
#include "engine/regex_text.hpp"

namespace converter_core::pdf {
namespace {

const std::string log_target = "quirevane::pdf::pdf";

// (pattern, replacement) in the order they apply; "\s" is written as the Unicode class.
std::vector<std::pair<std::string, std::string>> html_cleanup_rules() {
    // After the tag name comes either ">" at once or white space and then anything up to the next
    // ">". So "<p" takes "<p>" and "<p class=x>" but not "<pre>".
    const std::string attributes = "(?:" + unicode_space() + "[^>]*)?>";
    return {
        {"<p" + attributes, "\n\n"},
        {"</p>", "\n\n"},
        {"</?div" + attributes, ""},
        {"</?span" + attributes, ""},
        {"<strong>", "**"},
        {"</strong>", "**"},
        {"<b>", "**"},
        {"</b>", "**"},
        {"<em>", "*"},
        {"</em>", "*"},
        {"<i>", "*"},
        {"</i>", "*"},
        {"</?(?:article|section|header|footer|nav)" + attributes, ""},
    };
}

std::string debug_list(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", \"" : "\"") + items[i] + "\"";
    return out + "]";
}

}  // namespace

std::string replace_html_tags(std::string_view markdown) {
    std::string text(markdown);
    // These six spellings are matched literally. "a<br>b" becomes "a", two spaces, a line feed and
    // "b".
    for (const std::string_view tag : {"<br>", "<br/>", "<br />", "<BR>", "<BR/>", "<BR />"})
        text = replace_every(text, tag, "  \n");
    for (const auto& [pattern, replacement] : html_cleanup_rules()) {
        const RE2 rule(pattern);
        // A pattern that does not compile is left out, and the remaining rules still run.
        if (!rule.ok()) continue;
        text = replace_all(text, rule, [&](const auto&) { return replacement; });
    }
    return text;
}

std::string clean_ocr_markdown(std::string_view markdown) {
    engine_logger(log_target)->info("Cleaning HTML tags from markdown...");
    std::string text = replace_html_tags(markdown);
    static const RE2 blank_lines("\\n{3,}");
    // Paragraph tags leave two line feeds apiece, so "</p>", a line feed and "<p>" make five in a
    // row, folded here to two. Only adjacent line feeds count: a line holding spaces interrupts
    // the run.
    text = replace_all(text, blank_lines, [](const auto&) { return std::string("\n\n"); });
    // Comes last because it looks at the next line to find paragraph ends, and the tag rules above
    // still create and remove blank lines.
    return add_markdown_hard_breaks(text);
}

namespace {

// The alternative text of a raw picture element, its entities left as written.
std::string raw_picture_alt(std::string_view tag) {
    // The white space required before "alt" keeps an attribute such as "data-alt" from matching.
    static const RE2 alt("(?i)\\salt\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)')");
    std::string double_quoted;
    std::string single_quoted;
    if (!RE2::PartialMatch(tag, alt, &double_quoted, &single_quoted)) return {};
    // The quote style that did not match leaves its string empty, so the other one is taken. An
    // empty result, as for a missing "alt", makes the picture vanish from the text.
    return double_quoted.empty() ? single_quoted : double_quoted;
}

// Every picture of the text that is not one of the saved files: a Markdown picture whose target
// is no saved file (an id the reply lacks, a picture that could not be saved, a remote address,
// a path of this machine) and every raw picture element become their alternative text, so the
// book holds no reference it cannot resolve.
std::string drop_unsaved_pictures(std::string_view markdown, const OcrImageMap& images) {
    // The views point into the paths held by `images`, which stays unchanged while the set is in
    // use.
    std::unordered_set<std::string_view> saved;
    for (const auto& [id, path] : images) saved.insert(path);
    static const RE2 any_link("!\\[([^\\]]*)\\]\\(([^)]+)\\)");
    std::string text = replace_all(markdown, any_link, [&](const std::vector<std::string_view>& groups) {
        // Group 0 is the whole link, kept as it stands; group 1 below is the text between the
        // square brackets.
        if (saved.contains(groups[2])) return std::string(groups[0]);
        return std::string(groups[1]);
    });
    static const RE2 raw_picture("(?i)<img\\b[^>]*>");
    return replace_all(text, raw_picture, [](const std::vector<std::string_view>& groups) {
        return raw_picture_alt(groups[0]);
    });
}

}  // namespace

std::string rewrite_image_links(std::string_view markdown, const OcrImageMap& images) {
    const auto log = engine_logger(log_target);
    log->info("Replacing image references ({} mappings)...", images.size());
    std::string text(markdown);
    for (const auto& [id, path] : images) {
        log->info("  Image mapping: id='{}' -> local='{}'", id, path);
        // The id is quoted so that a "." in it matches just a dot, and the bracket right after it
        // keeps "img-1" from matching a link to "img-10".
        const RE2 link("!\\[([^\\]]*)\\]\\(" + RE2::QuoteMeta(id) + "\\)");
        if (!link.ok()) continue;
        std::size_t count = 0;
        std::string replaced = replace_all(text, link, [&](const std::vector<std::string_view>& groups) {
            ++count;
            return "![" + std::string(groups[1]) + "](" + path + ")";
        });
        if (count == 0) {
            log->warn("    No matches found for image id '{}' in markdown", id);
            // Tells an id that is absent from the text apart from one written in another form, for
            // example inside a raw picture element.
            if (text.find(id) != std::string::npos)
                log->warn("    Image id '{}' exists in markdown but not in ![...](...) format", id);
        } else {
            log->info("    Replaced {} occurrences in markdown", count);
            text = std::move(replaced);
        }
    }
    static const RE2 any_link("!\\[([^\\]]*)\\]\\(([^)]+)\\)");
    std::vector<std::string> unreplaced;
    // `input` is a view of `text` that moves past each match, so `text` must not change during the
    // loop.
    re2::StringPiece input(text);
    std::string target;
    while (RE2::FindAndConsume(&input, any_link, nullptr, &target)) {
        // This filter decides only what is logged. A target starting with "http" is not listed,
        // yet the last step still replaces it unless it is a saved path.
        if (!target.starts_with("images/") && !target.starts_with("math_images/") &&
            !target.starts_with("http"))
            unreplaced.push_back(target);
    }
    if (!unreplaced.empty()) log->warn("Unreplaced image references in markdown: {}", debug_list(unreplaced));
    log->info("Markdown processing completed");
    return drop_unsaved_pictures(text, images);
}

}  // namespace converter_core::pdf
