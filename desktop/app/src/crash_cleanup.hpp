#pragma once

#include <filesystem>

#include "storage/database.hpp"

namespace quirevane {

// The text a conversion that an earlier run left unfinished is closed with.
inline constexpr char kInterruptedConversionMessage[] =
    "Interrupted: the application ended before this conversion finished";

// Clears what a run that ended early (a crash, a kill) left behind, before any conversion starts:
// history rows still "processing" become "failed" with kInterruptedConversionMessage, and the
// conversion scratch folders in `scratch_root` are removed unless `keep_scratch_folders`. Failures
// are logged; start-up goes on.
void clean_up_after_earlier_runs(const storage::DatabaseManager& database,
                                 const std::filesystem::path& scratch_root, bool keep_scratch_folders);

}  // namespace quirevane
