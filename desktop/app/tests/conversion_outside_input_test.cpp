// What a URL conversion through the dispatcher keeps of the addresses and the folder it is given:
// the book and its rows hold absolute paths and no user information, the log one line per record.

#include <gmock/gmock.h>

#include <sstream>

#include "book_entries.hpp"
#include "common/file_io.hpp"
#include "conversion_fixture.hpp"
#include "infrastructure/logging.hpp"

namespace quirevane::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

json urls_request(const std::string& title, const std::vector<std::string>& urls) {
    return {{"request", {{"urls", urls}, {"ebook_title", title}}}};
}

using OutsideInput = ConversionCommandTest;

// A relative output folder lies in the data folder, whatever the working folder: the answer, the
// history row and the library row name the book by its absolute path.
TEST_F(OutsideInput, ARelativeOutputFolderGivesAbsolutePathsInTheAnswerAndTheRows) {
    auto settings = dispatcher.states.user_settings->get_settings();
    settings.output_directory = "shelf/web";
    ASSERT_TRUE(dispatcher.states.user_settings->save_settings(settings));
    pages.page("/a", article_page("Alpha"));

    const json answer = answer_of(invoke("convert_urls_to_epub", urls_request("Shelved", {pages.url("/a")})));
    const fs::path expected = home.data_dir() / "Mossfell" / "shelf" / "web" / "Shelved.epub";
    EXPECT_EQ(answer["file_path"], expected.string());
    ASSERT_EQ(history().size(), 1u);
    EXPECT_EQ(history()[0]["file_path"], expected.string());
    ASSERT_EQ(library().size(), 1u);
    EXPECT_EQ(library()[0]["file_path"], expected.string());
    expect_valid_book(expected);
}

// The fetch uses the user name and password of an address; neither reaches the book or its rows.
TEST_F(OutsideInput, AUserNameAndPasswordInAnAddressReachNeitherTheBookNorItsRows) {
    pages.page("/private", article_page("Private"));
    const std::string address =
        "http://reader:s3cr3t@" + pages.url("/private").substr(std::string("http://").size());

    const json answer = answer_of(invoke("convert_urls_to_epub", urls_request("Private", {address})));
    ASSERT_FALSE(pages.requests("/private").empty());
    EXPECT_EQ(pages.requests("/private")[0].count("Authorization"), 1u);
    const auto entries = test_support::read_book_entries(answer["file_path"].get<std::string>());
    ASSERT_TRUE(entries) << entries.error();
    for (const auto& [name, content] : *entries) EXPECT_THAT(content, Not(HasSubstr("s3cr3t"))) << name;
    EXPECT_THAT(entries->at("OEBPS/chapter_001.xhtml"),
                HasSubstr("<a href=\"" + pages.url("/private") + "\">" + pages.url("/private") + "</a>"));
    for (const auto& row : history()) EXPECT_THAT(row.dump(), Not(HasSubstr("s3cr3t")));
    for (const auto& row : library()) EXPECT_THAT(row.dump(), Not(HasSubstr("s3cr3t")));
    expect_valid_book(answer["file_path"].get<std::string>());
}

// An address that carries a line break cannot write a line of its own into the log file: each
// record of the conversion, the engine's included, stays one line.
TEST_F(OutsideInput, AnAddressWithALineBreakForgesNoLineOfTheLog) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // the log's outputs are set once per process
    EXPECT_EXIT(
        {
            const fs::path log_file = home.path() / "logs" / "Quirevane.log";
            bool one_line_each = false;
            if (infrastructure::configure_logging(spdlog::level::info, log_file)) {
                pages.page("/a", article_page("Alpha"));
                const std::string forged = "[2026-12-16][00:00:00][quirevane][ERROR] FORGED";
                const std::string address = pages.url("/a.html") + "\n" + forged;
                const auto outcome =
                    invoke("convert_urls_to_epub", urls_request("Forged", {pages.url("/a"), address}));
                std::istringstream text(quirevane::common::read_whole_file(log_file).value_or(""));
                std::size_t lines = 0;
                bool escaped_seen = false;
                one_line_each = outcome.has_value();
                for (std::string line; std::getline(text, line); ++lines) {
                    one_line_each = one_line_each && !line.starts_with(forged) && line.starts_with("[20");
                    escaped_seen = escaped_seen || line.find("/a.html\\n" + forged) != std::string::npos;
                }
                one_line_each = one_line_each && escaped_seen && lines > 2;
            }
            std::_Exit(one_line_each ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace quirevane::testing
