// The article's title, byline and other metadata, from meta tags, JSON-LD and the <title>.

#include <map>
#include <nlohmann/json.hpp>

#include "common/ascii_text.hpp"
#include "engine/html/html_entities.hpp"
#include "engine/readability/extraction.hpp"
#include "engine/readability/node_rules.hpp"
#include "engine/readability/patterns.hpp"
#include "engine/readability/text.hpp"

namespace converter_core::readability {
namespace {

using nlohmann::json;

// A missing key, a value that is not a string and a parent that is not an object all give no
// value. A string that is present but blank gives an empty string instead.
std::optional<std::string> string_member(const json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return std::string(trim(found->get_ref<const std::string&>()));
}

// Checks the kind of value itself, so it can be applied to every entry of an array, including
// plain strings and numbers. A "@type" that is not a string does not count.
bool is_article_type(const json& object) {
    if (!object.is_object()) return false;
    auto type = object.find("@type");
    return type != object.end() && type->is_string() &&
           RE2::PartialMatch(type->get_ref<const std::string&>(), patterns().json_ld_article_type);
}

// The context may be a plain string or an object that names the vocabulary under "@vocab"; any
// other form is refused.
bool has_schema_org_context(const json& object) {
    auto context = object.find("@context");
    if (context == object.end()) return false;
    if (context->is_string())
        return RE2::PartialMatch(context->get_ref<const std::string&>(), patterns().schema_org_context);
    if (context->is_object()) {
        auto vocabulary = context->find("@vocab");
        return vocabulary != context->end() && vocabulary->is_string() &&
               RE2::PartialMatch(vocabulary->get_ref<const std::string&>(), patterns().schema_org_context);
    }
    return false;
}

std::string strip_cdata(std::string_view text) {
    std::string_view trimmed = text;
    while (!trimmed.empty() && space_length_at(trimmed, 0)) trimmed.remove_prefix(1);
    // The leading blanks are skipped just to find the marker. The result then starts after its
    // nine characters; without a marker the text keeps its blanks.
    if (trimmed.starts_with("<![CDATA[")) {
        text = trimmed.substr(9);
    }
    std::string_view tail = trim(text);
    // The trimmed tail is a view into the same text, so the pointer difference is its offset. For
    // "{}]]> " the offset is 0 and the tail has 5 characters, which keeps the first 0 + 5 - 3 = 2.
    // The two markers are removed independently of each other.
    if (tail.ends_with("]]>"))
        text = text.substr(0, static_cast<std::size_t>(tail.data() - text.data()) + tail.size() - 3);
    return std::string(text);
}

// Takes the first script that passes all the checks and ignores the rest; values are not merged
// across scripts. Without such a script the result is empty, and the caller falls back on the meta
// tags.
Metadata json_ld_metadata(const dom::Document& document) {
    for (const Node* script : document.root()->find_all("script")) {
        if (script->attribute_or_empty("type") != "application/ld+json") continue;
        // With exceptions turned off, malformed JSON gives a discarded value, so a broken script
        // is skipped and the next one is tried.
        json parsed = json::parse(strip_cdata(script->text_content()), nullptr, false);
        if (parsed.is_discarded()) continue;
        if (parsed.is_array()) {
            // In a top-level array the first article entry stands for the script, and it must then
            // carry the context itself.
            auto found = std::find_if(parsed.begin(), parsed.end(), is_article_type);
            if (found == parsed.end()) continue;
            parsed = *found;
        }
        if (!parsed.is_object() || !has_schema_org_context(parsed)) continue;
        // In a graph the context sits on the outer object, not on its entries, so it has to be
        // checked before an entry replaces that object.
        if (!parsed.contains("@type") && parsed.contains("@graph") && parsed["@graph"].is_array()) {
            const json& graph = parsed["@graph"];
            auto found = std::find_if(graph.begin(), graph.end(), is_article_type);
            if (found == graph.end()) continue;
            // Copied first, because the entry lives inside the object that the assignment
            // replaces.
            json item = *found;
            parsed = std::move(item);
        }
        if (!is_article_type(parsed)) continue;

        Metadata metadata;
        auto name = string_member(parsed, "name");
        auto headline = string_member(parsed, "headline");
        if (name && headline && *name != *headline) {
            // Some sites put their own name in "name"; take whichever matches the page title.
            const std::string title = article_title_from_document(document);
            const bool name_matches = text_similarity(*name, title) > 0.75;
            const bool headline_matches = text_similarity(*headline, title) > 0.75;
            // The headline is taken only if it resembles the page title and the name does not. If
            // both or neither do, the name wins.
            metadata.title = headline_matches && !name_matches ? *headline : *name;
        } else if (name) {
            metadata.title = *name;
        } else if (headline) {
            metadata.title = *headline;
        }
        if (auto author = parsed.find("author"); author != parsed.end()) {
            if (auto author_name = string_member(*author, "name")) {
                metadata.byline = author_name;
            } else if (author->is_array() && !author->empty() && string_member((*author)[0], "name")) {
                std::string names;
                for (const auto& entry : *author) {
                    if (auto entry_name = string_member(entry, "name"))
                        names += (names.empty() ? "" : ", ") + *entry_name;
                }
                metadata.byline = names;
            }
        }
        metadata.excerpt = string_member(parsed, "description");
        if (auto publisher = parsed.find("publisher"); publisher != parsed.end()) {
            metadata.site_name = string_member(*publisher, "name");
        }
        metadata.published_time = string_member(parsed, "datePublished");
        return metadata;
    }
    return {};
}

// A blank may take several bytes, so the scan advances by its length, while other text is copied
// byte by byte. "og : title" becomes "og:title".
std::string remove_blanks(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        if (std::size_t length = space_length_at(text, i)) {
            i += length;
        } else {
            out += text[i++];
        }
    }
    return out;
}

// Values of the meta tags that describe the article, keyed by lower-cased names ("og:title").
std::map<std::string, std::string> meta_values(const dom::Document& document) {
    std::map<std::string, std::string> values;
    for (const Node* meta : document.root()->find_all("meta")) {
        const std::string* content = meta->attribute("content");
        // An empty tag is skipped here, so it cannot replace the value of an earlier tag with the
        // same key.
        if (!content || content->empty()) continue;
        bool matched = false;
        if (const std::string* property = meta->attribute("property")) {
            re2::StringPiece match;
            // The key is the part of the attribute that matched, not the whole attribute, so other
            // words beside it are ignored. A later tag with the same key replaces the earlier
            // value.
            if (patterns().meta_property.Match(*property, 0, property->size(), RE2::UNANCHORED, &match, 1)) {
                values[remove_blanks(quirevane::common::lower_ascii(
                    std::string_view(match.data(), match.size())))] = std::string(trim(*content));
                matched = true;
            }
        }
        const std::string* name = meta->attribute("name");
        // The name is used only when the property gave no match, so one tag fills a single key.
        // Here the whole name becomes the key.
        if (!matched && name && RE2::PartialMatch(*name, patterns().meta_name)) {
            std::string key = remove_blanks(quirevane::common::lower_ascii(*name));
            // Brings both spellings to one form, so that "DC.title" is stored as "dc:title", the
            // form in which the keys are looked up.
            std::replace(key.begin(), key.end(), '.', ':');
            values[key] = std::string(trim(*content));
        }
    }
    return values;
}

// The order of the keys is the order of preference. A key whose value is empty is passed over in
// favour of the next one.
std::optional<std::string> first_of(const std::map<std::string, std::string>& values,
                                    std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        auto found = values.find(key);
        if (found != values.end() && !found->second.empty()) return found->second;
    }
    return std::nullopt;
}

