#pragma once

// The furniture printed books show plainly, printed around a page's body, and each page cleaned
// on its own, which removes its notes and nothing else: what the clean-up must leave of a book.

#include <gtest/gtest.h>

#include <array>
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
