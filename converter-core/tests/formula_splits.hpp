#pragma once

// Formulas broken at a page break in the ways OCR pages bring them, numbered so that every break
// of a book holds its own.

#include <string>
#include <vector>

namespace converter_core::pdf {

// How a formula broken at a page break is written: the end of the page before and the start of
// the page after, for the formula numbered k, and its LaTeX when the text passes take it out.
struct Split {
    std::string name;
    std::string (*before)(const std::string& k);
    std::string (*after)(const std::string& k);
    std::string (*latex)(const std::string& k);  // none for a pair the passes leave as text
    bool block;
};

inline const std::vector<Split>& splits() {
    static const std::vector<Split> all = {
        {"display formula",
         [](const std::string& k) {
             return "For case " + k + " we have\n$$\n\\alpha_{" + k + "} + \\beta =";
         },
         [](const std::string& k) { return "\\gamma_{" + k + "}\n$$\nas case " + k + " shows."; },
         [](const std::string& k) { return "\\alpha_{" + k + "} + \\beta = \\gamma_{" + k + "}"; }, true},
        {"aligned rows going on with a row break",
         [](const std::string& k) {
             return "For case " + k + " we have\n$$\n\\begin{aligned} a_{" + k + "} &= b";
         },
         [](const std::string& k) {
             return "\\\\ &= c_{" + k + "} \\end{aligned}\n$$\nas case " + k + " shows.";
         },
         [](const std::string& k) {
             return "\\begin{aligned} a_{" + k + "} &= b \\\\ &= c_{" + k + "} \\end{aligned}";
         },
         true},
        {"bracketed display",
         [](const std::string& k) { return "For case " + k + " we have\n\\[\n\\alpha_{" + k + "} +"; },
         [](const std::string& k) { return "\\beta_{" + k + "}\n\\]\nas case " + k + " shows."; }, nullptr,
         true},
        {"inline formula", [](const std::string& k) { return "We know $\\alpha_{" + k + "} +"; },
         [](const std::string& k) { return "\\beta_{" + k + "} = c$ closes case " + k + "."; },
         [](const std::string& k) { return "\\alpha_{" + k + "} + \\beta_{" + k + "} = c"; }, false},
    };
    return all;
}

}  // namespace converter_core::pdf
