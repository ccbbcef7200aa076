#pragma once

#include <string>

namespace quirevane::e2e_tests {

// The bytes of a small valid PDF of `pages` letter-sized pages, each with one line of text, written
// by hand with a correct cross-reference table.
std::string small_pdf(int pages);

}  // namespace quirevane::e2e_tests
