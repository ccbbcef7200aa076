/*
 * Holds the build's values in one constexpr object of static storage, so the returned reference
 * and its views stay valid for the whole run.
 */
#include "commands/build_settings.hpp"

#if !defined(QUIREVANE_VERSION) || !defined(QUIREVANE_UPDATE_HOST) || \
    !defined(QUIREVANE_UPDATE_PUBLIC_KEY) || !defined(QUIREVANE_UPDATE_CERTIFICATE_AUTHORITY_FILE)
#error "the build settings are given by quirevane_build_settings() in desktop/app/CMakeLists.txt"
#endif

namespace quirevane {

const BuildSettings& build_settings() {
    // The values are positional and all of one type, so a swapped pair would still compile.
    static constexpr BuildSettings settings{QUIREVANE_VERSION, QUIREVANE_UPDATE_HOST,
                                            QUIREVANE_UPDATE_PUBLIC_KEY,
                                            QUIREVANE_UPDATE_CERTIFICATE_AUTHORITY_FILE};
    return settings;
}

}  // namespace quirevane
