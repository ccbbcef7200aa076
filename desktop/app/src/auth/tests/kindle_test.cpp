/*
 * Checks how a book's file name is taken from its path, and which paths are accepted for reading
 * and with what error text. The name is worked out from the text alone; the reading tests use real
 * files in a temporary home.
 */
#include "auth/kindle.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "temporary_home.hpp"

namespace quirevane::auth {
namespace {

TEST(KindleFileName, LastComponentOfEitherSeparator) {
    // Both separators count on any platform, and trailing ones are skipped. Where no usable name
    // remains, as with a bare drive, ".." or invalid UTF-8, the result is book.epub.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"(C:\Books\My Book.epub)", "My Book.epub"},
        {"/home/me/books/My Book.epub", "My Book.epub"},
        {"books/mixed\\sep.epub", "sep.epub"},
        {"plain.epub", "plain.epub"},
        {"/books/trailing.epub//", "trailing.epub"},
        {"/", "book.epub"},
        {"", "book.epub"},
        {"C:", "book.epub"},
        {R"(C:\)", "book.epub"},
        {"/books/..", "book.epub"},
        {"/books/\xff.epub", "book.epub"},
    };
    for (const auto& [path, name] : cases) EXPECT_EQ(kindle_file_name(path), name) << path;
}

TEST(KindleBookRead, OnlyARegularEpubFileIsRead) {
    test_support::TemporaryHome home;
    const auto book = home.path() / "book.epub";
    // The length is given because the bytes contain a zero, at which a plain literal would end.
    std::ofstream(book, std::ios::binary) << std::string("PK\x03\x04\0z", 6);
    std::ofstream(home.path() / "notes.txt") << "text";
    std::filesystem::create_directories(home.path() / "folder.epub");
    std::filesystem::create_symlink(book, home.path() / "link.epub");

    EXPECT_EQ(read_book_for_kindle(book), std::string("PK\x03\x04\0z", 6));
    // A link is followed to its target.
    EXPECT_EQ(read_book_for_kindle(home.path() / "link.epub"), std::string("PK\x03\x04\0z", 6));
    EXPECT_EQ(read_book_for_kindle(home.path() / "missing.epub"),
              std::unexpected(std::string("No such file or directory")));
    EXPECT_EQ(read_book_for_kindle(home.path() / "folder.epub"),
              std::unexpected(std::string("Is a directory")));
    EXPECT_EQ(read_book_for_kindle(home.path() / "notes.txt"),
              std::unexpected(std::string("not an EPUB file: the name does not end in .epub")));
    // This path lacks .epub too, yet the error is about the kind of file, so that is checked
    // before the name.
    EXPECT_EQ(read_book_for_kindle("/dev/null"), std::unexpected(std::string("not a regular file")));
}

}  // namespace
}  // namespace quirevane::auth
