/*
 * Clears what earlier runs left, but only under the instance lock, because without it the
 * leftovers may belong to a program still running. The database is put right first, then
 * unfinished book files go, then the working folders. A step that fails or finds nothing does not
 * stop the ones after it. Recording of this run's own books starts last, whatever the lock's
 * state.
 */
#include "startup/crash_cleanup.hpp"

#include "engine/conversions.hpp"
#include "infrastructure/logging.hpp"
#include "infrastructure/platform.hpp"
#include "pdf/work_folder.hpp"

namespace quirevane {

// Clean-up reads this folder and the running program records into it, so both take the path from
// here; if they differed, unfinished books would not be found at the next start.
std::filesystem::path books_in_progress_folder(const std::filesystem::path& scratch_root) {
    return scratch_root / ".books-in-progress";
}

void clean_up_after_earlier_runs(const storage::DatabaseManager& database,
                                 const std::filesystem::path& data_dir,
                                 const std::filesystem::path& scratch_root, bool keep_scratch_folders,
                                 const std::filesystem::path& output_folder) {
    auto log = infrastructure::log_target("quirevane");
    // Books written while the database could not take their rows get them first: a row whose book
    // exists was not interrupted.
    const storage::KeptBooksOutcome kept = database.record_kept_books(output_folder);
    if (kept.recorded > 0) log->info("Recorded {} books that an earlier run could not record", kept.recorded);
    if (kept.gone > 0)
        log->warn("{} books that an earlier run could not record are no longer there", kept.gone);
    if (kept.refused > 0)
        log->warn("{} books that an earlier run could not record lie outside the output folder: not recorded",
                  kept.refused);
    if (kept.kept > 0)
        log->warn("{} books that an earlier run could not record are still not recorded", kept.kept);
    // Takes still_processing from the outcome above, so the two database steps cannot be swapped.
    // Rows closed here get the fixed message, and a database error is logged without ending the
    // clean-up.
    if (auto closed =
            database.fail_interrupted_conversions(kInterruptedConversionMessage, kept.still_processing);
        !closed) {
        log->warn("Failed to close interrupted conversions: {}",
                  infrastructure::app_error_message(closed.error()));
    } else if (*closed > 0) {
        log->warn("Closed {} conversions left unfinished by an earlier run as failed", *closed);
    }
    if (const auto removed =
            converter_core::remove_abandoned_books_in_progress(books_in_progress_folder(scratch_root));
        removed > 0) {
        log->info("Removed {} unfinished book files left by an earlier run", removed);
    }
    // The flag spares both the scratch folders and the PDF work folders below; the rows and
    // unfinished books above are dealt with regardless.
    if (keep_scratch_folders) return;
    if (const auto removed = converter_core::remove_abandoned_work_dirs(scratch_root); removed > 0) {
        log->info("Removed {} scratch folders left by an earlier run", removed);
    }
    // Without a data folder there is no lock, and no folder known to be this program's alone.
    if (data_dir.empty()) return;
    if (const auto removed = pdf::remove_abandoned_pdf_work_folders(data_dir); removed > 0) {
        log->info("Removed {} PDF work folders left by an earlier run", removed);
    }
}

void clean_up_at_start(const std::expected<InstanceLock, InstanceLockRefusal>& lock,
                       const std::filesystem::path& data_dir, const storage::DatabaseManager& database,
                       const std::filesystem::path& scratch_root, bool keep_scratch_folders,
                       const std::filesystem::path& output_folder) {
    // Three cases: the lock is held and the clean-up runs; another program holds it and will do
    // the work; or the lock could not be tried or taken for another reason, so nobody is known to
    // own the leftovers and they stay.
    if (lock) {
        clean_up_after_earlier_runs(database, data_dir, scratch_root, keep_scratch_folders, output_folder);
    } else if (lock.error().held_elsewhere) {
        infrastructure::log_target("quirevane")
            ->warn(
                "Another Quirevane is running with the data folder {}: the clean-up after earlier runs is "
                "left to it",
                infrastructure::platform::path_to_utf8(data_dir));
    } else {
        infrastructure::log_target("quirevane")
            ->warn("The data folder {} cannot be locked ({}): the clean-up after earlier runs is skipped",
                   infrastructure::platform::path_to_utf8(data_dir), lock.error().reason);
    }
    // Must come after the clean-up, which removes the books recorded in this same folder: started
    // earlier, this run's own records would be among them.
    converter_core::record_books_in_progress_in(books_in_progress_folder(scratch_root));
}

}  // namespace quirevane
