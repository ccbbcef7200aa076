/*
 * Measures and reshapes UTF-8 text: trimming, collapsing white space, counting length, commas and
 * words, and comparing two texts. space_length_at carries trim and collapse_spaces, and decode_at
 * turns bytes into code points where characters beyond ASCII matter. The functions that take a
 * node either gather its text and then trim it, or stream its text nodes in tree order through a
 * VisibleTextCounter, which builds no string. No state outlives a call.
 */
#include "engine/readability/text.hpp"

#include <algorithm>
#include <cstdint>

#include "common/ascii_text.hpp"
#include "common/utf8_text.hpp"

namespace converter_core::readability {
namespace {

// Decodes the character at `i`, which must lie inside the text, and sets `length` to the bytes it
// takes. That is at least 1, so a scanning loop moves on whatever it meets. A stray continuation
// byte, or a sequence cut short by the end of the text, gives 0xFFFD with length 1.
std::uint32_t decode_at(std::string_view text, std::size_t i, std::size_t& length) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
        length = 1;
        return c;
    }
    std::size_t n = (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    if (i + n > text.size()) n = 1;
    length = n;
    if (n == 1) return 0xFFFD;
    // The mask leaves the payload bits of the lead byte. For E2 80 89, n is 3 and 0xE2 & 0x0F is
    // 2; six bits from each following byte then make 0x2009, which is_space_code accepts.
    std::uint32_t value = c & (0xFF >> (n + 1));
    for (std::size_t k = 1; k < n; ++k)
        value = (value << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    return value;
}

bool is_space_code(std::uint32_t code) {
    switch (code) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x20:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
        case 0xFEFF:
            return true;
        default:
            return code >= 0x2000 && code <= 0x200A;
    }
}

bool is_word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

// `i` must be below text.size(). ASCII is answered without decoding; a longer white-space
// character returns its whole byte length, such as 2 for U+00A0, so callers can step by the
// result.
std::size_t space_length_at(std::string_view text, std::size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) return (c == ' ' || (c >= 0x09 && c <= 0x0D)) ? 1 : 0;
    std::size_t length = 0;
    return is_space_code(decode_at(text, i, length)) ? length : 0;
}

bool is_blank(std::string_view text) {
    return trim(text).empty();
}

// The result is a view into `text` and lives no longer than the caller's buffer. When all of it is
// white space, `start` reaches the end, the second loop does not run and the view is empty.
std::string_view trim(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t length = space_length_at(text, start);
        if (!length) break;
        start += length;
    }
    std::size_t end = text.size();
    while (end > start) {
        // Step back to the first byte of the last character.
        std::size_t first = end - 1;
        while (first > start && (static_cast<unsigned char>(text[first]) & 0xC0) == 0x80) --first;
        if (!space_length_at(text, first)) break;
        end = first;
    }
    return text.substr(start, end - start);
}

// A lone white-space character is copied as it is, so "a\nb" stays unchanged while "a\n\nb"
// becomes "a b".
std::string collapse_spaces(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t length = space_length_at(text, i);
        if (!length) {
            out += text[i++];
            continue;
        }
        std::size_t run_end = i + length;
        std::size_t count = 1;
        while (run_end < text.size()) {
            std::size_t next = space_length_at(text, run_end);
            if (!next) break;
            run_end += next;
            ++count;
        }
        if (count >= 2) {
            out += ' ';
        } else {
            out.append(text.substr(i, length));
        }
        i = run_end;
    }
    return out;
}

// Each byte that is not a continuation byte adds a unit, and a four-byte lead adds a second. The
// two bytes of "é" count 1, the four bytes F0 9F 98 80 count 2.
std::size_t text_length(std::string_view text) {
    std::size_t units = 0;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80) ++units;
        if (byte >= 0xF0) ++units;  // outside the BMP: a surrogate pair
    }
    return units;
}

std::string inner_text(const dom::Node& node, bool normalise) {
    std::string text;
    node.append_text_content(text);
    std::string_view trimmed = trim(text);
    // `trimmed` points into the local `text`, so both returns must make a string of their own.
    if (normalise) return collapse_spaces(trimmed);
    return std::string(trimmed);
}

