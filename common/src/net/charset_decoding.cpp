#include "common/net/charset_decoding.hpp"

#include <unicode/ucnv.h>

#include <algorithm>
#include <memory>

#include "common/ascii_text.hpp"

namespace quirevane::common {
namespace {

// The value after "charset=" in `text` (a Content-Type or a meta content), without quotes.
std::optional<std::string> charset_parameter(std::string_view text) {
    const std::string lowered = lower_ascii(text);
    std::size_t at = lowered.find("charset");
    while (at != std::string::npos) {
        std::size_t i = at + 7;
        while (i < text.size() && is_html_space(text[i])) ++i;
        if (i < text.size() && text[i] == '=') {
            ++i;
            while (i < text.size() && is_html_space(text[i])) ++i;
            char quote = (i < text.size() && (text[i] == '"' || text[i] == '\'')) ? text[i] : '\0';
            if (quote) ++i;
            std::size_t end = i;
            while (end < text.size() &&
                   (quote ? text[end] != quote : !(is_html_space(text[end]) || text[end] == ';')))
                ++end;
            std::string_view value = trim_html_space(text.substr(i, end - i));
            if (!value.empty()) return std::string(value);
            return std::nullopt;
        }
        at = lowered.find("charset", at + 7);
    }
    return std::nullopt;
}

// The value of attribute `name` inside one tag's text (after "<meta"), or nothing.
std::optional<std::string> tag_attribute(std::string_view tag, std::string_view name) {
    const std::string lowered = lower_ascii(tag);
    std::size_t at = 0;
    while ((at = lowered.find(name, at)) != std::string::npos) {
        const bool starts_word = at > 0 && (is_html_space(lowered[at - 1]) || lowered[at - 1] == '/' ||
                                            lowered[at - 1] == '"' || lowered[at - 1] == '\'');
        std::size_t i = at + name.size();
        at = i;
        if (!starts_word) continue;
        while (i < tag.size() && is_html_space(tag[i])) ++i;
        if (i >= tag.size() || tag[i] != '=') continue;
        ++i;
        while (i < tag.size() && is_html_space(tag[i])) ++i;
        char quote = (i < tag.size() && (tag[i] == '"' || tag[i] == '\'')) ? tag[i] : '\0';
        if (quote) ++i;
        std::size_t end = i;
        while (end < tag.size() && (quote ? tag[end] != quote : !is_html_space(tag[end]))) ++end;
        return std::string(tag.substr(i, end - i));
    }
    return std::nullopt;
}

// Browsers read these labels as windows-1252, whose upper half differs from Latin-1's controls.
std::string converter_name(std::string label) {
    label = lower_ascii(trim_html_space(label));
    static constexpr std::string_view kWindows1252Labels[] = {
        "iso-8859-1", "iso8859-1", "latin1",     "l1",    "us-ascii",
        "ascii",      "cp1252",    "iso_8859-1", "cp819", "ibm819"};
    if (std::find(std::begin(kWindows1252Labels), std::end(kWindows1252Labels), label) !=
        std::end(kWindows1252Labels)) {
        return "windows-1252";
    }
    return label;
}

bool is_utf8_name(std::string_view name) {
    return name == "utf-8" || name == "utf8" || name == "unicode-1-1-utf-8";
}

bool is_valid_utf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        std::size_t length = c < 0x80           ? 1
                             : (c >> 5) == 0x6  ? 2
                             : (c >> 4) == 0xE  ? 3
                             : (c >> 3) == 0x1E ? 4
                                                : 0;
        if (length == 0 || i + length > bytes.size() || (length == 2 && c < 0xC2)) return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return false;
        }
        if (length == 3) {
            const auto next = static_cast<unsigned char>(bytes[i + 1]);
            if ((c == 0xE0 && next < 0xA0) || (c == 0xED && next >= 0xA0)) return false;
        } else if (length == 4) {
            const auto next = static_cast<unsigned char>(bytes[i + 1]);
            if ((c == 0xF0 && next < 0x90) || (c == 0xF4 && next >= 0x90) || c > 0xF4) return false;
        }
        i += length;
    }
    return true;
}

struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using ConverterOwner = std::unique_ptr<UConverter, ConverterCloser>;

