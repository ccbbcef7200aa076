#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "records/command_results.hpp"
#include "updates/version_number.hpp"

namespace quirevane::updates {

// The platform whose package this build installs.
inline constexpr std::string_view platform_key = "linux-x86_64";

struct PlatformPackage {
    std::string url;
    std::string signature;  // the package's minisign signature file as standard Base64
};

// The update server's version document:
// {"version", "notes", "pub_date", "platforms": {"linux-x86_64": {"url", "signature"}}}.
struct VersionDocument {
    std::string version;  // as the document gives it
    VersionNumber number;
    std::optional<std::string> notes;
    std::optional<records::UpdateDate> pub_date;
    std::optional<PlatformPackage> package;  // this platform's entry
};

// Reads the document's JSON text; keys it does not know are ignored. The error names what is wrong.
std::expected<VersionDocument, std::string> parse_version_document(std::string_view text);

}  // namespace quirevane::updates
