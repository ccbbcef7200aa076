// A hostile OCR reply through the PDF text passes: page clean-up, join, Markdown clean-up, chapter
// marks, equation numbers and formula extraction. The input is read as pages split at form feeds,
// with a few bytes standing for the shapes that are rare in random bytes: 0x01 a fence line, 0x02
// a display formula's "$$" line, 0x03 a long line of words, and 0x05 at a page's start a missing
// page before it. The passes must give the same result twice, and every word of their Markdown
// (formulas put back) must be one the reply holds.

#include <spdlog/spdlog.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/pdf/formulas.hpp"
#include "engine/pdf/text_passes.hpp"
#include "oracles.hpp"

namespace {

using converter_core::pdf::OcrPageInput;

constexpr std::size_t page_limit = 128;

std::vector<OcrPageInput> pages_of(std::string_view input) {
    std::vector<OcrPageInput> pages(1);
    std::uint32_t index = 0;
    for (const char c : input) {
        std::string& text = pages.back().markdown;
        if (c == '\f' && pages.size() < page_limit) {
            pages.push_back({++index, {}, {}});
        } else if (c == '\x01') {
            text += "\n```\n";
        } else if (c == '\x02') {
            text += "\n$$\n";
        } else if (c == '\x03') {
            for (int i = 0; i < 600; ++i) text += "glass ";
        } else if (c == '\x05' && text.empty()) {
            pages.back().index = ++index;
        } else {
            text += c;
        }
    }
    return pages;
}

bool is_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The words the passes write themselves: the attribute blocks of chapter marks and of the headings
// left out of the contents, and the tags of a number written as a superscript ("x^2").
bool is_mark_word(std::string_view word) {
    return word == "chapter" || word == "marker" || word == "epub" || word == "type" || word == "unlisted" ||
           word == "sup";
}

void expect_words_of_input(const std::string& output, std::string_view input) {
    for (std::size_t at = 0; at < output.size();) {
        if (!is_letter(output[at])) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < output.size() && is_letter(output[end])) ++end;
        const std::string_view word = std::string_view(output).substr(at, end - at);
        if (!is_mark_word(word) && input.find(word) == std::string_view::npos)
            quirevane::fuzz::fail("a word the reply does not hold: " + std::string(word), output);
        at = end;
    }
}

std::string input_text(const std::vector<OcrPageInput>& pages) {
    std::string text;
    for (const auto& page : pages) text += page.markdown + "\n";
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path work =
        std::filesystem::temp_directory_path() / ("quirevane-fuzz-pdf-text-" + std::to_string(getpid()));
    static const bool quiet = (spdlog::set_level(spdlog::level::off), true);
    (void)quiet;
    using namespace converter_core::pdf;
    const std::vector<OcrPageInput> pages =
        pages_of(std::string_view(reinterpret_cast<const char*>(data), size));
    const auto first = run_pdf_text_passes(pages, work / "first", {});
    const auto second = run_pdf_text_passes(pages, work / "second", {});
    if (!first || !second) quirevane::fuzz::fail("the passes failed without pictures to save", "");
    if (first->markdown != second->markdown || first->formulas != second->formulas)
        quirevane::fuzz::fail("two runs over the same reply differ",
                              first->markdown + "\n~~~\n" + second->markdown);
    const std::string shown = restore_unresolved_formulas(first->markdown, first->formulas).markdown;
    expect_words_of_input(shown, input_text(pages));
    return 0;
}
