/*
 * Takes the formulas out of Markdown, leaving placeholders named by the hash of their LaTeX, and
 * later puts back the LaTeX of those still unresolved. extract_formulas replaces display formulas
 * first and searches the result for inline ones, which works because a placeholder holds no dollar
 * sign. In each pass the formulas come from a pattern, their places from an index of the text, and
 * the replacements are gathered as spans and applied at once. Extraction and restoring share no
 * state but the hash, so both must compute it from the same final LaTeX.
 */
#include "engine/pdf/formulas.hpp"

#include <openssl/evp.h>
#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <unordered_set>

#include "engine/engine_log.hpp"
#include "engine/html/html_entities.hpp"
#include "engine/pdf/literal_dollars.hpp"
#include "engine/pdf/text_lines.hpp"
#include "engine/regex_text.hpp"

namespace converter_core::pdf {
namespace {

const std::string log_target = "quirevane::pdf::pdf";
constexpr std::size_t preview_bytes = 50;

// This spelling is a contract: the pattern in restore_unresolved_formulas and the tags of
// formula_image_tag depend on it.
std::string placeholder(bool block, const std::string& hash) {
    return (block ? "__FORMULA_BLOCK_" : "__FORMULA_INLINE_") + hash + "__";
}

struct Span {
    std::size_t start;
    std::size_t end;
    std::string replacement;
};

// The spans must not overlap. They arrive grouped by formula rather than by place, hence the sort;
// copying then runs once from left to right.
std::string apply_spans(std::string_view text, std::vector<Span> spans) {
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
    std::string out;
    // The longest placeholder has 17 + 64 + 2 = 83 bytes, so this leaves room for each of them
    // without growing the string.
    out.reserve(text.size() + spans.size() * 84);
    std::size_t copied = 0;
    for (const auto& span : spans) {
        out.append(text.substr(copied, span.start - copied));
        out += span.replacement;
        copied = span.end;
    }
    out.append(text.substr(copied));
    return out;
}

// Where each whole formula text occurs in a text. Every occurrence of a "$$…$$" text starts at
// a "$$" and ends at the first "$$" after it; every occurrence of a "$…$" text is a pair of
// consecutive "$" with no line feed between. Indexing these once gives the effect of replacing
// all occurrences of each formula in turn without rescanning the text per formula.
struct OccurrenceIndex {
    struct Occurrence {
        std::size_t start;
        std::size_t end;
    };
    // The keys are views into the indexed text, which must outlive the index. The places of each
    // key are in ascending order.
    std::unordered_map<std::string_view, std::vector<Occurrence>> by_text;
};

OccurrenceIndex index_display_occurrences(std::string_view text) {
    std::vector<std::size_t> starts;
    // Stepping by one also finds overlapping pairs: "$$$" has one at 0 and one at 1.
    for (std::size_t p = text.find("$$"); p != std::string_view::npos; p = text.find("$$", p + 1))
        starts.push_back(p);
    OccurrenceIndex index;
    std::size_t next = 0;
    // `next` only moves forward, as the starts ascend, which keeps the walk linear. "$$a$$b$$" has
    // starts 0, 3 and 6 and gives "$$a$$" at 0-5 and "$$b$$" at 3-8; such overlapping candidates
    // are sorted out when they are replaced.
    for (const std::size_t start : starts) {
        while (next < starts.size() && starts[next] < start + 2) ++next;
        if (next == starts.size()) break;
        const std::size_t end = starts[next] + 2;
        index.by_text[text.substr(start, end - start)].push_back({start, end});
    }
    return index;
}

OccurrenceIndex index_inline_occurrences(std::string_view text) {
    OccurrenceIndex index;
    std::size_t start = text.find('$');
    while (start != std::string_view::npos) {
        const std::size_t close = text.find('$', start + 1);
        if (close == std::string_view::npos) break;
        // The same limits as in the inline pattern: something between the dollars and no line
        // feed.
        if (close > start + 1 && text.substr(start, close - start).find('\n') == std::string_view::npos)
            index.by_text[text.substr(start, close + 1 - start)].push_back({start, close + 1});
        // The closing dollar may also open the next pair, so "$a$b$" yields both "$a$" and "$b$".
        start = close;
    }
    return index;
}

// Replaced spans, disjoint, by start.
class ReplacedSpans {
public:
    // As the spans are disjoint, only the last one that starts before `end` can reach into the
    // range.
    bool overlaps(std::size_t start, std::size_t end) const {
        auto after = spans_.lower_bound(end);
        if (after == spans_.begin()) return false;
        --after;
        return after->second > start;
    }
    // Call only after overlaps() has said no; that test relies on the spans staying disjoint.
    void add(std::size_t start, std::size_t end) { spans_.emplace(start, end); }

private:
    std::map<std::size_t, std::size_t> spans_;
};

// Replaces every still intact occurrence of `whole` (left to right, not overlapping).
void replace_occurrences(std::string_view whole, const std::string& replacement, OccurrenceIndex& index,
                         ReplacedSpans& replaced, std::vector<Span>& spans) {
    const auto found = index.by_text.find(whole);
    if (found == index.by_text.end()) return;
    for (const auto& occurrence : found->second) {
        // Whichever formula is handled first keeps its place; a candidate that shares a dollar
        // with it is dropped.
        if (replaced.overlaps(occurrence.start, occurrence.end)) continue;
        replaced.add(occurrence.start, occurrence.end);
        spans.push_back({occurrence.start, occurrence.end, replacement});
    }
    // All places of this text are settled now, so a repeat of the same formula finds no entry and
    // returns at once.
    index.by_text.erase(found);
}

std::string_view preview(std::string_view latex) {
    return cut_at_character_boundary(latex, preview_bytes);
}

struct Match {
    std::string_view whole;
    std::string_view inner;
};

// The matches are views into the text and must not outlive it.
std::vector<Match> find_all(std::string_view text, const RE2& pattern) {
    std::vector<Match> matches;
    re2::StringPiece input(text.data(), text.size());
    re2::StringPiece groups[2];
    std::size_t position = 0;
    while (position <= text.size() &&
           pattern.Match(input, position, text.size(), RE2::UNANCHORED, groups, 2)) {
        matches.push_back({std::string_view(groups[0].data(), groups[0].size()),
                           std::string_view(groups[1].data(), groups[1].size())});
        position = static_cast<std::size_t>(groups[0].data() - text.data()) + groups[0].size();
        // An empty match would be found again at the same place forever, so the position moves on
        // by one.
        if (groups[0].empty()) ++position;
    }
    return matches;
}

}  // namespace

// SHA-256 gives 32 bytes, each written as two lowercase digits, high half first (0x0A as "0a"):
// the 64 characters that is_formula_hash asks for.
std::string formula_hash(std::string_view latex) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_Digest(latex.data(), latex.size(), digest.data(), &length, EVP_sha256(), nullptr);
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 0x0F];
    }
    return text;
}

