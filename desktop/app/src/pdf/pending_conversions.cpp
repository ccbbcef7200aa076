/*
 * Keeps pending conversions in one map for the whole process, guarded by a mutex. Step 1 stores a
 * record, step 2 takes it out, and closing the program drops the rest. Records leave the map under
 * the lock, while slow folder removal happens after it is released.
 */
#include "pdf/pending_conversions.hpp"

#include <fmt/format.h>

#include <mutex>
#include <unordered_map>
#include <utility>

#include "pdf/work_folder.hpp"

namespace quirevane::pdf {

namespace {

// The lock is taken for exactly one insert or one removal, never while waiting for anything.
struct PendingConversions {
    std::mutex mutex;
    std::unordered_map<std::string, PendingConversion> by_id;
};

// A function-local static is made on first use, and C++ makes that happen once even when threads
// race.
PendingConversions& pending_conversions() {
    static PendingConversions map;
    return map;
}

}  // namespace

// Expects ascending numbers: 1, 3, 4, 6, 7 gives "pages 1, 3-4, 6-7".
std::string page_numbers_text(const std::vector<std::uint32_t>& pages) {
    std::string runs;
    for (std::size_t first = 0; first < pages.size();) {
        std::size_t last = first;
        while (last + 1 < pages.size() && pages[last + 1] == pages[last] + 1) ++last;
        if (!runs.empty()) runs += ", ";
        runs +=
            last == first ? fmt::format("{}", pages[first]) : fmt::format("{}-{}", pages[first], pages[last]);
        first = last + 1;
    }
    // The word follows the number of pages, not of runs: 2 and 3 form one run but read "pages
    // 2-3".
    return (pages.size() == 1 ? "page " : "pages ") + runs;
}

void store_pending_conversion(PendingConversion conversion, bool keep_work_folders) {
    PendingConversions& map = pending_conversions();
    std::optional<PendingConversion> replaced;
    // Copied now, because the record is moved into the map before the folders are compared.
    const std::filesystem::path work_dir = conversion.work_dir;
    {
        std::lock_guard lock(map.mutex);
        auto [at, inserted] = map.by_id.try_emplace(conversion.conversion_id);
        if (!inserted) replaced = std::move(at->second);
        at->second = std::move(conversion);
    }
    // A new record may use the same folder as the old one; removing it then would take away the
    // new conversion's files.
    if (replaced && replaced->work_dir != work_dir && !keep_work_folders)
        remove_work_folder(replaced->work_dir);
}

std::optional<PendingConversion> take_pending_conversion(const std::string& conversion_id) {
    PendingConversions& map = pending_conversions();
    std::lock_guard lock(map.mutex);
    auto node = map.by_id.extract(conversion_id);
    if (node.empty()) return std::nullopt;
    return std::move(node.mapped());
}

void drop_pending_conversions(bool keep_work_folders) {
    PendingConversions& map = pending_conversions();
    std::unordered_map<std::string, PendingConversion> dropped;
    {
        std::lock_guard lock(map.mutex);
        dropped.swap(map.by_id);
    }
    if (keep_work_folders) return;
    for (const auto& entry : dropped) remove_work_folder(entry.second.work_dir);
}

}  // namespace quirevane::pdf