std::optional<std::string> unescaped(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return unescape_html_entities(*text);
}

bool looks_like_url(std::string_view text) {
    auto colon = text.find("://");
    return colon != std::string_view::npos && colon > 0;
}

std::size_t word_count(std::string_view text) {
    // Pieces between runs of white space, as a split on /\s+/ counts them.
    std::size_t count = 1;
    for (std::size_t i = 0; i < text.size();) {
        if (std::size_t length = space_length_at(text, i)) {
            // A whole run of blanks adds one. Counting starts at 1, so an empty text gives 1, and
            // a leading blank adds an empty piece: " Rome" gives 2. The limits used for titles
            // depend on this.
            ++count;
            i += length;
            while (i < text.size() && (length = space_length_at(text, i))) i += length;
        } else {
            ++i;
        }
    }
    return count;
}

bool is_separator(char c) {
    return c == '|' || c == '-' || c == '\\' || c == '/' || c == '>';
}
// Two bytes long in UTF-8, so it is compared as a substring and cannot be part of the
// single-character test.
constexpr std::string_view kGuillemet = "\xC2\xBB";

// Position of each " x " where x is a title separator, as {start of the blank, length of " x "}.
std::vector<std::pair<std::size_t, std::size_t>> separators(std::string_view title, bool hierarchical_only) {
    std::vector<std::pair<std::size_t, std::size_t>> found;
    // The bound ensures that two more bytes follow, enough for a one-byte separator. The two-byte
    // one needs a third, which is checked separately.
    for (std::size_t i = 0; i + 2 < title.size(); ++i) {
        if (title[i] != ' ') continue;
        const char c = title[i + 1];
        // A bar or hyphen usually sets off a site name, while the other separators suggest a path
        // of sections; the flag leaves the first two out.
        const bool single = is_separator(c) && (!hierarchical_only || (c != '|' && c != '-'));
        if (single && title[i + 2] == ' ') {
            found.emplace_back(i, 3);
        } else if (title.substr(i + 1, 2) == kGuillemet && i + 3 < title.size() && title[i + 3] == ' ') {
            found.emplace_back(i, 4);
        }
    }
    return found;
}