bool is_formula_hash(std::string_view text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

FormulaExtraction extract_formulas(std::string_view original) {
    // Escaped dollars, amounts of money and code open no formula: they are hidden from the
    // patterns and come back unchanged.
    const std::string masked = mask_literal_dollars(original);
    const std::string_view markdown = masked;
    const auto log = engine_logger(log_target);
    const RE2 display("(?s)\\$\\$(.*?)\\$\\$");
    const RE2 inline_formula("\\$([^\\$\\n]+?)\\$");
    const std::string space = unicode_space();
    // Accepts one formula alone on its line, with or without a number behind it: "$x$ (2)"
    // matches, "where $x$" does not.
    const RE2 alone_on_line("(?m)^" + space + "*\\$([^\\$\\n]+?)\\$" + space + "*(?:\\(\\p{Nd}+\\))?" +
                            space + "*$");

    FormulaExtraction result;
    std::vector<Span> spans;
    {
        OccurrenceIndex index = index_display_occurrences(markdown);
        ReplacedSpans replaced;
        for (const auto& match : find_all(markdown, display)) {
            const std::string_view body = trim(match.inner);
            if (body.empty()) continue;
            // The hash is taken from the decoded and unmasked LaTeX that the result carries, so
            // restore_unresolved_formulas gets the same hash from it again.
            std::string latex = unmask_literal_dollars(decode_markup_references(body));
            const std::string hash = formula_hash(latex);
            const std::string name = placeholder(true, hash);
            replace_occurrences(match.whole, name, index, replaced, spans);
            log->debug("Extracted block formula (hash: {}): {} -> placeholder {}", hash.substr(0, 8),
                       preview(latex), name);
            // Added once per match, so a repeated formula is listed repeatedly though its
            // occurrences share one placeholder. The move comes last because the log line above
            // still reads the text.
            result.formulas.push_back({std::move(latex), true});
        }
    }
    const std::string working = apply_spans(markdown, std::move(spans));
    // The vector was moved from; clearing it gives it a known state for the inline pass.
    spans.clear();

    // Display formulas shrink to a space here, so their dollars cannot pair with others and they
    // do not keep an inline formula beside them from counting as alone on its line.
    const std::string stripped = replace_all(markdown, display, [](const auto&) { return std::string(" "); });
    std::unordered_set<std::string> alone;
    // The set goes by text, not by place: a formula that stands alone on one line becomes a block
    // wherever else it occurs, even within a sentence.
    for (const auto& match : find_all(stripped, alone_on_line)) alone.emplace(trim(match.inner));
    if (!alone.empty())
        log->info("Heuristic: detected {} inline formulas that are actually block-level", alone.size());

    // Formulas are listed from `stripped` but replaced in `working`. Offsets differ between the
    // two, so the formula's text is what links them.
    OccurrenceIndex index = index_inline_occurrences(working);
    ReplacedSpans replaced;
    for (const auto& match : find_all(stripped, inline_formula)) {
        const std::string_view body = trim(match.inner);
        if (body.empty()) continue;
        const std::string unescaped = decode_markup_references(body);
        // The set holds the raw texts, so a formula with an entity is looked up unescaped.
        const bool block = alone.contains(unescaped);
        // Unmasking has to wait until after the lookup, because the set holds masked text.
        std::string latex = unmask_literal_dollars(unescaped);
        const std::string hash = formula_hash(latex);
        const std::string name = placeholder(block, hash);
        replace_occurrences(match.whole, name, index, replaced, spans);
        log->debug("Extracted {} formula (hash: {}): {} -> placeholder {}",
                   block ? "block(heuristic)" : "inline", hash.substr(0, 8), preview(latex), name);
        result.formulas.push_back({std::move(latex), block});
    }
    // The last step, since dollars brought back any earlier would be open to the patterns again.
    result.markdown = unmask_literal_dollars(apply_spans(working, std::move(spans)));
    const auto blocks = static_cast<std::size_t>(std::count_if(result.formulas.begin(), result.formulas.end(),
                                                               [](const auto& f) { return f.is_block; }));
    log->info("Extracted {} formulas ({} block, {} inline)", result.formulas.size(), blocks,
              result.formulas.size() - blocks);
    return result;
}

// Writes ASCII punctuation and line breaks as numeric references, so that Markdown shows them and
// does not act on them: "$a_1$" becomes "&#36;a&#95;1&#36;". Bytes from 0x80 up pass unchanged,
// which keeps UTF-8 sequences whole.
std::string markdown_literal(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (const char c : text) {
        // A plain char may be negative, which ispunct does not accept.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n' || c == '\r' || (byte < 0x80 && std::ispunct(byte) != 0))
            out += "&#" + std::to_string(byte) + ";";
        else
            out += c;
    }
    return out;
}

// The placeholder goes in either case: an unknown hash leaves a visible message and does not count
// as restored. The dollars follow the kind named in the placeholder, not the stored flag.
std::string restore_formula_placeholder(std::string_view hash, bool block, const FormulaRestoreMap& formulas,
                                        std::size_t& restored) {
    const auto found = formulas.find(std::string(hash));
    if (found == formulas.end()) {
        engine_logger(log_target)
            ->warn("Cannot restore formula with hash {}: original LaTeX not found", hash);
        return markdown_literal("[Formula rendering failed]");
    }
    ++restored;
    const std::string_view dollars = block ? "$$" : "$";
    return markdown_literal(std::string(dollars) + found->second.latex + std::string(dollars));
}

FormulaRestoration restore_unresolved_formulas(std::string_view markdown,
                                               const std::vector<ExtractedFormula>& formulas) {
    const auto log = engine_logger(log_target);
    log->info("Restoring original LaTeX for unresolved formula placeholders...");
    FormulaRestoreMap restore;
    // Records with equal LaTeX share a hash, and the last one wins.
    for (const auto& formula : formulas)
        restore.insert_or_assign(formula_hash(formula.latex), StoredFormula{formula.latex, formula.is_block});
    // Digits of any length are accepted, so a placeholder with a damaged hash is still replaced,
    // by the failure message.
    const RE2 pattern("__FORMULA_(BLOCK|INLINE)_([a-f0-9]+)__");
    FormulaRestoration result;
    result.markdown = replace_all(markdown, pattern, [&](const std::vector<std::string_view>& groups) {
        return restore_formula_placeholder(groups[2], groups[1] == "BLOCK", restore, result.restored);
    });
    if (result.restored > 0) log->warn("Restored {} failed formulas to original LaTeX", result.restored);
    return result;
}

}  // namespace converter_core::pdf
