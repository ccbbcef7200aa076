#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quirevane::test_support {

// A picture of a book's content documents: its alt text (references decoded) and its classes.
struct BookPicture {
    std::string alt;
    std::string css_class;
};

// A written book: its members, the text its content documents show (markup removed, references
// decoded), the markup of those documents, the pictures in them and the table of contents.
struct BookText {
    std::map<std::string, std::string> entries;
    std::string shown;
    std::string markup;
    std::vector<BookPicture> pictures;
    std::string contents;  // the navigation document's shown text
};

// Reads the book at `path`; a book that cannot be read is a test failure and gives an empty text.
BookText read_book_text(const std::filesystem::path& path);

// How often `needle` occurs in `text`, overlapping occurrences counted.
std::size_t occurrences(std::string_view text, std::string_view needle);

}  // namespace quirevane::test_support
