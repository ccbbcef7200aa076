/*
 * Checks how conversion runs are listed, counted and closed after an interrupted start, using rows
 * inserted directly into conversion_history. The listing gives full records newest first, while
 * the statistics are an array of total, successful and failed runs. The clean-up case calls the
 * start-up function on the same database the commands read, so its effect shows in their answers,
 * and it also checks which folders on disk stay or go.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "startup/crash_cleanup.hpp"
#include "store_command_fixture.hpp"

namespace quirevane::command_tests {
namespace {

using nlohmann::json;
using ::testing::ElementsAreArray;

class HistoryCommands : public StoreCommandTest {
protected:
    // Leaves the completion time, file columns and error message unset, so a run added here has
    // null in each of them whatever its status.
    void add_run(const std::string& id, std::int64_t created_at, const std::string& status) {
        sql("INSERT INTO conversion_history (id, title, conversion_type, created_at, status) "
            "VALUES (?, 'T', 'urls', ?, ?)",
            {id, created_at, status});
    }

    // Keeps the order of the answer, so callers can check sorting and limits by ids alone.
    std::vector<std::string> listed_ids(const json& arguments = json::object()) {
        std::vector<std::string> ids;
        for (const auto& run : invoke_value("get_conversion_history", arguments)) ids.push_back(run.at("id"));
        return ids;
    }
};

TEST_F(HistoryCommands, AnEmptyHistoryListsNothingAndCountsZero) {
    EXPECT_EQ(invoke("get_conversion_history"), "[]");
    EXPECT_EQ(invoke("get_conversion_history", {{"limit", 5}}), "[]");
    EXPECT_EQ(invoke("get_conversion_statistics"), "[0,0,0]");
}

TEST_F(HistoryCommands, ListingIsNewestFirstWithTheLimitWrittenIntoTheStatement) {
    std::vector<std::string> newest_first;
    // 7 and 10 share no factor, so (i * 7) % 10 visits each digit once, as 0, 7, 4, 1, 8, 5, 2, 9,
    // 6, 3. Each run's time is 100 plus its digit, which makes r9 at 109 the newest although it is
    // inserted eighth.
    for (int i = 0; i < 10; ++i) add_run("r" + std::to_string((i * 7) % 10), 100 + (i * 7) % 10, "success");
    for (int i = 9; i >= 0; --i) newest_first.push_back("r" + std::to_string(i));

    struct Case {
        json arguments;
        std::vector<std::string> expected;
    };
    // A missing limit and a null one both mean no limit, and so does a negative one, since SQLite
    // treats a negative LIMIT as unbounded. Zero is a real limit and gives an empty list.
    for (const auto& [arguments, expected] : std::vector<Case>{
             {json::object(), newest_first},
             {{{"limit", nullptr}}, newest_first},
             {{{"limit", 0}}, {}},
             {{{"limit", 3}}, {"r9", "r8", "r7"}},
             {{{"limit", -5}}, newest_first},
         }) {
        EXPECT_THAT(listed_ids(arguments), ElementsAreArray(expected)) << arguments.dump();
    }
    // 1e3 is a whole number in value but a floating-point number in JSON, and the argument is
    // refused by that type, not rounded.
    auto refused = invoke("get_conversion_history", {{"limit", 1e3}});
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error(),
                ::testing::StartsWith("invalid args `limit` for command `get_conversion_history`"));
}

TEST_F(HistoryCommands, RowsAreWrittenWithAllTenKeysInOrder) {
    add_run("open", 5, "processing");
    // No column list is given, so the ten values must follow the table's column order; a column
    // added or moved there breaks this statement.
    sql("INSERT INTO conversion_history VALUES ('done', 'Book', 'tabs', NULL, '/b/book.epub', 'book.epub', "
        "6, 8, "
        "'failed', 'I/O error: gone')");
    // The run at time 6 comes before the one at 5, and unset columns appear as null instead of
    // being left out.
    EXPECT_EQ(
        invoke("get_conversion_history"),
        R"([{"id":"done","title":"Book","conversion_type":"tabs","source_draft_id":null,)"
        R"("file_path":"/b/book.epub","filename":"book.epub","created_at":6,"completed_at":8,)"
        R"("status":"failed","error_message":"I/O error: gone"},)"
        R"({"id":"open","title":"T","conversion_type":"urls","source_draft_id":null,"file_path":null,)"
        R"("filename":null,"created_at":5,"completed_at":null,"status":"processing","error_message":null}])");
}

TEST_F(HistoryCommands, StatisticsCountExactStatusTextsOnly) {
    int next = 0;
    // All seven rows count towards the total, but only two are exactly "success" and one exactly
    // "failed". Different case, a leading or trailing space, and "processing" add to the total
    // alone, hence [7,2,1].
    for (const char* status :
         {"success", "success", "failed", "processing", "Success", " failed", "success "}) {
        ++next;
        add_run("r" + std::to_string(next), next, status);
    }
    EXPECT_EQ(invoke("get_conversion_statistics"), "[7,2,1]");
}

TEST_F(HistoryCommands, AtStartUpWhatAnEarlierRunLeftIsCleared) {
    add_run("done", 1, "success");
    add_run("killed", 2, "processing");
    const auto scratch_root = home.path() / "temp";
    const auto left_scratch = scratch_root / ".tmpAb12Cd";
    write_file(left_scratch / "chapter_1.html", "<p>x</p>");
    // A plain file beside the scratch folder, which must survive even the clean-up that deletes
    // scratch folders.
    write_file(scratch_root / "notes.txt", "kept");
    // A PDF conversion that was never resumed, and a dump of debug mode beside it.
    const auto left_pdf_work = mossfell / "debug" / "pdf_temp" / "Paper_20261215_231500";
    write_file(left_pdf_work / "content.md", "# Paper");
    write_file(mossfell / "debug" / "mistral_ocr" / "20261215_231500_Paper.md", "# Paper");

    // Asked to keep scratch folders: only the history is cleared.
    clean_up_after_earlier_runs(*dispatcher.states.database_manager, mossfell, scratch_root, true,
                                home.path() / "books");
    EXPECT_TRUE(std::filesystem::exists(left_scratch));
    EXPECT_TRUE(std::filesystem::exists(left_pdf_work));
    // Both folders are kept, yet the "processing" run now counts as failed: closing interrupted
    // runs does not depend on the keep flag.
    EXPECT_EQ(invoke("get_conversion_statistics"), "[2,1,1]");
    // The killed run has the later time, 2 against 1, so it is first in the listing.
    const json killed = invoke_value("get_conversion_history").at(0);
    EXPECT_EQ(killed.at("id"), "killed");
    EXPECT_EQ(killed.at("status"), "failed");
    EXPECT_EQ(killed.at("error_message"), kInterruptedConversionMessage);
    EXPECT_TRUE(killed.at("completed_at").is_number_integer());

    // With the flag off, the scratch folder and the PDF work folder go, while the dump under the
    // same debug folder stays.
    clean_up_after_earlier_runs(*dispatcher.states.database_manager, mossfell, scratch_root, false,
                                home.path() / "books");
    EXPECT_FALSE(std::filesystem::exists(left_scratch));
    EXPECT_FALSE(std::filesystem::exists(left_pdf_work));
    EXPECT_TRUE(std::filesystem::exists(mossfell / "debug" / "mistral_ocr" / "20261215_231500_Paper.md"))
        << "what debug mode asked to keep stays";
    EXPECT_TRUE(std::filesystem::exists(scratch_root / "notes.txt"));
    // The run was already closed by the first clean-up, so a second one changes no counts.
    EXPECT_EQ(invoke("get_conversion_statistics"), "[2,1,1]");
}

TEST_F(HistoryCommands, DatabaseFailuresAreAnsweredWithTheCommandsTexts) {
    sql("DROP TABLE ebooks_library");
    sql("DROP TABLE conversion_history");
    // Both commands report the same inner database error, and only the text in front tells which
    // one failed.
    EXPECT_EQ(invoke("get_conversion_history"),
              std::unexpected(
                  std::string("Failed to get conversion history: Internal Error: Database query failed: "
                              "no such table: conversion_history")));
    EXPECT_EQ(invoke("get_conversion_statistics"),
              std::unexpected(std::string("Failed to get statistics: Internal Error: Database query failed: "
                                          "no such table: conversion_history")));
}

}  // namespace
}  // namespace quirevane::command_tests
