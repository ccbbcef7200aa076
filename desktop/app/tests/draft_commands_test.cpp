/*
 * Writes draft rows with raw SQL, or draft files under the store folder, then runs the draft and
 * migration commands and compares their answers, mostly as exact JSON text. URL drafts and tab
 * drafts share one table and differ in draft_type, so many cases store both kinds and check that a
 * command for one never shows the other. Failures come back as the error side of the outcome, with
 * the command's own text in front of the inner error.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "store_command_fixture.hpp"

namespace quirevane::command_tests {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::StartsWith;

// Spliced unchanged into expected answers, so its compact spacing and key order must match what
// the commands write; a reformatted but equal JSON text would fail those comparisons.
constexpr const char* one_tab =
    R"([{"title":"T","url":"https://t.test/","content":"<p>hi</p>","images":[{"url":"i.png","alt":"a","width":1,"height":2}]}])";

class DraftCommands : public StoreCommandTest {
protected:
    // Stores `data` exactly as given, which lets a case plant text that is not JSON or that
    // belongs to the other kind. The source is fixed to 'manual', which the expected answers
    // repeat.
    void add_draft(const std::string& id, const std::string& type, std::int64_t created_at,
                   const std::string& data, const std::string& title = "Draft") {
        sql("INSERT INTO drafts (id, title, draft_type, source, created_at, data) VALUES (?, ?, ?, 'manual', "
            "?, ?)",
            {id, title, type, created_at, data});
    }
};

TEST_F(DraftCommands, ListingsAreEmptyOnAFreshDatabase) {
    EXPECT_EQ(invoke("list_draft_urls_db"), "[]");
    EXPECT_EQ(invoke("list_draft_tabs_db"), "[]");
}

// The times go in as 100, 300, 200, so neither insertion order nor its reverse gives the expected
// 300, 200, 100. The spaces in u300's data are gone from the answer, which shows that the stored
// text is parsed and written anew.
TEST_F(DraftCommands, EachListingShowsItsOwnKindNewestFirst) {
    add_draft("u100", "urls", 100, R"(["https://a.test/"])");
    add_draft("u300", "urls", 300, R"( [ "https://b.test/" , "https://c.test/" ] )");
    add_draft("u200", "urls", 200, "[]");
    // Time 150 lies between two of the URL drafts, so a listing that ignored the kind would show
    // this row in the middle.
    add_draft("t1", "tabs", 150, one_tab, "Tabs");

    EXPECT_EQ(
        invoke("list_draft_urls_db"),
        R"([{"id":"u300","title":"Draft","created_at":300,"urls":["https://b.test/","https://c.test/"],)"
        R"("source":"manual"},)"
        R"({"id":"u200","title":"Draft","created_at":200,"urls":[],"source":"manual"},)"
        R"({"id":"u100","title":"Draft","created_at":100,"urls":["https://a.test/"],"source":"manual"}])");
    EXPECT_EQ(invoke("list_draft_tabs_db"),
              std::string(R"([{"id":"t1","title":"Tabs","created_at":150,"tabs":)") + one_tab +
                  R"(,"source":"manual"}])");
}

// An unreadable row is not skipped: the whole listing of its kind fails, even with a good row
// beside it.
TEST_F(DraftCommands, OneUnreadableDraftFailsOnlyTheListingOfItsKind) {
    add_draft("good", "urls", 1, R"(["https://a.test/"])");
    add_draft("bad", "urls", 2, "not json");
    add_draft("tabs-draft", "tabs", 3, one_tab);
    auto urls = invoke("list_draft_urls_db");
    ASSERT_FALSE(urls);
    EXPECT_THAT(urls.error(),
                StartsWith("Failed to list draft urls: Internal Error: Deserialization failed: "));
    EXPECT_EQ(invoke_value("list_draft_tabs_db").size(), 1u);

    // Well-formed JSON is not enough: this array holds a string where a tab object is expected, so
    // the tab listing that worked just before now fails too.
    add_draft("not-tabs", "tabs", 4, R"(["https://a.test/"])");
    auto tabs = invoke("list_draft_tabs_db");
    ASSERT_FALSE(tabs);
    EXPECT_THAT(tabs.error(),
                StartsWith("Failed to list draft tabs: Internal Error: Deserialization failed: "));
}

TEST_F(DraftCommands, ReadingOneDraftFindsOnlyItsKind) {
    add_draft("u1", "urls", 10, R"(["https://a.test/"])");
    add_draft("t1", "tabs", 20, one_tab);
    EXPECT_EQ(invoke("get_draft_urls_db", {{"draftId", "u1"}}),
              R"({"id":"u1","title":"Draft","created_at":10,"urls":["https://a.test/"],"source":"manual"})");
    EXPECT_EQ(invoke("get_draft_tabs_db", {{"draftId", "t1"}}),
              std::string(R"({"id":"t1","title":"Draft","created_at":20,"tabs":)") + one_tab +
                  R"(,"source":"manual"})");

    // The id exists but under the other kind, and the answer is a plain Not Found naming the id
    // asked for.
    EXPECT_EQ(invoke("get_draft_urls_db", {{"draftId", "t1"}}),
              std::unexpected(std::string("Failed to get draft urls: Not Found: Draft t1 not found")));
    EXPECT_EQ(invoke("get_draft_tabs_db", {{"draftId", "u1"}}),
              std::unexpected(std::string("Failed to get draft tabs: Not Found: Draft u1 not found")));
    // A number is not converted to a text id; the refusal names the argument and the command.
    auto refused = invoke("get_draft_urls_db", {{"draftId", 7}});
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error(), StartsWith("invalid args `draftId` for command `get_draft_urls_db`: "));
}

// One command serves both kinds. The first call removes the row, so the second finds nothing and
// answers Not Found instead of repeating the success.
TEST_F(DraftCommands, DeletingADraftOfEitherKindWorksOnce) {
    add_draft("u1", "urls", 10, "[]");
    add_draft("t1", "tabs", 20, "[]");
    for (const char* id : {"u1", "t1"}) {
        EXPECT_EQ(invoke("delete_draft_db", {{"draftId", id}}), R"("Draft deleted successfully")");
        EXPECT_EQ(
            invoke("delete_draft_db", {{"draftId", id}}),
            std::unexpected("Failed to delete draft: Not Found: Draft " + std::string(id) + " not found"));
    }
    EXPECT_EQ(invoke("list_draft_urls_db"), "[]");
    EXPECT_EQ(invoke("list_draft_tabs_db"), "[]");
}

TEST_F(DraftCommands, ADraftThatAConversionNamesCanBeDeletedAndTheHistoryRowStays) {
    add_draft("u1", "urls", 10, "[]");
    sql("INSERT INTO conversion_history (id, title, conversion_type, source_draft_id, created_at, status) "
        "VALUES ('run', 'Draft', 'urls', 'u1', 11, 'success')");
    EXPECT_EQ(invoke("delete_draft_db", {{"draftId", "u1"}}), R"("Draft deleted successfully")");
    const auto history = invoke_value("get_conversion_history");
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0]["id"], "run");
    // Deleting the draft is neither blocked by the run that names it nor carried over to that run:
    // only the reference becomes null.
    EXPECT_EQ(history[0]["source_draft_id"], nullptr);
}

TEST_F(DraftCommands, MigrationCopiesTheFileStoreDraftsAndLeavesTheFiles) {
    const auto tabs_file = store_root / "drafts/tabs/a/draft.json";
    const auto urls_file = store_root / "drafts/urls/b/draft.json";
    write_file(tabs_file,
               std::string(R"({"id":"a","title":"Tabs draft","created_at":5,"source":"http_api","tabs":)") +
                   one_tab + "}");
    write_file(
        urls_file,
        R"({"id":"b","title":"Urls draft","created_at":5,"urls":["https://a.test/"],"source":"manual"})");
    // An unfinished JSON object must not stop the migration: the command still reports success,
    // and the URL listing below holds just the one readable draft.
    write_file(store_root / "drafts/urls/broken/draft.json", "{");

    EXPECT_EQ(invoke("migrate_file_storage_to_db"),
              R"("File storage data migrated to database successfully")");
    const auto urls = invoke_value("list_draft_urls_db");
    ASSERT_EQ(urls.size(), 1u);
    EXPECT_EQ(urls[0]["title"], "Urls draft");
    // The copy gets a new id instead of the file's "b", which is why a second run adds a second
    // row and does not collide with the first.
    EXPECT_NE(urls[0]["id"], "b");
    EXPECT_EQ(urls[0]["urls"], json({"https://a.test/"}));
    const auto tabs = invoke_value("list_draft_tabs_db");
    ASSERT_EQ(tabs.size(), 1u);
    EXPECT_EQ(tabs[0]["tabs"], json::parse(one_tab));
    EXPECT_TRUE(fs::exists(tabs_file));
    EXPECT_TRUE(fs::exists(urls_file));

    // A second run copies everything again under new ids.
    EXPECT_EQ(invoke("migrate_file_storage_to_db"),
              R"("File storage data migrated to database successfully")");
    EXPECT_EQ(invoke_value("list_draft_urls_db").size(), 2u);
}

TEST_F(DraftCommands, MigrationFailuresAreAnsweredWithTheCommandsTexts) {
    // A plain file at the path of the tabs folder makes reading that folder fail, and this stops
    // the migration, unlike a single broken draft.
    write_file(store_root / "drafts/tabs", "a file where the folder should be");
    auto failed = invoke("migrate_file_storage_to_db");
    ASSERT_FALSE(failed);
    EXPECT_THAT(failed.error(),
                StartsWith("Migration failed: Internal Error: Cannot read drafts directory: "));

    // The blocking file is still in place, yet the lock error is what comes back: the lock is
    // taken before the folders are read. This step comes last because the folder error needs a
    // working lock.
    break_store_lock();
    EXPECT_EQ(
        invoke("migrate_file_storage_to_db"),
        std::unexpected(std::string("Failed to lock storage: poisoned lock: another task failed inside")));
}

}  // namespace
}  // namespace quirevane::command_tests
