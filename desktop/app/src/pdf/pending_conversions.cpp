#include "pdf/pending_conversions.hpp"

#include <mutex>
#include <unordered_map>
#include <utility>

namespace quirevane::pdf {

namespace {

// The lock is taken for exactly one insert or one removal, never while waiting for anything.
struct PendingConversions {
    std::mutex mutex;
    std::unordered_map<std::string, PendingConversion> by_id;
};

PendingConversions& pending_conversions() {
    static PendingConversions map;
    return map;
}

}  // namespace

void store_pending_conversion(PendingConversion conversion) {
    PendingConversions& map = pending_conversions();
    std::string id = conversion.conversion_id;
    std::lock_guard lock(map.mutex);
    map.by_id.insert_or_assign(std::move(id), std::move(conversion));
}

std::optional<PendingConversion> take_pending_conversion(const std::string& conversion_id) {
    PendingConversions& map = pending_conversions();
    std::lock_guard lock(map.mutex);
    auto node = map.by_id.extract(conversion_id);
    if (node.empty()) return std::nullopt;
    return std::move(node.mapped());
}

}  // namespace quirevane::pdf
