#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "records/command_results.hpp"

namespace quirevane::updates {

// Reads an RFC 3339 date-time ("2026-12-15T10:30:00Z", "2026-12-15T10:30:00.25+02:00"; "t", "z"
// and a space in place of "T" are taken too). The error names what is wrong.
std::expected<records::UpdateDate, std::string> parse_release_date(std::string_view text);

}  // namespace quirevane::updates
