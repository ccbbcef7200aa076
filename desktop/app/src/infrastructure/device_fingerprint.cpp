/*
 * Provides a stable id for this installation by reading it from a file in the data folder, or by
 * making a random one and saving it there. A stored id that passes validation wins; otherwise an
 * id kept in memory from a failed save is reused, and only then is a new one generated. One mutex
 * covers the whole read, generate and write sequence. A failed save is logged but does not fail
 * the call, and the id is masked wherever it is logged or printed.
 */
#include "infrastructure/device_fingerprint.hpp"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <optional>
#include <system_error>

#include "common/file_io.hpp"
#include "common/utf8_text.hpp"
#include "common/uuid.hpp"
#include "infrastructure/logging.hpp"
#include "infrastructure/platform.hpp"

namespace quirevane::infrastructure {
namespace fs = std::filesystem;
using quirevane::common::read_whole_file;
using quirevane::common::write_file_atomically;

namespace {

constexpr std::string_view log_name = "quirevane::infrastructure::device_fingerprint";

// Serialises the calls so that concurrent first calls agree on one id, and guards the id kept
// after a failed write.
std::mutex device_id_lock;
// Stays set even when a later write succeeds; that does no harm, because the file is consulted
// first.
std::optional<std::string> id_kept_for_this_run;
std::once_flag printed_once;

// Shown once per run, masked like every log record of the id.
void print_device_id_once(std::string_view id) {
    std::call_once(printed_once, [&] {
        const std::string line = "当前设备 ID: " + mask_device_id(id);
        std::fprintf(stdout, "%s\n", line.c_str());
        std::fflush(stdout);
        log_target(log_name)->info("{}", line);
    });
}

// The platform's data folder comes first, and a fixed path below the home folder is the fallback.
// With neither there is no place for the file, and the caller reports an error.
std::optional<fs::path> device_id_folder() {
    if (auto folder = platform::app_data_dir()) return folder;
    if (auto home = platform::home_dir()) return *home / "AppData/Local/Mossfell";
    return std::nullopt;
}

// The id in the file, or none when it is missing, unreadable or invalid.
std::optional<std::string> read_stored_id(const fs::path& file) {
    auto log = log_target(log_name);
    std::error_code error;
    if (!fs::exists(file, error)) return std::nullopt;
    auto content = read_whole_file(file);
    if (!content) {
        log->warn("Failed to read device ID file: {}", content.error().message());
        return std::nullopt;
    }
    // A NUL byte is valid UTF-8; a file holding some fails as an id below.
    if (!quirevane::common::is_valid_utf8(*content)) {
        log->warn("Failed to read device ID file: {}", "stream did not contain valid UTF-8");
        return std::nullopt;
    }
    // Surrounding white space, such as a newline added by an editor, is tolerated and left in the
    // file. The view points into `content`, hence the copy on return.
    const std::string_view id = quirevane::common::trim_white_space(*content);
    if (!is_valid_device_id(id)) {
        log->warn("Invalid device ID found, generating new one");
        return std::nullopt;
    }
    log->info("Loaded existing device ID: {}", mask_device_id(id));
    return std::string(id);
}

}  // namespace

// 32 is the length of a UUID without its dashes: 36 characters less 4. The explicit ranges keep
// the test independent of the locale.
bool is_valid_device_id(std::string_view text) {
    return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

// "0123456789abcdef" becomes "01234567...". An id shorter than 8 characters is shown whole, since
// substr stops at the end.
std::string mask_device_id(std::string_view id) {
    return std::string(id.substr(0, 8)) + "...";
}

std::expected<std::string, AppError> get_or_create_device_id_in(const fs::path& data_dir) {
    std::scoped_lock lock(device_id_lock);
    auto log = log_target(log_name);
    std::error_code error;
    if (!fs::exists(data_dir, error)) {
        fs::create_directories(data_dir, error);
        if (error)
            return std::unexpected(
                AppError{AppErrorKind::Internal, "Failed to create data directory: " + error.message()});
    }

    const fs::path file = data_dir / ".device_id";
    if (auto stored = read_stored_id(file)) {
        print_device_id_once(*stored);
        return *stored;
    }

    std::string id;
    // Reusing the kept id gives later calls in this run the same answer, and each of them tries
    // the write again.
    if (id_kept_for_this_run) {
        id = *id_kept_for_this_run;
    } else {
        id = quirevane::common::random_uuid();
        // Without this the id would have 36 characters, and is_valid_device_id would reject it on
        // the next read.
        std::erase(id, '-');
        log->info("Generated new device ID: {}", mask_device_id(id));
        print_device_id_once(id);
    }

    if (auto written = write_file_atomically(file, id); !written) {
        const AppError failure{AppErrorKind::Internal,
                               "Failed to write device ID: " + written.error().message()};
        log->warn("Failed to save device ID: {}", app_error_message(failure));
        // Remembered so that the next call, which finds no valid file, does not generate a
        // different id.
        id_kept_for_this_run = id;
    } else {
        log->info("Device ID saved to: {}", platform::path_to_utf8(file));
    }
    return id;
}

std::expected<std::string, AppError> get_or_create_device_id() {
    auto folder = device_id_folder();
    if (!folder) {
        return std::unexpected(
            AppError{AppErrorKind::Internal, "Cannot determine application data directory"});
    }
    return get_or_create_device_id_in(*folder);
}

}  // namespace quirevane::infrastructure
