#pragma once

// The label a chapter or section heading opens with ("Chapter 3:", "3.", "III.", "Chapter One",
// "Erstes Kapitel", "第一章"), read in the languages of the program's readers.

#include <string>

namespace converter_core::pdf {

// The heading's title without its label, from the case-folded title; the title itself when it
// opens with no label, and empty when the heading is only its label. The number of a label is a
// whole word: digits, a roman numeral in its standard form, or after a label word a number word
// ("one" … "twenty", "first" …), so that titles such as "civil war" or "vivid" are not read as a
// number and the rest.
std::string without_label(const std::string& title);

}  // namespace converter_core::pdf
