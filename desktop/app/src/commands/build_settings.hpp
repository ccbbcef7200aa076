#pragma once

#include <string_view>

namespace quirevane {

// What one build of the program is made with. build_settings.cpp is compiled into each executable
// with that executable's values, so the program and its test builds share every other object.
struct BuildSettings {
    // The application's version text.
    std::string_view version;
    // The update server: a host name, with ":port" when it is not 443. A host under the reserved
    // top-level name "invalid" is the placeholder of a build that names no update server.
    std::string_view update_host;
    // The minisign public-key file the update packages are verified with, as standard Base64.
    std::string_view update_public_key;
    // A certificate-authority file trusted for the update server instead of the system's
    // authorities; empty for the system's.
    std::string_view update_certificate_authority_file;
};

const BuildSettings& build_settings();

}  // namespace quirevane
