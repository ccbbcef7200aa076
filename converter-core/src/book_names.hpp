#pragma once

// The names books and their parts are written under: a title made a file-name stem, and a
// caller's prefix made safe inside a file name.

#include <string>
#include <string_view>

namespace converter_core {

// The stem of a book's file name: letters, digits, spaces, "-" and "_" stay, every other
// character becomes "_", then white space is trimmed from both ends. May be empty.
std::string safe_name(std::string_view title);

// A caller's prefix made safe inside a file name: the characters file names forbid and control
// characters become "_", then dots are trimmed from both ends. May be empty.
std::string sanitize_file_stem(std::string_view stem);

}  // namespace converter_core
