#pragma once

#include <string>
#include <string_view>

namespace quirevane::services {

// The base address with every trailing "/" removed, immediately followed by `path` (which
// begins with "/"), so a base ending in "//" still gives one slash before the path.
std::string joined_address(std::string_view base, std::string_view path);

// The address without its query string: what logs and error texts may show of a presigned
// address, whose signature sits in the query.
std::string_view without_query(std::string_view address);

}  // namespace quirevane::services
