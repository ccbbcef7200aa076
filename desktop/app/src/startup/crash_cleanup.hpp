#pragma once

#include <expected>
#include <filesystem>

#include "startup/instance_lock.hpp"
#include "storage/database.hpp"

namespace quirevane {

// The text a conversion that an earlier run left unfinished is closed with.
inline constexpr char kInterruptedConversionMessage[] =
    "Interrupted: the application ended before this conversion finished";

// The folder in the scratch root where the temporary books being written are recorded.
std::filesystem::path books_in_progress_folder(const std::filesystem::path& scratch_root);

// Clears what a run that ended early (a crash, a kill) left behind, before any conversion starts:
// books written into `output_folder` while the database could not take their rows get them
// (DatabaseManager::record_kept_books), other history rows still "processing" become "failed" with
// kInterruptedConversionMessage, the hidden
// temporary books it was writing are removed, and the conversion scratch folders in
// `scratch_root` and the PDF work folders in `data_dir` (those of conversions it never finished or
// never resumed) are removed unless `keep_scratch_folders`. Failures are logged; start-up goes on.
void clean_up_after_earlier_runs(const storage::DatabaseManager& database,
                                 const std::filesystem::path& data_dir,
                                 const std::filesystem::path& scratch_root, bool keep_scratch_folders,
                                 const std::filesystem::path& output_folder);

// Start-up's share of it: runs clean_up_after_earlier_runs when this program holds the instance
// lock of `data_dir` (`lock`); otherwise nothing of another program's is touched (logged with
// the reason). Either way the books this program writes are recorded from here on.
void clean_up_at_start(const std::expected<InstanceLock, InstanceLockRefusal>& lock,
                       const std::filesystem::path& data_dir, const storage::DatabaseManager& database,
                       const std::filesystem::path& scratch_root, bool keep_scratch_folders,
                       const std::filesystem::path& output_folder);

}  // namespace quirevane
