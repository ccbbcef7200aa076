/*
 * Reads and writes whole lists of tabs through the shared JSON templates, as compact text or as a
 * value tree.
 */
#include "records/tab_info.hpp"

#include "records/json/json_io.hpp"

namespace quirevane::records {

std::expected<std::vector<TabInfo>, std::string> parse_tab_list(std::string_view text) {
    return read_from_text<std::vector<TabInfo>>(text);
}

std::string write_tab_list(const std::vector<TabInfo>& tabs) {
    return write_compact(tabs);
}

nlohmann::json tab_list_to_value(const std::vector<TabInfo>& tabs) {
    return to_value(tabs);
}

}  // namespace quirevane::records
