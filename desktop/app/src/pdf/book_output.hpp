#pragma once

#include <string>
#include <string_view>

namespace quirevane::pdf {

// The book's file stem: letters and digits of any script, spaces, "-" and "_" stay, every other
// character (an invalid byte too) becomes "_"; spaces at both ends are trimmed. May be empty.
std::string epub_file_stem(std::string_view title);

}  // namespace quirevane::pdf