// Separators go wherever they stand, with or without blanks around them: "well-known" becomes
// "wellknown". The blanks stay, and a run of them still counts as one when words are counted.
std::string without_separators(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (is_separator(text[i])) continue;
        if (text.substr(i, 2) == kGuillemet) {
            ++i;
            continue;
        }
        out += text[i];
    }
    return out;
}

// The title after the first separator character (and everything before it) is dropped.
std::string after_first_separator(std::string_view title) {
    // Unlike the search for spaced separators, this one needs no blanks around the character. A
    // title without any separator is returned whole.
    for (std::size_t i = 0; i < title.size(); ++i) {
        if (is_separator(title[i])) return std::string(title.substr(i + 1));
        if (title.substr(i, 2) == kGuillemet) return std::string(title.substr(i + 2));
    }
    return std::string(title);
}

std::string document_title(const dom::Document& document) {
    for (const Node* title : document.root()->find_all("title")) {
        // An inline SVG image can have a <title> of its own, which describes the image and not the
        // page.
        if (title->name_space() != dom::Namespace::Html) continue;
        std::string text = title->text_content();
        // Strip and collapse ASCII white space.
        std::string out;
        bool pending_space = false;
        for (char c : text) {
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
                // The space is written only when another character follows, and only after some
                // text, so runs shrink to one space and none is left at either end.
                pending_space = !out.empty();
            } else {
                if (pending_space) out += ' ';
                pending_space = false;
                out += c;
            }
        }
        return out;
    }
    return {};
}

}  // namespace

