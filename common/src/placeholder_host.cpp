#include "common/placeholder_host.hpp"

#include <array>
#include <string>

#include "common/ascii_text.hpp"

namespace quirevane::common {

namespace {

// The host part: after "scheme://" and any "user@", up to the port, path, query or fragment.
std::string_view host_of(std::string_view address) {
    if (const auto scheme_end = address.find("://"); scheme_end != std::string_view::npos)
        address.remove_prefix(scheme_end + 3);
    address = address.substr(0, address.find_first_of("/?#"));
    if (const auto at = address.rfind('@'); at != std::string_view::npos) address.remove_prefix(at + 1);
    if (address.starts_with('[')) return address;  // an IPv6 literal is never a placeholder
    return address.substr(0, address.find(':'));
}

}  // namespace

bool names_placeholder_host(std::string_view address) {
    std::string host = lower_ascii(host_of(address));
    if (host.ends_with('.')) host.pop_back();
    constexpr std::array<std::string_view, 2> reserved = {"example", "invalid"};
    for (const std::string_view name : reserved) {
        if (host == name) return true;
        if (host.size() > name.size() && host.ends_with(name) && host[host.size() - name.size() - 1] == '.')
            return true;
    }
    return false;
}

}  // namespace quirevane::common