// The label when it names a charset a converter exists for; a label nobody knows counts as no
// declaration, as browsers ignore it.
std::optional<std::string> known_charset(std::optional<std::string> label) {
    if (!label) return std::nullopt;
    const std::string name = converter_name(*label);
    if (name.empty()) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    ConverterOwner converter(ucnv_open(name.c_str(), &status));
    if (U_FAILURE(status) || !converter) return std::nullopt;
    return label;
}

std::optional<std::string> convert(std::string_view bytes, const std::string& name) {
    UErrorCode status = U_ZERO_ERROR;
    ConverterOwner source(ucnv_open(name.c_str(), &status));
    if (U_FAILURE(status) || !source) return std::nullopt;
    ConverterOwner target(ucnv_open("utf-8", &status));
    if (U_FAILURE(status) || !target) return std::nullopt;
    std::string out(bytes.size() * 3 + 16, '\0');
    for (;;) {
        ucnv_resetToUnicode(source.get());
        ucnv_resetFromUnicode(target.get());
        char* out_cursor = out.data();
        const char* in_cursor = bytes.data();
        status = U_ZERO_ERROR;
        ucnv_convertEx(target.get(), source.get(), &out_cursor, out.data() + out.size(), &in_cursor,
                       bytes.data() + bytes.size(), nullptr, nullptr, nullptr, nullptr, true, true, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.resize(out.size() * 2);
            continue;
        }
        if (U_FAILURE(status)) return std::nullopt;
        out.resize(static_cast<std::size_t>(out_cursor - out.data()));
        return out;
    }
}

}  // namespace

std::optional<std::string> content_type_charset(std::string_view content_type) {
    std::size_t semicolon = content_type.find(';');
    if (semicolon == std::string_view::npos) return std::nullopt;
    return charset_parameter(content_type.substr(semicolon + 1));
}

std::optional<std::string> declared_document_charset(std::string_view bytes) {
    std::string_view head = bytes.substr(0, std::min<std::size_t>(bytes.size(), 1024));
    const std::string lowered = lower_ascii(head);
    std::size_t at = 0;
    while ((at = lowered.find("<meta", at)) != std::string::npos) {
        std::size_t end = lowered.find('>', at);
        std::string_view tag =
            head.substr(at + 5, end == std::string::npos ? std::string_view::npos : end - at - 5);
        at += 5;
        if (auto charset = tag_attribute(tag, "charset")) {
            std::string_view value = trim_html_space(*charset);
            if (!value.empty()) return std::string(value);
        }
        auto http_equiv = tag_attribute(tag, "http-equiv");
        if (http_equiv && lower_ascii(trim_html_space(*http_equiv)) == "content-type") {
            if (auto content = tag_attribute(tag, "content")) {
                if (auto charset = charset_parameter(*content)) return charset;
            }
        }
    }
    return std::nullopt;
}

std::string decode_to_utf8(std::string_view bytes, std::string_view charset_label) {
    std::string name = converter_name(std::string(charset_label));
    if (name.empty() || is_utf8_name(name)) {
        if (is_valid_utf8(bytes)) return std::string(bytes);
        name = "utf-8";
    }
    if (auto converted = convert(bytes, name)) return *converted;
    if (auto as_utf8 = convert(bytes, "utf-8")) return *as_utf8;
    return std::string(bytes);
}

std::string decode_page_text(std::string_view bytes, std::optional<std::string_view> content_type) {
    std::string label;
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        bytes.remove_prefix(3);
        label = "utf-8";
    } else if (bytes.starts_with("\xFF\xFE")) {
        bytes.remove_prefix(2);
        label = "utf-16le";
    } else if (bytes.starts_with("\xFE\xFF")) {
        bytes.remove_prefix(2);
        label = "utf-16be";
    } else if (auto declared =
                   content_type ? known_charset(content_type_charset(*content_type)) : std::nullopt) {
        label = *declared;
    } else if (auto in_document = known_charset(declared_document_charset(bytes))) {
        label = *in_document;
        // A page that reached us as bytes cannot really be UTF-16; its declaration is wrong.
        if (converter_name(label).starts_with("utf-16")) label = "utf-8";
    } else if (is_valid_utf8(bytes)) {
        return std::string(bytes);
    } else {
        // Nothing declared and not UTF-8: the legacy charset browsers assume for such pages.
        label = "windows-1252";
    }
    return decode_to_utf8(bytes, label);
}

}  // namespace quirevane::common
