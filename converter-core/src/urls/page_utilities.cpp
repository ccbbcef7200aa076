/*
 * Offers independent text helpers for labels, titles, file extensions and image sources. None
 * needs another to be called first, and input that cannot be read leads to a fallback or to the
 * unchanged text instead of an error.
 */
#include "engine/urls/page_utilities.hpp"

#include <re2/re2.h>

#include <algorithm>

#include "common/ascii_text.hpp"
#include "common/utf8_text.hpp"
#include "engine/html/html_entities.hpp"
#include "engine/pictures/image_tag_pattern.hpp"
#include "engine/regex_text.hpp"

namespace converter_core {
namespace {

// The search goes on behind the inserted text, so a replacement that contains `from` is not
// replaced again; "a" to "aa" would otherwise never end.
std::string replace_every(std::string text, std::string_view from, std::string_view to) {
    if (from.empty()) return text;
    std::size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
    return text;
}

}  // namespace

std::string url_label(std::string_view url) {
    auto parsed = Url::parse(url);
    if (!parsed || parsed->host().empty()) return std::string(url);
    if (parsed->path() == "/") return parsed->host();
    return parsed->host() + parsed->path();
}

std::optional<std::string> extract_html_title(std::string_view html) {
    // Compiled once, at the first call, and shared by later ones. The i flag lets <TITLE> match.
    static const RE2 title_pattern("(?si)<title[^>]*>([^<]+)</title>");
    std::string captured;
    if (!RE2::PartialMatch(html, title_pattern, &captured)) return std::nullopt;
    std::string_view trimmed = quirevane::common::trim_white_space(captured);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

std::string image_extension_for(std::string_view url, const std::optional<std::string>& content_type) {
    const std::size_t dot = url.rfind('.');
    const std::string tail =
        quirevane::common::lower_ascii(dot == std::string_view::npos ? url : url.substr(dot + 1));
    if (tail == "jpg" || tail == "jpeg") return "jpg";
    if (tail == "png" || tail == "gif" || tail == "webp" || tail == "svg") return tail;
    if (!content_type) return "jpg";
    const bool readable = std::all_of(content_type->begin(), content_type->end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte == '\t' || (byte >= 32 && byte <= 126);
    });
    if (!readable) return "jpg";
    if (*content_type == "image/png") return "png";
    if (*content_type == "image/gif") return "gif";
    if (*content_type == "image/svg+xml") return "svg";
    if (*content_type == "image/webp") return "webp";
    return "jpg";
}

std::string rewrite_image_sources(std::string_view html, const Url& base) {
    return replace_all(html, image_tag_with_source(), [&base](const std::vector<std::string_view>& groups) {
        const std::string tag(groups[0]);
        const std::string raw(groups[2]);
        const std::string decoded = decode_ampersands(raw);
        std::string value;
        if (decoded.starts_with("data:") || decoded.starts_with("http://") ||
            decoded.starts_with("https://")) {
            if (decoded == raw) return tag;
            value = decoded;
        } else {
            auto resolved = base.resolve(decoded);
            if (!resolved) return tag;
            value = resolved->href();
        }
        // The search uses `raw` because the tag still holds the undecoded text. Both quote styles
        // are tried, and one that does not occur changes nothing.
        std::string rewritten = replace_every(tag, "src=\"" + raw + "\"", "src=\"" + value + "\"");
        return replace_every(rewritten, "src='" + raw + "'", "src='" + value + "'");
    });
}

}  // namespace converter_core
