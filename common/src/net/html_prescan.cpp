#include "common/net/html_prescan.hpp"

#include <algorithm>
#include <span>
#include <string>
#include <utility>

#include "common/ascii_text.hpp"
#include "common/net/encoding_labels.hpp"

namespace quirevane::common {
namespace {

// Declarations in this many first bytes count wherever they stand.
constexpr std::size_t kPrescanBytes = 1024;

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool starts_with_ignoring_case(std::string_view text, std::size_t at, std::string_view prefix) {
    return text.size() - std::min(at, text.size()) >= prefix.size() &&
           equal_ignoring_ascii_case(text.substr(at, prefix.size()), prefix);
}

// What a declaration's label stands for when it decides the page's decoding.
std::optional<std::string_view> declared_encoding(std::string_view label) {
    const auto encoding = encoding_for_label(label);
    if (!encoding) return std::nullopt;
    if (*encoding == "UTF-16BE" || *encoding == "UTF-16LE") return "UTF-8";
    if (*encoding == "x-user-defined") return "windows-1252";
    return encoding;
}

struct Attribute {
    std::string name;
    std::string value;
};

// Tags that keep a browser's scan for a declaration in the head: past the first 1024 bytes the
// scan goes on only while no other tag has come (html and head count as start tags only).
constexpr std::string_view kHeadTags[] = {"script", "noscript", "style", "link",
                                          "meta",   "object",   "title", "base"};
// Elements whose text the tokenizer does not read as tags; past <plaintext> nothing is a tag.
constexpr std::string_view kTextElements[] = {"script", "style",  "title",   "textarea",
                                              "xmp",    "iframe", "noembed", "noframes"};

bool is_one_of(std::string_view name, std::span<const std::string_view> names) {
    return std::ranges::find(names, name) != names.end();
}

class Prescan {
public:
    explicit Prescan(std::string_view bytes) : bytes_(bytes) {}

    std::optional<std::string_view> run() {
        for (; at_ < bytes_.size(); ++at_) {
            if (bytes_[at_] != '<') continue;
            if (!in_head_ && at_ >= kPrescanBytes) return std::nullopt;
            if (starts_with_ignoring_case(bytes_, at_, "<!--")) {
                const std::size_t end = bytes_.find("-->", at_ + 2);
                if (end == std::string_view::npos) return std::nullopt;
                at_ = end + 2;
            } else if (starts_with_ignoring_case(bytes_, at_, "<meta") && at_ + 5 < bytes_.size() &&
                       (is_html_space(bytes_[at_ + 5]) || bytes_[at_ + 5] == '/')) {
                at_ += 5;
                if (auto encoding = meta_encoding()) return encoding;
            } else if (at_ + 1 < bytes_.size() && (is_ascii_letter(bytes_[at_ + 1]) ||
                                                   (bytes_[at_ + 1] == '/' && at_ + 2 < bytes_.size() &&
                                                    is_ascii_letter(bytes_[at_ + 2])))) {
                if (!step_over_tag()) return std::nullopt;
            } else if (starts_with_ignoring_case(bytes_, at_, "<!") ||
                       starts_with_ignoring_case(bytes_, at_, "</") ||
                       starts_with_ignoring_case(bytes_, at_, "<?")) {
                const std::size_t end = bytes_.find('>', at_ + 2);
                if (end == std::string_view::npos) return std::nullopt;
                at_ = end;
            }
        }
        return std::nullopt;
    }

private:
    // The "get an attribute" algorithm: the next attribute of the tag, or nothing at its end.
    std::optional<Attribute> next_attribute() {
        while (at_ < bytes_.size() && (is_html_space(bytes_[at_]) || bytes_[at_] == '/')) ++at_;
        if (at_ >= bytes_.size() || bytes_[at_] == '>') return std::nullopt;
        Attribute attribute;
        for (;; ++at_) {
            if (at_ >= bytes_.size()) return attribute;
            const char c = bytes_[at_];
            if (c == '=' && !attribute.name.empty()) {
                ++at_;
                return with_value(std::move(attribute));
            }
            if (is_html_space(c)) break;
            if (c == '/' || c == '>') return attribute;
            attribute.name += lower_ascii(c);
        }
        while (at_ < bytes_.size() && is_html_space(bytes_[at_])) ++at_;
        if (at_ >= bytes_.size() || bytes_[at_] != '=') return attribute;
        ++at_;
        return with_value(std::move(attribute));
    }

