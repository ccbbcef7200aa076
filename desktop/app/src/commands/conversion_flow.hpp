#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "commands/conversion_steps.hpp"
#include "commands/dispatcher.hpp"
#include "infrastructure/app_error.hpp"

namespace quirevane::storage {
class StorageManager;
}

// The two flows the web conversion commands follow, composed from the steps of
// conversion_steps.hpp: a conversion recorded in the database, and a conversion of a file-store
// entry that leaves no record.
namespace quirevane::commands {

// A conversion recorded in the history and the library.
struct RecordedWebConversion {
    RecordedConversion record;               // a source draft is also removed after a success
    std::string_view failure_template;       // "Failed to convert tabs: {}"
    std::optional<std::string> usage_event;  // sent from a detached task after a success
};

// Opens the history row ("processing"), converts, closes the row, adds the library row, removes
// the source draft, reports the usage event and reveals the book. Only a failure to open the row
// or of the engine reaches the caller; the book-keeping after a written book never does.
CommandOutcome convert_and_record(const CommandCall& call, const RecordedWebConversion& conversion,
                                  const EngineConversion& convert);

// The stored entry read under the store's lock, turned into its engine call.
using StoredInputReader =
    std::function<std::expected<EngineConversion, infrastructure::AppError>(const storage::StorageManager&)>;
// Removes the converted entry; its outcome does not matter.
using StoredEntryRemoval = std::function<void(const storage::StorageManager&)>;

struct StoredEntryConversion {
    std::string_view read_failure_template;        // "Failed to get draft project: {}"
    std::string_view conversion_failure_template;  // "Failed to convert draft tabs project: {}"
    StoredEntryRemoval remove_after_success;       // empty: the entry stays
};

// Reads the entry under the lock, converts without it, then (under the lock again) removes the
// entry and reveals the book. Writes no history or library row.
CommandOutcome convert_stored_entry(const CommandCall& call, const StoredEntryConversion& conversion,
                                    const StoredInputReader& read);

}  // namespace quirevane::commands
