/*
 * Handles addresses as plain text without parsing: an empty base yields the path alone, and an
 * address without "?" comes back whole.
 */
#include "services/service_address.hpp"

namespace quirevane::services {

std::string joined_address(std::string_view base, std::string_view path) {
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    std::string address(base);
    address += path;
    return address;
}

std::string_view without_query(std::string_view address) {
    return address.substr(0, address.find('?'));
}

}  // namespace quirevane::services
