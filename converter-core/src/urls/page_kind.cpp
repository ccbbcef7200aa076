/*
 * Tells web pages from other answers by their first bytes and then by their declared type. The
 * byte checks run before the label is read, so a PDF labelled text/html still gives
 * "application/pdf".
 */
#include "engine/urls/page_kind.hpp"

#include <array>
#include <utility>

#include "common/ascii_text.hpp"

namespace converter_core {
namespace {

// An entry must not contain a NUL byte: a string_view made from a literal this way ends at the
// first one.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kSignatures = {{
    {"%PDF-", "application/pdf"},
    {"\x89PNG\r\n\x1A\n", "image/png"},
    {"\xFF\xD8\xFF", "image/jpeg"},
    {"GIF87a", "image/gif"},
    {"GIF89a", "image/gif"},
    {"PK\x03\x04", "application/zip"},
    {"\x1F\x8B", "application/gzip"},
}};

constexpr std::size_t kBinaryCheckBytes = 1024;

// "text/html; charset=utf-8" gives "text/html".
std::string_view media_type_of(std::string_view content_type) {
    content_type = content_type.substr(0, content_type.find(';'));
    while (!content_type.empty() && (content_type.front() == ' ' || content_type.front() == '\t'))
        content_type.remove_prefix(1);
    while (!content_type.empty() && (content_type.back() == ' ' || content_type.back() == '\t'))
        content_type.remove_suffix(1);
    return content_type;
}

}  // namespace

std::optional<std::string> not_a_web_page(std::string_view body,
                                          const std::optional<std::string>& content_type) {
    for (const auto& [signature, type] : kSignatures)
        if (body.starts_with(signature)) return std::string(type);
    // The four bytes between the two marks hold a size that varies, so a plain prefix cannot match
    // this format. The length test keeps substr within the body.
    if (body.size() >= 12 && body.starts_with("RIFF") && body.substr(8, 4) == "WEBP") return "image/webp";
    // Text holds no NUL byte, unless it is UTF-16, which begins with its byte-order mark.
    if (body.substr(0, kBinaryCheckBytes).find('\0') != std::string_view::npos &&
        !body.starts_with("\xFF\xFE") && !body.starts_with("\xFE\xFF"))
        return "application/octet-stream";
    if (!content_type) return std::nullopt;
    const std::string type = quirevane::common::lower_ascii(media_type_of(*content_type));
    // An empty type, as from "; charset=utf-8", is treated like a missing one.
    if (type.empty() || type == "text/html" || type == "application/xhtml+xml") return std::nullopt;
    return type;
}

}  // namespace converter_core