    Attribute with_value(Attribute attribute) {
        while (at_ < bytes_.size() && is_html_space(bytes_[at_])) ++at_;
        if (at_ >= bytes_.size()) return attribute;
        const char quote = bytes_[at_];
        if (quote == '"' || quote == '\'') {
            for (++at_; at_ < bytes_.size() && bytes_[at_] != quote; ++at_)
                attribute.value += lower_ascii(bytes_[at_]);
            if (at_ < bytes_.size()) ++at_;
            return attribute;
        }
        if (quote == '>') return attribute;
        for (; at_ < bytes_.size() && !is_html_space(bytes_[at_]) && bytes_[at_] != '>'; ++at_)
            attribute.value += lower_ascii(bytes_[at_]);
        return attribute;
    }

    // The attributes of one <meta>, read as the standard reads them; `at_` is past "<meta".
    std::optional<std::string_view> meta_encoding() {
        // Only the first of a repeated attribute counts; only these three are read.
        bool seen_http_equiv = false;
        bool seen_content = false;
        bool seen_charset = false;
        bool got_pragma = false;
        std::optional<bool> need_pragma;
        bool charset_given = false;
        std::optional<std::string_view> charset;
        while (auto attribute = next_attribute()) {
            if (attribute->name == "http-equiv" && !std::exchange(seen_http_equiv, true)) {
                got_pragma = attribute->value == "content-type";
            } else if (attribute->name == "content" && !std::exchange(seen_content, true) && !charset_given) {
                if (const auto label = charset_in_meta_content(attribute->value)) {
                    if (const auto encoding = encoding_for_label(*label)) {
                        charset = encoding;
                        charset_given = true;
                        need_pragma = true;
                    }
                }
            } else if (attribute->name == "charset" && !std::exchange(seen_charset, true)) {
                charset = encoding_for_label(attribute->value);
                charset_given = true;
                need_pragma = false;
            }
        }
        if (!need_pragma || (*need_pragma && !got_pragma) || !charset) return std::nullopt;
        return declared_encoding(*charset);
    }

    // A start or end tag other than <meta>: its name, then its attributes as attributes, so that
    // a "<meta" or "charset=" in their values counts for nothing; then the text of an element
    // the tokenizer reads as text. False where the rest of the bytes holds no tag.
    bool step_over_tag() {
        const bool end_tag = bytes_[at_ + 1] == '/';
        const std::size_t name_start = at_ + (end_tag ? 2 : 1);
        at_ = name_start;
        while (at_ < bytes_.size() && !is_html_space(bytes_[at_]) && bytes_[at_] != '/' && bytes_[at_] != '>')
            ++at_;
        const std::string name = lower_ascii(bytes_.substr(name_start, at_ - name_start));
        while (next_attribute()) {
        }
        if (at_ >= bytes_.size()) return false;
        const bool keeps_head =
            is_one_of(name, kHeadTags) || (!end_tag && (name == "html" || name == "head"));
        if (!keeps_head) in_head_ = false;
        if (end_tag) return true;
        if (name == "plaintext") return false;
        if (is_one_of(name, kTextElements)) {
            const std::string closing = "</" + name;
            const auto rest = bytes_.substr(at_);
            const auto end =
                std::ranges::search(rest, closing, [](char a, char b) { return lower_ascii(a) == b; });
            if (end.empty()) return false;
            at_ += static_cast<std::size_t>(end.begin() - rest.begin()) - 1;
        }
        return true;
    }

    std::string_view bytes_;
    bool in_head_ = true;
    std::size_t at_ = 0;
};

}  // namespace

std::optional<std::string_view> charset_in_meta_content(std::string_view content) {
    const std::string lowered = lower_ascii(content);
    std::size_t at = 0;
    while ((at = lowered.find("charset", at)) != std::string::npos) {
        at += 7;
        while (at < content.size() && is_html_space(content[at])) ++at;
        if (at >= content.size() || content[at] != '=') continue;
        ++at;
        while (at < content.size() && is_html_space(content[at])) ++at;
        if (at >= content.size()) return std::nullopt;
        const char quote = content[at];
        if (quote == '"' || quote == '\'') {
            const std::size_t end = content.find(quote, at + 1);
            if (end == std::string_view::npos) return std::nullopt;
            return content.substr(at + 1, end - at - 1);
        }
        std::size_t end = at;
        while (end < content.size() && !is_html_space(content[end]) && content[end] != ';') ++end;
        return content.substr(at, end - at);
    }
    return std::nullopt;
}

std::optional<std::string_view> declared_page_encoding(std::string_view bytes) {
    return Prescan(bytes).run();
}

}  // namespace quirevane::common
