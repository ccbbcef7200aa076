/*
 * Checks how an optional folder and the configuration become the output folder, the scratch root
 * and the keep switch, and what is logged when a finished file cannot be shown. Tests build a
 * configuration with config_with and pass it to resolve_output_paths, except one that stores it
 * first and calls the overload taking just a folder. The fixture supplies a temporary home with a
 * known download folder. Tests that touch process-wide state run in a death test's child, which
 * reports through its exit code.
 */
#include "commands/output_paths.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "infrastructure/logging.hpp"
#include "infrastructure/platform.hpp"
#include "log_capture.hpp"
#include "temporary_home.hpp"

namespace quirevane {
namespace {
namespace fs = std::filesystem;

// Starts from the built-in default text, so settings other than these two keep their defaults.
infrastructure::AppConfig config_with(std::string temp_dir, bool keep_temp_files) {
    auto config = infrastructure::parse_app_config(infrastructure::DEFAULT_CONFIG_TOML).value();
    config.storage.temp_dir = std::move(temp_dir);
    config.debug.keep_temp_files = keep_temp_files;
    return config;
}

class OutputPaths : public ::testing::Test {
protected:
    test_support::TemporaryHome home;
    // Built from home, so it must stay declared after it.
    fs::path downloads = home.path() / "Downloads";

    void SetUp() override {
        const fs::path config = home.config_dir();
        fs::create_directories(config);
        // The unnamed stream closes at the end of this statement, so the file is complete before
        // the check below reads it.
        std::ofstream(config / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"" << downloads.string() << "\"\n";
        // Stops here if the home's setting is not picked up, since the blank-folder cases would
        // then compare against the wrong folder.
        ASSERT_EQ(infrastructure::platform::downloads_dir(), downloads);
    }
};

// Whatever the working folder, a relative output folder lies in the data folder, as the scratch
// root does, so the book and its rows hold an absolute path.
TEST_F(OutputPaths, BlankFolderMeansDownloadsAndAGivenOneIsUsedUntrimmedAndMadeAbsolute) {
    const auto config = config_with("temp", false);
    const fs::path data = home.data_dir() / "Mossfell";
    // Paths compare element by element, so data / "../books" matches only if the `..` was kept and
    // not resolved.
    const std::pair<std::optional<std::string>, fs::path> cases[] = {
        {std::nullopt, downloads},
        {"", downloads},
        {"   ", downloads},
        {"\t\n", downloads},
        {" /srv/Books ", data / " /srv/Books "},  // the leading blank makes it relative
        {"/srv/Books", "/srv/Books"},
        {"relative/books", data / "relative/books"},
        {" books ", data / " books "},
        {"../books", data / "../books"},
        {".", data / "."},
    };
    for (const auto& [folder, expected] : cases) {
        EXPECT_EQ(resolve_output_paths(config, folder).output_dir, expected) << folder.value_or("<none>");
    }
}

// Whatever the working folder, a relative scratch root lies in the data folder.
TEST_F(OutputPaths, ScratchRootIsMadeAbsoluteInTheDataFolderWithoutNormalising) {
    const fs::path data = home.data_dir() / "Mossfell";
    const std::pair<const char*, fs::path> cases[] = {
        {"temp", data / "temp"},
        {"../scratch", data / "../scratch"},
        {"/srv/scratch", "/srv/scratch"},
    };
    for (const auto& [configured, expected] : cases) {
        EXPECT_EQ(resolve_output_paths(config_with(configured, false), std::nullopt).temp_dir, expected)
            << configured;
    }
}

// Both values are tried, so a fixed answer would fail one of them.
TEST_F(OutputPaths, OnlyTheConfigurationsKeepSwitchCounts) {
    EXPECT_TRUE(resolve_output_paths(config_with("temp", true), std::nullopt).keep_temp_files);
    EXPECT_FALSE(resolve_output_paths(config_with("temp", false), std::nullopt).keep_temp_files);
}

TEST_F(OutputPaths, StoredConfigurationIsRead) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // the configuration is set once per process
    // The child exits with 0 only if storing worked and all three resolved values match; the
    // parent sees nothing but that code.
    EXPECT_EXIT(
        {
            const bool stored =
                infrastructure::store_app_config(config_with("/srv/scratch", true)).has_value();
            const auto paths = resolve_output_paths(std::string("/books"));
            std::_Exit(stored && paths.temp_dir == "/srv/scratch" && paths.keep_temp_files &&
                               paths.output_dir == "/books"
                           ? 0
                           : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(OutputPathsWithoutDownloads, FallBackToTheDownloadFolderInTheDataFolder) {
    // The folder library keeps a Downloads folder it once saw, so this runs in a fresh process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // std::_Exit runs no destructors, so the inner block ends first to let the temporary home
    // clean up; fell_back carries the result out.
    EXPECT_EXIT(
        {
            bool fell_back = false;
            {
                test_support::TemporaryHome home;
                const fs::path in_data_folder = home.data_dir() / "Mossfell" / "download";
                fell_back =
                    resolve_output_paths(config_with("temp", false), " ").output_dir == in_data_folder &&
                    default_output_dir() == in_data_folder;
            }
            std::_Exit(fell_back ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(RevealOutput, NothingWhenSwitchedOffAndAWarningWhenTheFileIsGone) {
    test_support::TemporaryHome home;
    test_support::LogCapture log(infrastructure::log_target("quirevane"));
    auto settings = records::default_user_settings();

    // The file is missing here too, so an empty log shows that the switch alone prevents the
    // attempt.
    settings.open_folder_after_conversion = false;
    reveal_output_if_enabled(settings, home.path() / "gone.epub");
    EXPECT_TRUE(log.records().empty());

    settings.open_folder_after_conversion = true;
    reveal_output_if_enabled(settings, home.path() / "gone.epub");
    const auto records = log.records();
    // Must hold before records[0] is read, which would be out of range on an empty log.
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records[0].level, spdlog::level::warn);
    EXPECT_TRUE(records[0].message.starts_with("Failed to reveal file in directory: ")) << records[0].message;
}

}  // namespace
}  // namespace quirevane
