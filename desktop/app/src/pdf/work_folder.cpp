/*
 * Creates and deletes the folders that PDF conversions work in, under one root inside a base
 * folder. A new folder's name comes from the title and the current time, and the caller who gets
 * the path must see to its removal, directly or through the guard object. The clean-up walk uses
 * the same root, so it finds what creation left there. Filesystem failures come back as an
 * AppError, a log line or a lower count, not as filesystem exceptions.
 */
#include "pdf/work_folder.hpp"

#include <fmt/format.h>

#include <system_error>

#include "engine/pdf_text.hpp"
#include "infrastructure/logging.hpp"
#include "infrastructure/platform.hpp"

namespace quirevane::pdf {

namespace {

constexpr std::size_t title_characters = 50;

using infrastructure::AppError;
using infrastructure::AppErrorKind;

// Creation and the clean-up walk both take the root from here, so a change moves them together;
// folders under the old path would no longer be found.
std::filesystem::path work_folders_root(const std::filesystem::path& base) {
    return base / "debug" / "pdf_temp";
}

}  // namespace

std::string work_folder_name(std::string_view title, std::time_t when) {
    return converter_core::pdf::sanitize_name_component(title, title_characters) + "_" +
           converter_core::pdf::dump_timestamp(when);
}

std::filesystem::path pdf_debug_base() {
    namespace platform = infrastructure::platform;
    return converter_core::pdf::debug_base_folder(platform::roaming_data_dir(), platform::home_dir());
}

std::expected<std::filesystem::path, AppError> create_pdf_work_folder_in(const std::filesystem::path& base,
                                                                         std::string_view title) {
    const std::filesystem::path temp_root = work_folders_root(base);
    std::error_code error;
    std::filesystem::create_directories(temp_root, error);
    if (error)
        return std::unexpected(AppError{AppErrorKind::FileOperation,
                                        "Failed to create debug temp directory: " + error.message()});

    // Built once before the loop, so retries differ in the suffix alone, even when the clock moves
    // on to the next second.
    const std::string name = work_folder_name(title, std::time(nullptr));
    // The first try uses the bare name, the next ones "name_2", "name_3". The loop has no upper
    // bound and ends by one of the two returns.
    for (unsigned copy = 1;; ++copy) {
        const std::filesystem::path folder =
            temp_root / (copy == 1 ? name : fmt::format("{}_{}", name, copy));
        // create_directory gives false without an error when the folder exists already.
        if (std::filesystem::create_directory(folder, error)) {
            infrastructure::log_target("quirevane::pdf::pdf")
                ->info("Created temp directory: {}", infrastructure::platform::path_to_utf8(folder));
            return folder;
        }
        // Just a real failure, such as missing permission, ends the search here; a taken name
        // falls through to the next number.
        if (error)
            return std::unexpected(
                AppError{AppErrorKind::FileOperation,
                         "Failed to create conversion temp directory: " + error.message()});
    }
}

std::expected<std::filesystem::path, AppError> create_pdf_work_folder(std::string_view title) {
    return create_pdf_work_folder_in(pdf_debug_base(), title);
}

// A folder that is already gone is no error for remove_all, so a second call does no harm and
// still logs a removal.
void remove_work_folder(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    const auto log = infrastructure::log_target("quirevane::pdf::pdf");
    if (error)
        log->warn("Failed to remove temp directory {}: {}", infrastructure::platform::path_to_utf8(folder),
                  error.message());
    else
        log->info("Removed temp directory: {}", infrastructure::platform::path_to_utf8(folder));
}

std::size_t remove_abandoned_pdf_work_folders(const std::filesystem::path& base) {
    std::error_code error;
    std::size_t removed = 0;
    // A missing root sets the error in the constructor, so the body never runs and the result is
    // 0. An error while stepping also ends the walk, and the count so far is returned.
    for (std::filesystem::directory_iterator entry(work_folders_root(base), error), end;
         !error && entry != end; entry.increment(error)) {
        // Kept apart from the walk's own error, so one folder that can't be deleted doesn't stop
        // the others from being tried.
        std::error_code entry_error;
        // The link test comes first because is_directory follows links; links and loose files in
        // the root are left alone.
        if (entry->is_symlink(entry_error) || !entry->is_directory(entry_error)) continue;
        std::filesystem::remove_all(entry->path(), entry_error);
        if (!entry_error) ++removed;
    }
    return removed;
}

// Runs on every way out of the scope, early returns and exceptions included. The flag holds both
// the constructor's choice and a later release.
WorkFolderRemoval::~WorkFolderRemoval() {
    if (!keep_) remove_work_folder(folder_);
}

}  // namespace quirevane::pdf
