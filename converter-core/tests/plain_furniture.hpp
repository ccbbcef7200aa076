#pragma once

// The furniture printed books show plainly, printed around a page's body, and each page cleaned
// on its own, which removes its notes and nothing else: what the clean-up must leave of a book.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <sstream>
#include <string>
#include <vector>

#include "engine/pdf/preprocessor.hpp"
#include "ocr_test_pages.hpp"

namespace converter_core::pdf {

enum class PlainFurniture { None, BookHead, NumberedHeads, FootWithNumber, NumberAtFoot };

inline const std::array<PlainFurniture, 5>& plain_furnitures() {
    static const std::array<PlainFurniture, 5> all = {
        PlainFurniture::None, PlainFurniture::BookHead, PlainFurniture::NumberedHeads,
        PlainFurniture::FootWithNumber, PlainFurniture::NumberAtFoot};
    return all;
}

inline std::string describe(PlainFurniture furniture) {
    static const std::array<const char*, 5> names = {"no furniture", "a book head and page numbers",
                                                     "heads that carry the number", "a foot with the number",
                                                     "page numbers alone at the foot"};
    return names[static_cast<std::size_t>(furniture)];
}

// The page counted from 0 as printed, numbered from 11: a book head over it and its number in
// dashes below, heads that carry the number and alternate with the parity, a foot that carries
// it, or the number alone at the foot.
inline std::string printed_with(PlainFurniture furniture, const std::string& body, std::size_t page) {
    const std::string n = std::to_string(page + 11);
    std::string head;
    std::string foot;
    switch (furniture) {
        case PlainFurniture::None:
            break;
        case PlainFurniture::BookHead:
            head = "SMITH AND JONES ON GLASS";
            foot = "- " + n + " -";
            break;
        case PlainFurniture::NumberedHeads:
            head = page % 2 == 0 ? n + "    JOURNAL OF GLASS" : "ON GLASS    " + n;
            break;
        case PlainFurniture::FootWithNumber:
            foot = "Journal of Glass 3 (2024), " + n;
            break;
        case PlainFurniture::NumberAtFoot:
            foot = n;
            break;
    }
    return (head.empty() ? "" : head + "\n\n") + body + (foot.empty() ? "" : "\n\n" + foot);
}

inline std::vector<std::string> each_page_alone(const std::vector<std::string>& pages) {
    std::vector<std::string> cleaned;
    for (std::size_t page = 0; page < pages.size(); ++page)
        cleaned.push_back(
            preprocess_ocr_pages({{static_cast<std::uint32_t>(page), pages[page], {}}})[0].markdown);
    return cleaned;
}

// The page without the lines of its own furniture (its head and its foot, "" for none) that stayed
// at its edges: its head above everything else, its foot below.
inline std::string without_furniture_left(const std::string& page,
                                          const std::vector<std::string>& furniture) {
    std::vector<std::string> lines;
    std::istringstream stream(page);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    const auto drop_blank = [&] {
        while (!lines.empty() && lines.front().empty()) lines.erase(lines.begin());
        while (!lines.empty() && lines.back().empty()) lines.pop_back();
    };
    drop_blank();
    if (!furniture[0].empty() && !lines.empty() && lines.front() == furniture[0]) lines.erase(lines.begin());
    if (!furniture[1].empty() && !lines.empty() && lines.back() == furniture[1]) lines.pop_back();
    drop_blank();
    return joined(lines, "\n");
}

// What two lines share that differ only by case or a counting number.
inline std::string repeat_form(const std::string& line) {
    std::string form;
    for (const char c : line) {
        const bool digit = c >= '0' && c <= '9';
        if (!digit) form += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        if (digit && !form.ends_with('#')) form += '#';
    }
    return form;
}

// Whether the line stands inside the bodies of two pages or more, after a body's first line and
// before its last, case and counting numbers aside: such a line is body wherever it stands.
inline bool stands_inside_bodies(const std::vector<std::string>& bodies, const std::string& line) {
    if (line.empty()) return false;
    std::size_t pages = 0;
    for (const auto& body : bodies) {
        std::vector<std::string> lines;
        std::istringstream stream(body);
        for (std::string text; std::getline(stream, text);)
            if (!text.empty()) lines.push_back(repeat_form(text));
        if (lines.size() > 2 &&
            std::find(lines.begin() + 1, lines.end() - 1, repeat_form(line)) != lines.end() - 1)
            ++pages;
    }
    return pages >= 2;
}

// Whether the bodies printed under the furniture clean to the bodies, each cleaned alone.
inline ::testing::AssertionResult cleans_to_bodies(PlainFurniture furniture,
                                                   const std::vector<std::string>& bodies) {
    std::vector<std::string> printed;
    for (std::size_t page = 0; page < bodies.size(); ++page)
        printed.push_back(printed_with(furniture, bodies[page], page));
    const std::vector<std::string> cleaned = texts_of(preprocess_ocr_pages(pages_of(printed)));
    const std::vector<std::string> expected = each_page_alone(bodies);
    for (std::size_t page = 0; page < bodies.size(); ++page)
        if (cleaned[page] != expected[page])
            return ::testing::AssertionFailure() << "page " << page + 1 << " as printed:\n"
                                                 << printed[page] << "\ncleaned:\n"
                                                 << cleaned[page] << "\nexpected:\n"
                                                 << expected[page];
    return ::testing::AssertionSuccess();
}

}  // namespace converter_core::pdf
