/*
 * Checks the making, storing, reading back, replacing and masking of a device ID. The fixture
 * supplies a temporary home, the path of the ID file inside it and a capture of one logger's
 * records. A fixture test puts the disk in some state, calls get_or_create_device_id, and then
 * compares the returned ID with the file and, in some tests, with the records. The check of the
 * console line needs a process that has not printed it yet, so it runs in a child and reports
 * through the exit code.
 */
#include "infrastructure/device_fingerprint.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "common/file_io.hpp"
#include "infrastructure/logging.hpp"
#include "log_capture.hpp"
#include "temporary_home.hpp"

namespace quirevane::infrastructure {
namespace {
namespace fs = std::filesystem;

// Takes lower-case digits only, although is_valid_device_id also accepts capitals, so a stored ID
// with capitals does not pass as a new one. regex_match has to cover the whole string, so a 33rd
// character fails.
bool is_made_here(const std::string& id) {
    return std::regex_match(id, std::regex("[0-9a-f]{32}"));
}

class DeviceId : public ::testing::Test {
protected:
    // Stays the first member: folder and file are computed from it, and members are initialised in
    // the order of their declaration.
    test_support::TemporaryHome home;
    fs::path folder = home.data_dir() / "Mossfell";
    fs::path file = folder / ".device_id";
    test_support::LogCapture log{log_target("quirevane::infrastructure::device_fingerprint")};

    void write_file(std::string_view text) {
        fs::create_directories(folder);
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before the code under test opens it. An existing file is cut to nothing first.
        std::ofstream(file, std::ios::binary) << text;
    }
    std::string file_text() const {
        return quirevane::common::read_whole_file(file).value_or("<unreadable>");
    }

    // No record shows more of an id than its first 8 characters.
    void expect_logs_mask(const std::string& id) const {
        // A record that does not mention the ID passes, so this limits what may be shown and does
        // not prove that anything was logged.
        for (const auto& record : log.records()) {
            EXPECT_EQ(record.message.find(id), std::string::npos) << record.message;
            if (record.message.find(id.substr(0, 8)) != std::string::npos) {
                EXPECT_NE(record.message.find(id.substr(0, 8) + "..."), std::string::npos) << record.message;
            }
        }
    }
};

TEST_F(DeviceId, FirstCallMakesAndKeepsAnId) {
    auto first = get_or_create_device_id();
    ASSERT_TRUE(first) << app_error_message(first.error());
    EXPECT_TRUE(is_made_here(*first)) << *first;
    EXPECT_EQ(file_text(), *first) << "exactly the 32 characters, no line break";

    auto second = get_or_create_device_id();
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, *first);
    expect_logs_mask(*first);

