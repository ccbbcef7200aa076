#include "infrastructure/logging.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <regex>
#include <string>

#include "common/file_io.hpp"
#include "infrastructure/config.hpp"
#include "infrastructure/platform.hpp"
#include "infrastructure/size_capped_file_sink.hpp"
#include "temporary_home.hpp"

namespace quirevane::infrastructure {
namespace {
namespace fs = std::filesystem;

std::string utc_stamp() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "[%Y-%m-%d][%H:%M:%S]", &parts);
    return text;
}

class LogFile : public ::testing::Test {
protected:
    test_support::TemporaryHome home;
    fs::path file = home.data_dir() / "Mossfell.Quirevane" / "logs" / "Quirevane.log";

    std::string file_text() const {
        return quirevane::common::read_whole_file(file).value_or("<unreadable>");
    }
    void fill(std::uintmax_t bytes) {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary).put('x');
        fs::resize_file(file, bytes);
    }
    // The length of the line a record of `message` from target "t" takes.
    static std::uintmax_t line_length(const std::string& message) {
        return std::string("[YYYY-MM-DD][HH:MM:SS][t][INFO] ").size() + message.size() + 1;
    }
};

TEST(LogThreshold, FromTheConfiguredLevel) {
    const std::pair<const char*, spdlog::level::level_enum> cases[] = {
        {"error", spdlog::level::err},    {"ERROR", spdlog::level::err}, {"warn", spdlog::level::warn},
        {"WARN", spdlog::level::warn},    {"Warn", spdlog::level::warn}, {"debug", spdlog::level::debug},
        {"trace", spdlog::level::trace},  {"info", spdlog::level::info}, {"warning", spdlog::level::info},
        {"verbose", spdlog::level::info}, {"", spdlog::level::info},
    };
    for (const auto& [level, threshold] : cases) EXPECT_EQ(log_threshold_from(level), threshold) << level;
}

TEST_F(LogFile, LinesCarryUtcTimeTargetAndLevelInCapitals) {
    ASSERT_TRUE(configure_logging(spdlog::level::info, file));
    const std::string before = utc_stamp();
    log_target("quirevane")->info("Quirevane Desktop App started successfully");
    log_target("quirevane::services::http_server")->warn("HTTP server error: {}", "taken");
    log_target("quirevane")->debug("below the threshold");
    const std::string after = utc_stamp();

    const std::string text = file_text();
    std::smatch line;
    ASSERT_TRUE(
        std::regex_match(text, line,
                         std::regex("(\\[\\d{4}-\\d{2}-\\d{2}\\]\\[\\d{2}:\\d{2}:\\d{2}\\])\\[quirevane\\]"
                                    "\\[INFO\\] Quirevane Desktop App started successfully\n"
                                    "\\[[-0-9]+\\]\\[[:0-9]+\\]\\[quirevane::services::http_server\\]"
                                    "\\[WARN\\] HTTP server error: taken\n")))
        << text;
    EXPECT_LE(before, line[1].str());
    EXPECT_GE(after, line[1].str());
}

TEST_F(LogFile, FileAlreadyAtTheCapIsBegunAnew) {
    fill(12'000'000);
    ASSERT_TRUE(configure_logging(spdlog::level::info, file));
    log_target("t")->info("first");
    EXPECT_EQ(fs::file_size(file), line_length("first"));
}

TEST_F(LogFile, RecordThatWouldPassTheCapBeginsTheFileAnew) {
    const std::string message(100, 'm');
    const std::uintmax_t length = line_length(message);

    fill(max_log_file_bytes - length);  // fits exactly
    ASSERT_TRUE(configure_logging(spdlog::level::info, file));
    log_target("t")->info(message);
    EXPECT_EQ(fs::file_size(file), max_log_file_bytes);

    fill(max_log_file_bytes - length + 1);  // one byte too many
    ASSERT_TRUE(configure_logging(spdlog::level::info, file));
    log_target("t")->info(message);
    EXPECT_EQ(fs::file_size(file), length);
    EXPECT_TRUE(file_text().ends_with(message + "\n"));
}

TEST_F(LogFile, RecordLargerThanTheCapIsWrittenWholeIntoAnEmptyFile) {
    auto sink = SizeCappedFileSink::open(file, 50);
    ASSERT_TRUE(sink) << sink.error();
    spdlog::logger logger("t", *sink);
    logger.set_pattern("%v");
    const std::string big(80, 'b');
    logger.info(big);
    EXPECT_EQ(file_text(), big + "\n");
    logger.info("small");
    EXPECT_EQ(file_text(), "small\n");
}

TEST_F(LogFile, FolderThatCannotBeCreatedFailsTheSetUp) {
    fs::create_directories(home.data_dir());
    std::ofstream(home.data_dir() / "Mossfell.Quirevane") << "a file where the folder should be";
    EXPECT_FALSE(configure_logging(spdlog::level::info, file));
}

// The configuration is stored once per process, so the check runs in a fresh one.
TEST(ApplicationLogging, ThresholdFromTheConfigurationAndTheFileInTheLogFolder) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            bool only_the_warning = false;
            {
                test_support::TemporaryHome home;
                auto config = parse_app_config(DEFAULT_CONFIG_TOML).value();
                config.logging.level = "Warn";
                if (store_app_config(config) && configure_application_logging()) {
                    log_target("quirevane")->info("not written");
                    log_target("quirevane")->warn("written");
                    const std::string text =
                        quirevane::common::read_whole_file(*platform::log_file_path()).value_or("");
                    only_the_warning = text.ends_with("[quirevane][WARN] written\n") &&
                                       text.find("not written") == std::string::npos;
                }
            }
            std::_Exit(only_the_warning ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace quirevane::infrastructure
