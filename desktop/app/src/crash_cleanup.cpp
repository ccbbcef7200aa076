/*
 * Runs two separate clean-up steps at start-up, first on the database and then on the scratch
 * folders. A failure of the first is logged and does not stop the second, and each stays silent
 * when it finds nothing to do.
 */
#include "crash_cleanup.hpp"

#include "infrastructure/logging.hpp"
#include "urls/work_dirs.hpp"

namespace quirevane {

void clean_up_after_earlier_runs(const storage::DatabaseManager& database,
                                 const std::filesystem::path& scratch_root, bool keep_scratch_folders) {
    auto log = infrastructure::log_target("quirevane");
    if (auto closed = database.fail_interrupted_conversions(kInterruptedConversionMessage); !closed) {
        log->warn("Failed to close interrupted conversions: {}",
                  infrastructure::app_error_message(closed.error()));
    } else if (*closed > 0) {
        log->warn("Closed {} conversions left unfinished by an earlier run as failed", *closed);
    }
    // Keeping the folders skips only their removal; the interrupted conversions have already been
    // closed by this point.
    if (keep_scratch_folders) return;
    if (const auto removed = converter_core::remove_abandoned_work_dirs(scratch_root); removed > 0) {
        log->info("Removed {} scratch folders left by an earlier run", removed);
    }
}

}  // namespace quirevane