namespace {

bool is_ascii_space(unsigned char byte) {
    return byte == ' ' || (byte >= 0x09 && byte <= 0x0D);
}

// Counts the visible text of text nodes handed to it in order: trimmed, with every white-space
// run counted as one blank, what collapsing leaves.
class VisibleTextCounter {
public:
    // The state carries over between calls, so white space ending one text node and starting the
    // next is a single run: "a " followed by " b" counts 3.
    void count(std::string_view text) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
        const std::size_t size = text.size();
        for (std::size_t i = 0; i < size;) {
            const unsigned char byte = bytes[i];
            if (byte < 0x80) {
                if (is_ascii_space(byte)) {
                    pending_space_ = true;
                    ++i;
                    continue;
                }
                // A run of visible ASCII characters counts one unit each.
                std::size_t end = i + 1;
                while (end < size && bytes[end] < 0x80 && !is_ascii_space(bytes[end])) ++end;
                add_content(end - i);
                i = end;
                continue;
            }
            std::size_t length = 0;
            const std::uint32_t code = decode_at(text, i, length);
            if (is_space_code(code)) {
                pending_space_ = true;
            } else {
                add_content(code >= 0x10000 ? 2 : 1);
            }
            i += length;
        }
    }
    std::size_t units() const { return units_; }
    bool seen_content() const { return seen_content_; }

private:
    // A pending blank is added only once content follows it and only if content came before, which
    // leaves leading and trailing white space out of the count.
    void add_content(std::size_t units) {
        if (pending_space_ && seen_content_) ++units_;
        pending_space_ = false;
        seen_content_ = true;
        units_ += units;
    }

    std::size_t units_ = 0;
    bool pending_space_ = false;
    bool seen_content_ = false;
};

}  // namespace

std::size_t inner_text_length(const dom::Node& node) {
    VisibleTextCounter counter;
    if (node.is_text()) {
        counter.count(node.data());
        return counter.units();
    }
    for (const dom::Node* below = node.first_child(); below; below = below->next_in_tree(&node)) {
        if (below->is_text()) counter.count(below->data());
    }
    return counter.units();
}

bool has_visible_text(const dom::Node& node) {
    VisibleTextCounter counter;
    if (node.is_text()) {
        counter.count(node.data());
        return counter.seen_content();
    }
    for (const dom::Node* below = node.first_child(); below; below = below->next_in_tree(&node)) {
        if (!below->is_text()) continue;
        counter.count(below->data());
        if (counter.seen_content()) return true;
    }
    return false;
}

std::size_t comma_count(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = 0;
        const std::uint32_t code = decode_at(text, i, length);
        switch (code) {
            case 0x2C:
            case 0x60C:
            case 0xFE50:
            case 0xFE10:
            case 0xFE11:
            case 0x2E41:
            case 0x2E34:
            case 0x2E32:
            case 0xFF0C:
                ++count;
                break;
            default:
                break;
        }
        i += length;
    }
    return count;
}

// Letters outside ASCII split words too: "café_1" gives "caf" and "_1".
std::vector<std::string> word_tokens(std::string_view text) {
    std::vector<std::string> tokens;
    std::string current;
    for (char c : text) {
        if (is_word_char(c)) {
            current += c;
        } else if (!current.empty()) {
            tokens.push_back(std::move(current));
            // A moved-from string holds an unspecified value, so it is emptied before the next
            // word is gathered.
            current.clear();
        }
    }
    if (!current.empty()) tokens.push_back(std::move(current));
    return tokens;
}

// Not symmetric: it measures the share of `b` that `a` lacks, ignoring ASCII case, and a word
// repeated in `b` weighs each time. For a = "the quick fox" and b = "the slow fox", b is 10
// letters and 2 blanks, "slow" is 4, and the result is 1 - 4/12, about 0.67.
double text_similarity(std::string_view a, std::string_view b) {
    const std::vector<std::string> tokens_a = word_tokens(quirevane::common::lower_ascii(a));
    const std::vector<std::string> tokens_b = word_tokens(quirevane::common::lower_ascii(b));
    // Besides giving 0 for a side without words, this keeps the unsigned sum below from wrapping
    // when tokens_b is empty.
    if (tokens_a.empty() || tokens_b.empty()) return 0;
    std::size_t all_length = 0;
    std::size_t unique_length = 0;
    std::size_t unique_count = 0;
    for (const auto& token : tokens_b) {
        all_length += token.size();
        if (std::find(tokens_a.begin(), tokens_a.end(), token) == tokens_a.end()) {
            unique_length += token.size();
            ++unique_count;
        }
    }
    // Lengths of the words joined by single blanks.
    const double joined_all = static_cast<double>(all_length + tokens_b.size() - 1);
    const double joined_unique = unique_count ? static_cast<double>(unique_length + unique_count - 1) : 0.0;
    return 1.0 - joined_unique / joined_all;
}

}  // namespace converter_core::readability
