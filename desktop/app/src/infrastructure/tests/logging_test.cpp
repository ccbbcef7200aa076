/*
 * Checks the log set-up from the configured level down to the bytes in the file: line format,
 * threshold, escaping of control characters and the size cap. The fixture places the log file in a
 * temporary home, and fill gives it a chosen size before logging is configured. Tests then log
 * through log_target, a clone of the default logger or a sink of their own, and read the file or
 * its size straight afterwards. The last test goes through the stored application configuration,
 * which needs a process of its own.
 */
#include "infrastructure/logging.hpp"

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "common/file_io.hpp"
#include "infrastructure/config.hpp"
#include "infrastructure/platform.hpp"
#include "infrastructure/size_capped_file_sink.hpp"
#include "temporary_home.hpp"

namespace quirevane::infrastructure {
namespace {
namespace fs = std::filesystem;

// Read from the clock the logger stamps its records with; time() reads a coarser clock that can
// lag it by a tick, and so name the second before the record's.
std::string utc_stamp() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm parts{};
    gmtime_r(&now, &parts);
    char text[32];
    // The result has a fixed width of 12 + 10 = 22 characters, so the buffer has room for it and
    // its terminator, and comparing two stamps as text compares their times.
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
    // Writes one byte and lets resize_file extend the file with zeros, which is far cheaper than
    // writing megabytes. The stream comes first because resize_file needs an existing file; it
    // also drops earlier content.
    void fill(std::uintmax_t bytes) {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary).put('x');
        fs::resize_file(file, bytes);
    }
    // The length of the line a record of `message` from target "t" takes.
    static std::uintmax_t line_length(const std::string& message) {
        // The sample prefix counts 22 + 3 + 6 + 1 = 32 characters and the last 1 is the line
        // break, so "first" takes 32 + 5 + 1 = 38 bytes. It holds only for a one-letter target at
        // INFO, since other names change the width.
        return std::string("[YYYY-MM-DD][HH:MM:SS][t][INFO] ").size() + message.size() + 1;
    }
};

TEST(LogThreshold, FromTheConfiguredLevel) {
    // Letter case does not matter, but the spelling does: "warning" is not a known level and falls
    // back to info, as do an unknown word and the empty string.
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
    // Stamps from before and after the records bracket the logged time, so the test also holds
    // when the second changes while it runs.
    const std::string before = utc_stamp();
    log_target("quirevane")->info("Quirevane Desktop App started successfully");
    log_target("quirevane::services::http_server")->warn("HTTP server error: {}", "taken");
    log_target("quirevane")->debug("below the threshold");
    const std::string after = utc_stamp();

    // Kept in a named string because the matches in line point into it. The pattern has to match
    // the entire text, so a debug line that got through would fail it.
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

// Outside text in a message cannot forge a line: each record is one line, its control characters
// escaped, on the program's loggers and on the engine's (clones of the default logger).
TEST_F(LogFile, ControlCharactersInAMessageAreEscapedSoEachRecordIsOneLine) {
    ASSERT_TRUE(configure_logging(spdlog::level::info, file));
    // Cloned after configure_logging, because a clone takes over the sinks the default logger has
    // at that moment.
    const auto engine = spdlog::default_logger()->clone("converter_core::urls");
    const std::string forged = "[2026-12-16][00:00:00][quirevane][ERROR] FORGED";
    // The third text needs its explicit length of 23 (21 for the address, then NUL and the line
    // break), or it would end at the NUL. In the last, the bytes C2 85 are the single character
    // U+0085, so they are escaped as one code point and not as two bytes.
    const std::pair<std::string, std::string> cases[] = {
        {"https://a.test/a.html\n" + forged, "https://a.test/a.html\\n" + forged},
        {"https://a.test/a.html\r\n" + forged, "https://a.test/a.html\\r\\n" + forged},
        {std::string("https://a.test/a.html\0\n", 23) + forged, "https://a.test/a.html\\x00\\n" + forged},
        {"title\x1B[2J\xC2\x85" + forged, "title\\x1B[2J\\u{0085}" + forged},
    };
    for (const auto& [text, escaped] : cases) {
        log_target("quirevane")->warn("Processing URL 1/1: {}", text);
        engine->info(text);
    }

    std::vector<std::string> lines;
    std::istringstream stream(file_text());
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    // Four cases logged on two loggers make 8 lines; a line break that got through would raise the
    // count. It also has to hold before the loop below indexes the lines.
    ASSERT_EQ(lines.size(), 2 * std::size(cases)) << file_text();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string& escaped = cases[i].second;
        EXPECT_TRUE(lines[2 * i].ends_with("[quirevane][WARN] Processing URL 1/1: " + escaped))
            << lines[2 * i];
        EXPECT_TRUE(lines[2 * i + 1].ends_with("[converter_core::urls][INFO] " + escaped))
            << lines[2 * i + 1];
    }
}

TEST_F(LogFile, FileAlreadyAtTheCapIsBegunAnew) {
    fill(12'000'000);
    ASSERT_TRUE(configure_logging(spdlog::level::info, file));
    log_target("t")->info("first");
    // The size is that of the new line alone, so the old content was dropped and not appended to.
    EXPECT_EQ(fs::file_size(file), line_length("first"));
}

TEST_F(LogFile, RecordThatWouldPassTheCapBeginsTheFileAnew) {
    const std::string message(100, 'm');
    // 32 + 100 + 1 = 133 bytes, so the two halves of the test start from files of cap - 133 and
    // cap - 132 bytes.
    const std::uintmax_t length = line_length(message);

    fill(max_log_file_bytes - length);  // fits exactly
    ASSERT_TRUE(configure_logging(spdlog::level::info, file));
    log_target("t")->info(message);
    EXPECT_EQ(fs::file_size(file), max_log_file_bytes);

    fill(max_log_file_bytes - length + 1);  // one byte too many
    // Set up again so that the sink opens the refilled file at its new size.
    ASSERT_TRUE(configure_logging(spdlog::level::info, file));
    log_target("t")->info(message);
    EXPECT_EQ(fs::file_size(file), length);
    EXPECT_TRUE(file_text().ends_with(message + "\n"));
}

TEST_F(LogFile, RecordLargerThanTheCapIsWrittenWholeIntoAnEmptyFile) {
    // With the pattern "%v" a record is just its message and a line break. The big one takes 81
    // bytes, over the cap of 50, yet is neither cut nor refused. The next 6 bytes would come on
    // top of those 81, so the file is begun anew.
    auto sink = SizeCappedFileSink::open(file, 50);
    ASSERT_TRUE(sink) << sink.error();
    spdlog::logger logger("t", *sink);
    logger.set_pattern("%v");
    const std::string big(80, 'b');
    logger.info(big);
    // Nothing flushes the logger in between, so the sink must have the record in the file by the
    // time info returns.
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
    // This style starts the test binary again for the child instead of only forking, so a
    // configuration stored by an earlier test is not inherited.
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
                    // Other lines may come before the warning, so only the end of the text is
                    // fixed, and the info record is searched for separately.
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
