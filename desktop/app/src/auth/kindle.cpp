/*
 * Passes Kindle settings and books to the online service and turns errors into plain text for the
 * caller. For a delivery the file is checked and read first, then encoded as Base64, and only then
 * is the service client locked, so slow disk work does not hold the lock. The file name sent along
 * is worked out from the path text alone, without looking at the disk.
 */
#include "auth/kindle.hpp"

#include <system_error>

#include "auth/error_display.hpp"
#include "auth/utf8_check.hpp"
#include "common/base64.hpp"
#include "common/file_io.hpp"
#include "services/account_requests.hpp"

namespace quirevane::auth {

namespace fs = std::filesystem;

std::expected<std::optional<std::string>, std::string> get_kindle_settings(const AuthManager& manager) {
    auto settings = with_error_text(manager.with_worker(
        [](const services::WorkerClient& worker) { return services::get_kindle_settings(worker); }));
    if (!settings) return std::unexpected(std::move(settings.error()));
    return std::move(settings->kindle_email);
}

std::expected<void, std::string> set_kindle_email(const AuthManager& manager, std::string_view email) {
    return with_error_text(manager.with_worker(
        [&](const services::WorkerClient& worker) { return services::set_kindle_email(worker, email); }));
}

std::string kindle_file_name(std::string_view epub_path) {
    // For "/books/a.epub/" the last kept character is the "b" at index 12, head becomes
    // "/books/a.epub", the separator is found at 6 and the name is "a.epub".
    const auto end = epub_path.find_last_not_of("/\\");
    if (end == std::string_view::npos) return "book.epub";
    const std::string_view head = epub_path.substr(0, end + 1);
    const auto separator = head.find_last_of("/\\");
    const std::string_view name = separator == std::string_view::npos ? head : head.substr(separator + 1);
    // "C:" and "C:\" both arrive here as "C:"; a two-character name ending in a colon inside a
    // folder is kept.
    const bool is_drive = separator == std::string_view::npos && name.size() == 2 && name[1] == ':';
    if (name == "." || name == ".." || is_drive || describe_invalid_utf8(name)) return "book.epub";
    return std::string(name);
}

std::expected<std::string, std::string> read_book_for_kindle(const fs::path& path) {
    std::error_code error;
    // Follows symbolic links, so a link to a book is judged by its target, while the name test
    // below looks at the link's own name.
    const fs::file_status status = fs::status(path, error);
    if (error) return std::unexpected(error.message());
    if (fs::is_directory(status))
        return std::unexpected(make_error_code(std::errc::is_a_directory).message());
    // Pipes and devices stop here, before a read that could block or never end.
    if (!fs::is_regular_file(status)) return std::unexpected(std::string("not a regular file"));
    // The comparison is case-sensitive: "book.EPUB" is refused.
    if (!path.filename().string().ends_with(".epub"))
        return std::unexpected(std::string("not an EPUB file: the name does not end in .epub"));
    auto bytes = quirevane::common::read_whole_file(path);
    if (!bytes) return std::unexpected(bytes.error().message());
    return std::move(*bytes);
}

std::expected<void, std::string> send_epub_to_kindle(const AuthManager& manager, std::string_view epub_path,
                                                     std::string_view book_title) {
    auto bytes = read_book_for_kindle(fs::path(epub_path));
    if (!bytes) return std::unexpected("Failed to read EPUB file: " + bytes.error());
    services::KindleDelivery delivery{.book_title = std::string(book_title),
                                      .file_name = kindle_file_name(epub_path),
                                      .epub_base64 = quirevane::common::encode_base64(*bytes)};
    // The book's bytes are not needed once encoded; the shared client is taken only now.
    std::string().swap(*bytes);
    return with_error_text(manager.with_worker([&](const services::WorkerClient& worker) {
        return services::send_epub_to_kindle(worker, std::move(delivery));
    }));
}

}  // namespace quirevane::auth