// Cuts a site or section name off the page title by one of three rules: spaced separators, a
// colon, or an unusual length. It then returns to the full title if too little is left.
std::string article_title_from_document(const dom::Document& document) {
    const std::string original = document_title(document);
    std::string title = original;
    bool had_hierarchical_separators = false;

    if (auto all = separators(original, false); !all.empty()) {
        had_hierarchical_separators = !separators(original, true).empty();
        // Cuts at the last separator: "How the River Towns Were Built | Site" keeps its first six
        // words. If fewer than three words remain, as in "News | How the Towns Were Built", the
        // name is taken to come first and the part after the first separator is used.
        title = original.substr(0, all.back().first);
        if (word_count(title) < 3) title = after_first_separator(original);
    } else if (title.find(": ") != std::string::npos) {
        bool heading_matches = false;
        for (const Node* heading : document.root()->find_all({"h1", "h2"})) {
            // A heading equal to the whole title shows that the colon belongs to it, so nothing is
            // cut.
            if (trim(heading->text_content()) == trim(title)) {
                heading_matches = true;
                break;
            }
        }
        if (!heading_matches) {
            title = original.substr(original.rfind(':') + 1);
            // The text after the last colon is tried first. For "Guide: Ten Days of Slow Travel:
            // Rome" that is " Rome", which counts as 2, so the text after the first colon is used.
            // If enough follows the last colon but more than five words precede the first, the
            // full title is kept.
            if (word_count(title) < 3) {
                title = original.substr(original.find(':') + 1);
            } else if (word_count(std::string_view(original).substr(0, original.find(':'))) > 5) {
                title = original;
            }
        }
    } else if (text_length(title) > 150 || text_length(title) < 15) {
        // Such a title is likely to be a bare site name or stuffed with extra text. A single <h1>
        // is a good substitute, but with several it is unclear which one names the article.
        std::vector<Node*> headings = document.root()->find_all("h1");
        if (headings.size() == 1) title = inner_text(*headings[0]);
    }

    title = collapse_spaces(trim(title));
    const std::size_t words = word_count(title);
    // Four words or fewer suggest that the cut took too much. The short title stays only if a
    // path-like separator was present and exactly one word was cut: "One Two Three / Site" gives 3
    // against 4 - 1 and stays "One Two Three", while "One Two Three | Site" is returned in full.
    if (words <= 4 &&
        (!had_hierarchical_separators || words != word_count(without_separators(original)) - 1)) {
        title = original;
    }
    return title;
}

// Each value is settled separately: JSON-LD comes first, then the meta tags in order of
// preference. One article can therefore combine values from both sources.
Metadata read_metadata(Extraction& extraction) {
    const dom::Document& document = extraction.document;
    Metadata json_ld = extraction.options.disable_json_ld ? Metadata{} : json_ld_metadata(document);
    const auto values = meta_values(document);

    Metadata metadata;
    auto title = !json_ld.title.empty()
                     ? std::optional<std::string>(json_ld.title)
                     : first_of(values, {"dc:title", "dcterm:title", "og:title", "weibo:article:title",
                                         "weibo:webpage:title", "title", "twitter:title", "parsely-title"});
    // The title is the one value with a further fallback, the page's own <title>; the others stay
    // unset when no source has them.
    metadata.title = title ? *title : article_title_from_document(document);

    std::optional<std::string> article_author;
    // This tag often holds the address of a profile page instead of a name, so addresses are
    // refused, and it is used for the byline only after the other sources.
    if (auto author = first_of(values, {"article:author"}); author && !looks_like_url(*author))
        article_author = author;
    metadata.byline = json_ld.byline;
    if (!metadata.byline)
        metadata.byline = first_of(values, {"dc:creator", "dcterm:creator", "author", "parsely-author"});
    if (!metadata.byline) metadata.byline = article_author;

    metadata.excerpt = json_ld.excerpt;
    if (!metadata.excerpt) {
        metadata.excerpt = first_of(
            values, {"dc:description", "dcterm:description", "og:description", "weibo:article:description",
                     "weibo:webpage:description", "description", "twitter:description"});
    }
    metadata.site_name = json_ld.site_name ? json_ld.site_name : first_of(values, {"og:site_name"});
    metadata.published_time = json_ld.published_time
                                  ? json_ld.published_time
                                  : first_of(values, {"article:published_time", "parsely-pub-date"});

    // Entities are decoded once, after the choice, so the same step covers values from every
    // source. Unset values stay unset.
    metadata.title = unescape_html_entities(metadata.title);
    metadata.byline = unescaped(metadata.byline);
    metadata.excerpt = unescaped(metadata.excerpt);
    metadata.site_name = unescaped(metadata.site_name);
    metadata.published_time = unescaped(metadata.published_time);
    return metadata;
}

}  // namespace converter_core::readability
