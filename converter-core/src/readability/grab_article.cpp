// Finding the article: scoring paragraphs, choosing the top candidate and its related siblings,
// and retrying with relaxed rules when too little text came out.

#include <algorithm>

#include "engine/readability/extraction.hpp"
#include "engine/readability/node_rules.hpp"
#include "engine/readability/patterns.hpp"
#include "engine/readability/text.hpp"

namespace converter_core::readability {
namespace {

// Compared with the whole attribute value, case included, so a role written as "Dialog" or as two
// tokens does not match.
constexpr std::string_view kUnlikelyRoles[] = {"menu",  "menubar",     "complementary", "navigation",
                                               "alert", "alertdialog", "dialog"};
constexpr std::size_t kMinimumTopCandidates = 3;

// The text is measured after trimming; a length of 99 passes, while 100 or a blank text fails.
bool is_valid_byline(std::string_view text) {
    std::string_view trimmed = trim(text);
    return !trimmed.empty() && text_length(trimmed) < 100;
}

// A test with a side effect: on success the trimmed text becomes the article's byline, and the
// caller then drops the element. Once a byline is recorded, or when the metadata names the author,
// later matches return false and stay in the text. The recorded value carries over to the next
// attempt.
bool is_byline(Extraction& extraction, const Node& node, const std::string& match) {
    if (extraction.metadata_names_author || extraction.article_byline) return false;
    std::string_view rel = node.attribute_or_empty("rel");
    std::string_view itemprop = node.attribute_or_empty("itemprop");
    if (!(rel == "author" || itemprop.find("author") != std::string_view::npos ||
          RE2::PartialMatch(match, patterns().byline))) {
        return false;
    }
    const std::string text = node.text_content();
    // A matching element with too much text is probably a container, so it is left for the later
    // checks of the walk rather than dropped.
    if (!is_valid_byline(text)) return false;
    extraction.article_byline = std::string(trim(text));
    return true;
}

// A title shown again as a heading would repeat in the article. Similarity must exceed 0.75, so a
// heading that adds or drops a few words can still count as the title.
bool heading_duplicates_title(const Extraction& extraction, const Node& node) {
    if (!node.is_element("h1") && !node.is_element("h2")) return false;
    return text_similarity(extraction.article_title, inner_text(node, false)) > 0.75;
}

// A match with the second pattern overrides a match with the first. Descendants of a table or code
// element are spared whatever they are called, and so are links and the body itself, whose removal
// would take the whole page.
bool is_unlikely_candidate(const Node& node, const std::string& match) {
    if (!RE2::PartialMatch(match, patterns().unlikely_candidates) ||
        RE2::PartialMatch(match, patterns().maybe_candidate)) {
        return false;
    }
    return !has_ancestor_tag(node, "table") && !has_ancestor_tag(node, "code") && !node.is_element("body") &&
           !node.is_element("a");
}

bool has_unlikely_role(const Node& node) {
    const std::string* role = node.attribute("role");
    return role &&
           std::find(std::begin(kUnlikelyRoles), std::end(kUnlikelyRoles), *role) != std::end(kUnlikelyRoles);
}

// Wraps each run of phrasing content directly inside a <div> into a <p>.
void wrap_phrasing_runs(dom::Document& document, Node* div) {
    // The paragraph of the run being gathered, or null between runs. For the children text, <b>,
    // <ul>, text the result is a <p> holding the first two, the <ul>, then a second <p>.
    Node* paragraph = nullptr;
    for (Node* child = div->first_child(); child;) {
        // Read before the child moves, because inside the paragraph its next sibling is no longer
        // the one in the <div>.
        Node* next = child->next_sibling();
        if (is_phrasing_content(*child)) {
            // An open run takes blank nodes too, which keeps the spacing between words; a blank
            // alone does not open a run.
            if (paragraph) {
                paragraph->append_child(child);
            } else if (!is_whitespace_node(*child)) {
                paragraph = document.create_element("p");
                // The empty paragraph takes the child's place first, and the child then goes
                // inside it, so the run keeps its position in the <div>.
                child->replace_with(paragraph);
                paragraph->append_child(child);
            }
        } else if (paragraph) {
            // Blanks just before a block element are trimmed off the paragraph. A run that reaches
            // the end of the <div> keeps its trailing blanks.
            while (paragraph->last_child() && is_whitespace_node(*paragraph->last_child()))
                paragraph->last_child()->remove();
            paragraph = nullptr;
        }
        child = next;
    }
}

// One pass over the page: drops what is hidden or unlikely, turns text-only <div>s into <p>s
// and returns the elements whose text is scored.
std::vector<Node*> collect_elements_to_score(Extraction& extraction) {
    std::vector<Node*> to_score;
    const bool strip_unlikely = extraction.flag(StripUnlikelyCandidates);
    // Cleared at the first heading that repeats the title, so one such heading is removed per pass
    // and a later similar one stays.
    bool may_remove_title_heading = true;
    Node* node = extraction.document.document_element();
    while (node) {
        if (node->is_element("html")) {
            if (const std::string* lang = node->attribute("lang")) extraction.article_lang = *lang;
        }
        const std::string match = match_string(*node);
        // The order of these checks matters: an element that is not visible goes before the byline
        // check, so hidden text is not recorded as the author. Each removal continues from the
        // returned node, since the removed one can no longer lead to the rest of the page.
        if (!is_probably_visible(*node)) {
            node = remove_and_get_next(node);
            continue;
        }
        if (node->attribute_or_empty("aria-modal") == "true" &&
            node->attribute_or_empty("role") == "dialog") {
            node = remove_and_get_next(node);
            continue;
        }
        if (is_byline(extraction, *node, match)) {
            node = remove_and_get_next(node);
            continue;
        }
        if (may_remove_title_heading && heading_duplicates_title(extraction, *node)) {
            may_remove_title_heading = false;
            node = remove_and_get_next(node);
            continue;
        }
        // The role test depends on the same flag as the name test, so both are relaxed together on
        // a retry.
        if (strip_unlikely && (is_unlikely_candidate(*node, match) || has_unlikely_role(*node))) {
            node = remove_and_get_next(node);
            continue;
        }
        if (tag_is_one_of(*node, {"div", "section", "header", "h1", "h2", "h3", "h4", "h5", "h6"}) &&
            is_element_without_content(*node)) {
            node = remove_and_get_next(node);
            continue;
        }
        // A <div> is not listed here; it is scored only if the block below turns it into a
        // paragraph. Otherwise it can still gain score as an ancestor of scored elements.
        if (tag_is_one_of(*node, {"section", "h2", "h3", "h4", "h5", "h6", "p", "td", "pre"}))
            to_score.push_back(node);

        if (node->is_element("div")) {
            // Wrapping comes first, so that the tests below see loose text as paragraphs and the
            // walk reaches those paragraphs afterwards.
            wrap_phrasing_runs(extraction.document, node);
            // A <div> around a lone paragraph with few links adds nothing, so the paragraph
            // replaces it. The walk then goes on from the paragraph, which is why it is added
            // here: the check for "p" above will not see it again.
            if (has_single_tag_inside(*node, "p") && link_density(*node) < 0.25) {
                Node* paragraph = node->first_element_child();
                node->replace_with(paragraph);
                node = paragraph;
                to_score.push_back(node);
            } else if (!has_child_block_element(*node)) {
                // Renamed in place: the node keeps its children and its identity, so it can be
                // added to the list and the walk can go on from it.
                node->set_tag("p");
                to_score.push_back(node);
            }
        }
        node = next_element(node);
    }
    return to_score;
}

// Requiring an element as parent leaves out the document element, whose parent is the document
// itself.
bool is_scorable_ancestor(const Node* node) {
    return node->is_element() && node->parent() && node->parent()->is_element();
}

// Scores each paragraph and passes the score up to its ancestors; returns the candidates.
std::vector<Node*> score_paragraphs(Extraction& extraction, const std::vector<Node*>& elements) {
    std::vector<Node*> candidates;
    for (Node* element : elements) {
        // An element whose parent is not an element has no container to receive its score.
        if (!element->parent() || !element->parent()->is_element()) continue;
        const std::size_t length = inner_text_length(*element);
        // Very short texts, such as labels and captions, say little about where the article is.
        if (length < 25) continue;
        std::vector<Node*> lineage = ancestors(element, 5);
        if (lineage.empty()) continue;
        double score = 1.0;
        std::string text;
        element->append_text_content(text);
        // For 250 characters with 3 commas the score is 1 + 4 + 2 = 7. The length adds one point
        // per full hundred and stops at 3, so one huge paragraph cannot outweigh several normal
        // ones.
        score += static_cast<double>(comma_count(text) + 1);
        score += static_cast<double>(std::min<std::size_t>(length / 100, 3));
        for (std::size_t level = 0; level < lineage.size(); ++level) {
            Node* ancestor = lineage[level];
            if (!is_scorable_ancestor(ancestor)) continue;
            // The first contribution sets the starting score and lists the ancestor. Later ones
            // only add to the score, so a candidate is listed once.
            if (!extraction.has_score(ancestor)) {
                extraction.initialise_score(ancestor);
                candidates.push_back(ancestor);
            }
            // The divisors are 1, 2, 6, 9 and 12 from the parent upwards: a score of 7 gives the
            // parent 7, the grandparent 3.5 and the next ancestor about 1.17. Close containers
            // thus win over distant ones that gather text from the whole page.
            const double divider = level == 0 ? 1.0 : level == 1 ? 2.0 : static_cast<double>(level) * 3.0;
            extraction.scores[ancestor] += score / divider;
        }
    }
    return candidates;
}

std::vector<Node*> best_candidates(Extraction& extraction, const std::vector<Node*>& candidates) {
    std::vector<Node*> top;
    // A setting of 0 still yields one candidate, because the caller needs a best one whenever the
    // list is not empty.
    const std::size_t wanted = std::max<std::size_t>(extraction.options.top_candidates, 1);
    for (Node* candidate : candidates) {
        double& score = extraction.scores[candidate];
        // The scaled score is written back, so the later stages compare scaled values too: 40 with
        // a link density of 0.25 becomes 30. Each candidate must therefore come in just once.
        score *= 1.0 - link_density(*candidate);
        for (std::size_t slot = 0; slot < wanted; ++slot) {
            // Keeps the list sorted from best to worst. The comparison is strict, so of two equal
            // scores the earlier candidate stays ahead.
            if (slot >= top.size() || score > extraction.score(top[slot])) {
                top.insert(top.begin() + static_cast<std::ptrdiff_t>(slot), candidate);
                if (top.size() > wanted) top.pop_back();
                break;
            }
        }
    }
    return top;
}

// A better top candidate: an ancestor shared by several close runners-up, or a parent scoring
// higher, or the parent of an only child.
Node* refine_top_candidate(Extraction& extraction, Node* top, const std::vector<Node*>& top_candidates) {
    std::vector<std::vector<Node*>> alternative_lineages;
    const double top_score = extraction.score(top);
    for (std::size_t i = 1; i < top_candidates.size(); ++i) {
        // Runners-up with at least three quarters of the best score count as close: 60 against 80
        // does, 59 does not. A best score of zero or less is excluded, since the ratio would then
        // be undefined or misleading.
        if (top_score > 0 && extraction.score(top_candidates[i]) / top_score >= 0.75) {
            alternative_lineages.push_back(ancestors(top_candidates[i]));
        }
    }
    if (alternative_lineages.size() >= kMinimumTopCandidates) {
        // Climbs to the nearest ancestor that lies above at least three of the close runners-up,
        // which suggests that the article is split over several containers. If none is found below
        // the body, the top candidate stays.
        for (Node* parent = top->parent(); parent && !parent->is_element("body"); parent = parent->parent()) {
            std::size_t lists_containing = 0;
            for (std::size_t i = 0;
                 i < alternative_lineages.size() && lists_containing < kMinimumTopCandidates; ++i) {
                const auto& lineage = alternative_lineages[i];
                if (std::find(lineage.begin(), lineage.end(), parent) != lineage.end()) ++lists_containing;
            }
            if (lists_containing >= kMinimumTopCandidates) {
                top = parent;
                break;
            }
        }
    }
    // Scores are passed up five levels at most, so the shared ancestor may have none yet, and the
    // threshold below is derived from it.
    if (!extraction.has_score(top)) extraction.initialise_score(top);

    double last_score = extraction.score(top);
    const double threshold = last_score / 3.0;
    for (Node* parent = top->parent(); parent && !parent->is_element("body"); parent = parent->parent()) {
        if (!extraction.has_score(parent)) continue;
        const double parent_score = extraction.score(parent);
        if (parent_score < threshold) break;
        // Each parent is compared with the scored one below it, not with the starting candidate.
        // From 30 the threshold is 10; a parent of 20 is passed over, and a grandparent of 25 is
        // then chosen because 25 exceeds 20. A parent below 10 ends the climb.
        if (parent_score > last_score) {
            top = parent;
            break;
        }
        last_score = parent_score;
    }

    // Siblings are gathered next to the chosen element, and an only child has none. Moving up lets
    // the parent's siblings be considered instead.
    for (Node* parent = top->parent();
         parent && !parent->is_element("body") && parent->element_children().size() == 1;
         parent = top->parent()) {
        top = parent;
    }
    if (!extraction.has_score(top)) extraction.initialise_score(top);
    return top;
}

// Decides what joins the top candidate in the article: the candidate itself, a sibling scoring
// high enough, or a paragraph that reads like running text.
bool sibling_belongs(Extraction& extraction, Node* sibling, Node* top, double threshold) {
    if (sibling == top) return true;
    double bonus = 0;
    std::string_view top_class = top->attribute_or_empty("class");
    // The whole class attribute must be equal and not empty. With a top score of 80 the threshold
    // is 16 and the bonus is also 16, so a scored sibling of the same class needs just a score of
    // 0.
    if (!top_class.empty() && sibling->attribute_or_empty("class") == top_class)
        bonus += extraction.score(top) * 0.2;
    if (extraction.has_score(sibling) && extraction.score(sibling) + bonus >= threshold) return true;
    // From here on the score no longer matters; a paragraph is judged by its own text, as it may
    // hold no scored descendants.
    if (!sibling->is_element("p")) return false;
    const double density = link_density(*sibling);
    const std::string text = inner_text(*sibling);
    const std::size_t length = text_length(text);
    if (length > 80 && density < 0.25) return true;
    if (length < 80 && length > 0 && density == 0) {
        // Ends a sentence somewhere: a full stop followed by a blank or the end.
        for (std::size_t i = text.find('.'); i != std::string::npos; i = text.find('.', i + 1)) {
            // Requiring a blank or the end after the stop keeps a number such as 3.5 from passing
            // as a sentence.
            if (i + 1 == text.size() || text[i + 1] == ' ') return true;
        }
    }
    return false;
}

// The direction and language an article takes from its own element, else from the nearest
// ancestor (up to the document element) that names one.
struct ArticleLanguage {
    std::optional<std::string> dir;
    std::optional<std::string> lang;
};

ArticleLanguage language_of(Node* top) {
    ArticleLanguage found;
    // Direction and language are searched for separately and may come from different ancestors. An
    // empty attribute is passed over, and the climb stops as soon as both are known.
    for (Node* source = top; source && (!found.dir || !found.lang); source = source->parent()) {
        if (!source->is_element()) continue;
        if (const std::string* dir = source->attribute("dir"); dir && !dir->empty() && !found.dir)
            found.dir = *dir;
        if (const std::string* lang = source->attribute("lang"); lang && !lang->empty() && !found.lang)
            found.lang = *lang;
    }
    return found;
}

// The result of an attempt that fell short. The language is stored with it because the ancestors
// it was read from are gone once the page is restored.
struct Attempt {
    Node* article;
    std::size_t text_length;
    ArticleLanguage language;
};

// The direction is replaced even when none was found, while the language already read from the
// <html> element stays unless a value was found here.
void take_language(Extraction& extraction, const ArticleLanguage& language) {
    extraction.article_dir = language.dir;
    if (language.lang) extraction.article_lang = language.lang;
}

}  // namespace

double Extraction::class_weight(const dom::Node& node) const {
    if (!flag(WeightClasses)) return 0;
    double weight = 0;
    // Class and id count separately, and a value matching both patterns cancels out, so the total
    // lies between -50 and +50.
    for (const char* name : {"class", "id"}) {
        std::string_view value = node.attribute_or_empty(name);
        if (value.empty()) continue;
        if (RE2::PartialMatch(value, patterns().negative)) weight -= 25;
        if (RE2::PartialMatch(value, patterns().positive)) weight += 25;
    }
    return weight;
}

// Assigns rather than adds, so calling it on a node that already has a score discards what its
// paragraphs contributed. A <div> with one positive match starts at 5 + 25 = 30; a tag not listed
// starts at its class weight alone.
void Extraction::initialise_score(const dom::Node* node) {
    double score = 0;
    const std::string& tag = node->tag();
    if (tag == "div") {
        score = 5;
    } else if (tag == "pre" || tag == "td" || tag == "blockquote") {
        score = 3;
    } else if (tag == "address" || tag == "ol" || tag == "ul" || tag == "dl" || tag == "dd" || tag == "dt" ||
               tag == "li" || tag == "form") {
        score = -3;
    } else if (tag == "h1" || tag == "h2" || tag == "h3" || tag == "h4" || tag == "h5" || tag == "h6" ||
               tag == "th") {
        score = -5;
    }
    scores[node] = score + class_weight(*node);
}

dom::Node* grab_article(Extraction& extraction) {
    dom::Document& document = extraction.document;
    Node* page = document.body();
    if (!page) return nullptr;
    // Copied before the first pass, because every attempt removes, renames and moves nodes of the
    // live page.
    Node* pristine_page = document.clone(page);
    std::vector<Attempt> attempts;

    for (;;) {
        // Scores are keyed by node address, and entries from the previous attempt belong to nodes
        // that have since been replaced.
        extraction.scores.clear();
        const std::vector<Node*> to_score = collect_elements_to_score(extraction);
        const std::vector<Node*> candidates = score_paragraphs(extraction, to_score);
        const std::vector<Node*> top_candidates = best_candidates(extraction, candidates);

        Node* top = top_candidates.empty() ? nullptr : top_candidates.front();
        bool created_top = false;
        // With no candidate, or with the whole body as the best one, the entire content is used.
        // It moves into the new <div> before that <div> joins the page; the other way round, the
        // <div> would be among the children to move.
        if (!top || top->is_element("body")) {
            top = document.create_element("div");
            created_top = true;
            page->move_children_to(top);
            page->append_child(top);
            extraction.initialise_score(top);
        } else {
            top = refine_top_candidate(extraction, top, top_candidates);
        }

        // Read before the top candidate moves into the article and leaves its ancestors.
        const ArticleLanguage language = language_of(top);
        Node* article = document.create_element("div");
        // A fifth of the top score, but at least 10: a score of 80 gives 16, and anything up to 50
        // gives 10.
        const double sibling_threshold = std::max(10.0, extraction.score(top) * 0.2);
        // Fetched before the loop, since the top candidate itself moves into the article while the
        // siblings are visited.
        Node* parent_of_top = top->parent();
        for (Node* sibling : parent_of_top->element_children()) {
            if (!sibling_belongs(extraction, sibling, top, sibling_threshold)) continue;
            if (!tag_is_one_of(*sibling, {"div", "article", "section", "p", "ol", "ul"})) {
                // Keep uncommon containers (a form, a cell) from being filtered out later.
                sibling->set_tag("div");
            }
            // Siblings are taken in page order, so those before and after the top candidate keep
            // their places around it.
            article->append_child(sibling);
        }

        prepare_article(extraction, article);

        // A top created above already wraps the whole content and just gets the attributes.
        // Otherwise a new <div> takes over the article's children, so that both cases end with the
        // same page wrapper.
        if (created_top) {
            top->set_attribute("id", "readability-page-1");
            top->set_attribute("class", "page");
        } else {
            Node* page_div = document.create_element("div");
            page_div->set_attribute("id", "readability-page-1");
            page_div->set_attribute("class", "page");
            article->move_children_to(page_div);
            article->append_child(page_div);
        }

        // Measured after the clean-up, so text that was removed there does not help an attempt
        // reach the threshold.
        const std::size_t length = inner_text_length(*article);
        if (length >= extraction.options.char_threshold) {
            take_language(extraction, language);
            return article;
        }

        attempts.push_back({article, length, language});
        page->remove_children();
        // A fresh copy is used each time, which leaves the stored page intact for further
        // attempts. The body element itself stays the same node.
        document.clone(pristine_page)->move_children_to(page);
        // Each failed attempt drops one rule, in this order, which gives at most four attempts
        // when all flags start set. The flags stay cleared in the shared state after the return.
        if (extraction.flag(StripUnlikelyCandidates)) {
            extraction.flags &= ~StripUnlikelyCandidates;
        } else if (extraction.flag(WeightClasses)) {
            extraction.flags &= ~WeightClasses;
        } else if (extraction.flag(CleanConditionally)) {
            extraction.flags &= ~CleanConditionally;
        } else {
            // Nothing more to relax: take the attempt that found the most text.
            std::stable_sort(attempts.begin(), attempts.end(), [](const Attempt& a, const Attempt& b) {
                return a.text_length > b.text_length;
            });
            // The sort is stable, so among equal lengths the earlier attempt, made under stricter
            // rules, comes first. If even the longest is empty, there is no article.
            if (attempts.front().text_length == 0) return nullptr;
            take_language(extraction, attempts.front().language);
            return attempts.front().article;
        }
    }
}

}  // namespace converter_core::readability
