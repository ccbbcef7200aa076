/*
 * Splits, trims and joins UTF-8 text by Unicode white space. The splitting, trimming and cutting
 * functions return views into the caller's text, which must outlive them; replace_every and
 * join_lines build new strings. Trimming first strips ASCII white space byte by byte and decodes
 * code points only when a non-ASCII byte is left at that end. trim, is_blank and trim_blank_lines
 * all rest on trim_start and trim_end.
 */
#include "engine/pdf/text_lines.hpp"

#include <unicode/uchar.h>

#include "common/utf8_text.hpp"

namespace converter_core::pdf {

// A line feed ends a line and opens none: "a\n" gives one line, "a\n\nb" gives three and empty
// text gives none.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t feed = text.find('\n', start);
        const std::size_t end = feed == std::string_view::npos ? text.size() : feed;
        std::string_view line = text.substr(start, end - start);
        // A carriage return is dropped only as part of a "\r\n" pair; one at the end of text
        // without a final feed stays.
        if (feed != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (feed == std::string_view::npos) break;
        start = feed + 1;
    }
    return lines;
}

bool is_white_space(char32_t code_point) {
    return u_isUWhiteSpace(static_cast<UChar32>(code_point)) != 0;
}

namespace {

// The ASCII characters of Unicode white space: tab, line feed, vertical tab, form feed, carriage
// return and space. An ASCII byte is a character of its own in UTF-8, so the ends of most lines
// are told by their bytes; a line's end in another script is told by its code points.
bool is_ascii_white_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool is_ascii(char c) {
    return static_cast<unsigned char>(c) < 0x80;
}

std::string_view trim_start_by_code_point(std::string_view text) {
    // Starting from the text's size makes text of white space alone come out empty.
    std::size_t start = text.size();
    std::size_t offset = 0;
    bool found = false;
    quirevane::common::for_each_code_point(text, [&](UChar32 code_point, std::string_view bytes) {
        // The walk goes on after the first written character, so found keeps later ones from
        // moving start. Ill-formed bytes, with a negative code point, count as written.
        if (!found && (code_point < 0 || !u_isUWhiteSpace(code_point))) {
            start = offset;
            found = true;
        }
        offset += bytes.size();
    });
    return text.substr(start);
}

std::string_view trim_end_by_code_point(std::string_view text) {
    std::size_t end = 0;
    std::size_t offset = 0;
    quirevane::common::for_each_code_point(text, [&](UChar32 code_point, std::string_view bytes) {
        offset += bytes.size();
        // Each written character moves end past itself, so the last one decides and white space
        // between words is kept.
        if (code_point < 0 || !u_isUWhiteSpace(code_point)) end = offset;
    });
    return text.substr(0, end);
}

}  // namespace

std::string_view trim_start(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size() && is_ascii_white_space(text[start])) ++start;
    text.remove_prefix(start);
    // An ASCII byte left in front can't be white space any more. Any other byte may begin a wide
    // space such as U+3000, and the slower pass also takes ASCII spaces that follow it.
    return text.empty() || is_ascii(text.front()) ? text : trim_start_by_code_point(text);
}

std::string_view trim_end(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0 && is_ascii_white_space(text[end - 1])) --end;
    text = text.substr(0, end);
    // The last byte of a non-ASCII character doesn't tell which character it is, so the text is
    // decoded from its start.
    return text.empty() || is_ascii(text.back()) ? text : trim_end_by_code_point(text);
}

std::string_view trim(std::string_view text) {
    return trim_start(trim_end(text));
}

std::string_view trim_blank_lines(std::string_view text) {
    const std::string_view written = trim_end(text);
    const std::size_t first = written.size() - trim_start(written).size();
    // Goes back to the last line feed before the first written character, so that line keeps its
    // indentation: in "\n  \n    code" first is 8, the feed is at 3 and the result starts at 4.
    // The test for 0 keeps first - 1 from wrapping around.
    const std::size_t line_start = first == 0 ? 0 : written.rfind('\n', first - 1) + 1;  // npos + 1 is 0
    return written.substr(line_start);
}

bool is_blank(std::string_view text) {
    return trim_end(text).empty();
}

std::string_view cut_at_character_boundary(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text;
    // text[end] is the first byte left out. With "a" and a three-byte character, a limit of 2
    // falls inside the character, so end steps back to 1 and only "a" remains.
    std::size_t end = limit;
    // Step back over continuation bytes (10xxxxxx) to the start of the cut character.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

std::vector<std::string_view> split_at_white_space(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t offset = 0;
    std::size_t piece_start = 0;
    bool in_piece = false;
    quirevane::common::for_each_code_point(text, [&](UChar32 code_point, std::string_view bytes) {
        const bool space = code_point >= 0 && u_isUWhiteSpace(code_point);
        // A piece closes at the first space after it, so runs of white space give no empty pieces;
        // one that reaches the end of the text is added after the walk.
        if (space && in_piece) pieces.push_back(text.substr(piece_start, offset - piece_start));
        if (!space && !in_piece) piece_start = offset;
        in_piece = !space;
        offset += bytes.size();
    });
    if (in_piece) pieces.push_back(text.substr(piece_start));
    return pieces;
}

std::string replace_every(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    // The search resumes behind the match in the source, so replaced text is not searched again:
    // "aa" to "a" turns "aaaa" into "aa". This relies on from not being empty, since its length is
    // what moves the search on.
    for (std::size_t at = text.find(from); at != std::string_view::npos; at = text.find(from, copied)) {
        out.append(text.substr(copied, at - copied));
        out += to;
        copied = at + from.size();
    }
    out.append(text.substr(copied));
    return out;
}

std::string join_lines(const std::vector<std::string_view>& lines, std::string_view separator) {
    std::string out;
    std::size_t size = 0;
    for (const auto& line : lines) size += line.size() + separator.size();
    out.reserve(size);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += separator;
        out += lines[i];
    }
    return out;
}

}  // namespace converter_core::pdf
