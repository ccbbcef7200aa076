#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "auth/auth.hpp"

// Kindle settings and delivery through the service. A failure of the request is the bare display
// of the error ("Network Error: {}", "API Error: {}", "Parse Error: {}").
namespace quirevane::auth {

// The Kindle address the service holds for this installation, or nothing.
std::expected<std::optional<std::string>, std::string> get_kindle_settings(const AuthManager& manager);

std::expected<void, std::string> set_kindle_email(const AuthManager& manager, std::string_view email);

// Reads the book whole, encodes it and hands it to the service. Only a regular file whose name
// ends in ".epub" is read; anything else, and a failed read, answers
// "Failed to read EPUB file: {}" without a request.
std::expected<void, std::string> send_epub_to_kindle(const AuthManager& manager, std::string_view epub_path,
                                                     std::string_view book_title);

// The path's last component ("/" and "\" both separate, trailing ones ignored), or "book.epub"
// when there is none (a root, a drive, a parent-folder step) or it is not valid UTF-8.
std::string kindle_file_name(std::string_view epub_path);

// The whole book's bytes, or the reason it is not sent.
std::expected<std::string, std::string> read_book_for_kindle(const std::filesystem::path& path);

}  // namespace quirevane::auth