    // The same process has already returned an ID twice, so a different third one shows that an
    // absent file outweighs an ID made earlier.
    fs::remove(file);
    auto third = get_or_create_device_id();
    ASSERT_TRUE(third);
    EXPECT_NE(*third, *first) << "a deleted file gives a new id";
}

TEST_F(DeviceId, StoredIdIsUsedAsReadWithoutRewritingTheFile) {
    const std::string stored = "0123456789ABCDEF0123456789ABCDEF";
    // The blanks and the line break are trimmed from the result only. The capitals come back
    // unchanged, so the ID is not normalised either.
    write_file("  " + stored + "\n");
    auto id = get_or_create_device_id();
    ASSERT_TRUE(id);
    EXPECT_EQ(*id, stored);
    EXPECT_EQ(file_text(), "  " + stored + "\n");
}

TEST_F(DeviceId, InvalidContentIsReplacedByANewId) {
    const std::string cases[] = {
        "",
        "0123456789abcdef0123456789abcde",    // 31 digits
        "0123456789abcdef0123456789abcdef0",  // 33 digits
        "01234567-89ab-4def-8123-456789abcdef",
        "0123456789abcdef0123456789abcdeg",
        "\xFF\xFE not text",
    };
    for (const auto& content : cases) {
        write_file(content);
        auto id = get_or_create_device_id();
        ASSERT_TRUE(id) << content;
        EXPECT_TRUE(is_made_here(*id)) << content;
        EXPECT_EQ(file_text(), *id) << content;
    }
}

// NUL bytes (what a crash can leave) are valid UTF-8: the file is read and found no id.
TEST_F(DeviceId, NulBytesAreAnInvalidIdNotAnUnreadableFile) {
    // The count constructor and the appended string keep the NULs, which a plain literal would
    // lose. The second case is a valid ID plus four NULs, 36 characters, so trimming must not
    // treat NUL as white space.
    const std::string cases[] = {
        std::string(32, '\0'),
        "0123456789abcdef0123456789abcdef" + std::string(4, '\0'),
    };
    for (const auto& content : cases) {
        write_file(content);
        auto id = get_or_create_device_id();
        ASSERT_TRUE(id);
        EXPECT_TRUE(is_made_here(*id));
        EXPECT_EQ(file_text(), *id);
    }
    std::vector<std::string> warnings;
    for (const auto& record : log.records()) {
        if (record.level == spdlog::level::warn) warnings.push_back(record.message);
    }
    // Comparing the whole list also rules out a warning about a failed read: two cases, two equal
    // warnings and no other.
    EXPECT_EQ(warnings, std::vector<std::string>(2, "Invalid device ID found, generating new one"));
}

TEST_F(DeviceId, UnwritableFileKeepsTheIdMadeInThisRun) {
    fs::create_directories(file);  // a folder where the file should be: it can be neither read nor written
    auto first = get_or_create_device_id();
    auto second = get_or_create_device_id();
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_TRUE(is_made_here(*first));
    EXPECT_EQ(*second, *first);

    bool read_warning = false, save_warning = false;
    for (const auto& record : log.records()) {
        read_warning |= record.message.starts_with("Failed to read device ID file: ");
        save_warning |= record.message.starts_with(
            "Failed to save device ID: Internal Error: Failed to write device ID: ");
    }
    EXPECT_TRUE(read_warning);
    EXPECT_TRUE(save_warning);
    expect_logs_mask(*first);
}

TEST_F(DeviceId, DataFolderThatCannotBeMadeIsAnInternalError) {
    // The parent has to exist so that a plain file can be created in the place of data_dir();
    // making a folder below that file then fails.
    fs::create_directories(home.path() / ".local");
    std::ofstream(home.data_dir()) << "a file where a parent folder should be";
    auto id = get_or_create_device_id();
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error().kind, AppErrorKind::Internal);
    EXPECT_TRUE(id.error().detail.starts_with("Failed to create data directory: ")) << id.error().detail;
}

TEST(DeviceIdFormat, ValidationAndMask) {
    EXPECT_TRUE(is_valid_device_id("0123456789abcdefABCDEF0123456789"));
    // This one has 31 characters. The next has the right 32, but one of them is a space.
    EXPECT_FALSE(is_valid_device_id("0123456789abcdefABCDEF012345678"));
    EXPECT_FALSE(is_valid_device_id("0123456789abcdefABCDEF01234567 9"));
    EXPECT_EQ(mask_device_id("0123456789abcdef0123456789abcdef"), "01234567...");
}

// The once-flag lives for the process, so the check runs in a fresh one.
TEST(DeviceIdConsole, PrintedOnceAndMasked) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The inner block ends before std::_Exit, which runs no destructors, so the temporary home is
    // still cleaned up. A failed expectation in the child would not reach the parent, hence the
    // single flag turned into an exit code.
    EXPECT_EXIT(
        {
            bool printed_once_masked = false;
            {
                test_support::TemporaryHome home;
                ::testing::internal::CaptureStdout();
                auto first = get_or_create_device_id();
                auto second = get_or_create_device_id();
                std::fflush(stdout);
                const std::string out = ::testing::internal::GetCapturedStdout();
                printed_once_masked =
                    first && second && out == "当前设备 ID: " + first->substr(0, 8) + "...\n";
            }
            std::_Exit(printed_once_masked ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace quirevane::infrastructure
