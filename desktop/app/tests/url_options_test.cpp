#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "commands/conversion_engine.hpp"

namespace quirevane {
namespace {

// url_fetch_timeout of config.toml limits every attempt of the URL road; 0 leaves the engine's
// own limit rather than switching the limit off.
TEST(UrlConversionOptions, TheFetchTimeoutOfTheConfigurationLimitsEachAttempt) {
    struct Case {
        std::uint64_t configured;
        std::uint64_t used;
    };
    const std::vector<Case> cases = {{30, 30}, {1, 1}, {600, 600}, {0, 60}};
    for (const auto& [configured, used] : cases) {
        auto config = infrastructure::parse_app_config(infrastructure::DEFAULT_CONFIG_TOML).value();
        config.timeouts.url_fetch_timeout = configured;
        EXPECT_EQ(commands::url_conversion_options(config).timeout_secs, used) << configured;
    }
    const auto generated = infrastructure::parse_app_config(infrastructure::DEFAULT_CONFIG_TOML).value();
    EXPECT_EQ(commands::url_conversion_options(generated).timeout_secs, 30U);
}

}  // namespace
}  // namespace quirevane
