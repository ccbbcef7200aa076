// The conversions of stored input through the dispatcher: drafts of the database, drafts and
// projects of the file store.

#include <gmock/gmock.h>

#include "conversion_fixture.hpp"
#include "records/command_results.hpp"
#include "records/projects.hpp"

namespace quirevane::testing {
namespace {

using ::testing::StartsWith;

// nlohmann::json turns a braced list of pairs that start with a string into an object, so the id
// "d1" gives {"draftId":"d1"}. The draft commands look the id up by that key; the project commands
// look for projectId.
json draft_argument(const std::string& id) {
    return {{"draftId", id}};
}
json project_argument(const std::string& id) {
    return {{"projectId", id}};
}

using DatabaseDraftConversion = ConversionCommandTest;

// One reachable address is enough for a book: /a is served and /missing has no page, yet the run
// ends with a file, a history row, a library row and no draft.
TEST_F(DatabaseDraftConversion, AUrlDraftBecomesABookAndLeavesTheTable) {
    pages.page("/a", article_page("Alpha"));
    const std::vector<std::string> urls{pages.url("/a"), pages.url("/missing")};
    // The content column of a urls draft holds a JSON array as text, here with two addresses. The
    // title also names the file, so "Saved Links" has to come out as "Saved Links.epub".
    add_database_draft("draft-1", "urls", "Saved Links", records::write_compact(urls));

    const auto outcome = invoke("convert_draft_urls_db", draft_argument("draft-1"));
    ASSERT_TRUE(outcome) << outcome.error();
    const fs::path book = output_dir / "Saved Links.epub";
    // Some addresses failed: the message stays the same and no per-address results are answered.
    EXPECT_EQ(*outcome, records::write_compact(
                            records::ConversionResult{true, "Draft urls converted successfully",
                                                      book.string(), "Saved Links.epub", std::nullopt}));
    expect_valid_book(book);

    const auto runs = history();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0]["title"], "Saved Links");
    EXPECT_EQ(runs[0]["conversion_type"], "urls");
    EXPECT_EQ(runs[0]["status"], "success");
    // Removing the converted draft cleared the history row's reference to it.
    EXPECT_TRUE(runs[0]["source_draft_id"].is_null());
    // The library row is tied to the run that made it: its conversion_history_id must equal the id
    // of the single history row read above.
    const auto books = library();
    ASSERT_EQ(books.size(), 1u);
    EXPECT_EQ(books[0]["original_format"], "urls");
    EXPECT_EQ(books[0]["conversion_history_id"], runs[0]["id"]);
    EXPECT_TRUE(drafts().empty());
    EXPECT_TRUE(events.emitted().empty());
    EXPECT_TRUE(usage_events().empty());
}

// No page is registered here, so the book has to come from the two tabs stored in the draft. The
// recorded type and format must follow the draft's kind, "tabs" rather than "urls".
TEST_F(DatabaseDraftConversion, ATabsDraftBecomesABookAndLeavesTheTable) {
    add_database_draft("draft-2", "tabs", "Saved Tabs",
                       records::write_tab_list({sample_tab("One"), sample_tab("Two")}));
    const json answer = answer_of(invoke("convert_draft_tabs_db", draft_argument("draft-2")));
    EXPECT_EQ(answer["message"], "Draft tabs converted successfully");
    EXPECT_TRUE(answer["url_results"].is_null());
    expect_valid_book(answer["file_path"].get<std::string>());

    const auto runs = history();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0]["conversion_type"], "tabs");
    EXPECT_EQ(runs[0]["status"], "success");
    ASSERT_EQ(library().size(), 1u);
    EXPECT_EQ(library()[0]["original_format"], "tabs");
    EXPECT_EQ(library()[0]["title"], "Saved Tabs");
    EXPECT_TRUE(drafts().empty());
    EXPECT_TRUE(usage_events().empty());
}

// Each refusal happens while the arguments or the draft are being read, before a run is recorded.
// That is why the history must stay empty and the three drafts, the unreadable one included, must
// remain.
TEST_F(DatabaseDraftConversion, ADraftThatCannotBeReadWritesNothing) {
    add_database_draft("tabs-draft", "tabs", "Tabs", records::write_tab_list({sample_tab("One")}));
    add_database_draft("urls-draft", "urls", "Links", "[\"https://example.org\"]");
    // The kind is right for the urls command, so the lookup finds this row and only the parsing of
    // its content fails. That separates "Internal Error" from the "Not Found" cases.
    add_database_draft("broken-draft", "urls", "Broken", "not json");
    // A draft of the other kind is answered exactly like a missing one: tabs-draft exists, but the
    // urls command reports it as not found. Expected texts that end in a colon and a space stop
    // before the detail that follows them.
    expect_refused({
        {"convert_draft_urls_db", draft_argument("nowhere"),
         "Failed to get draft: Not Found: Draft nowhere not found"},
        {"convert_draft_urls_db", draft_argument("tabs-draft"),
         "Failed to get draft: Not Found: Draft tabs-draft not found"},
        {"convert_draft_tabs_db", draft_argument("urls-draft"),
         "Failed to get draft: Not Found: Draft urls-draft not found"},
        {"convert_draft_urls_db", draft_argument("broken-draft"),
         "Failed to get draft: Internal Error: Deserialization failed: "},
        {"convert_draft_tabs_db", json::object(),
         "invalid args `draftId` for command `convert_draft_tabs_db`: "},
        {"convert_draft_urls_db", json{{"draftId", 7}},
         "invalid args `draftId` for command `convert_draft_urls_db`: "},
    });
    EXPECT_TRUE(history().empty());
    EXPECT_EQ(drafts().size(), 3u);
}

// A failed run keeps both its source draft and the reference to it, unlike a successful one, where
// removing the draft clears source_draft_id. A maintainer who moves the removal ahead of the
// conversion would lose the user's input here.
TEST_F(DatabaseDraftConversion, AFailedConversionKeepsTheDraftAndNamesItInHistory) {
    add_database_draft("dead-links", "urls", "Dead", records::write_compact(std::vector{pages.url("/gone")}));
    add_database_draft("tabs-draft", "tabs", "Tabs", records::write_tab_list({sample_tab("One")}));
    // This comes after both drafts are stored and before either command runs. The urls draft still
    // reports that its addresses failed, not an output error, so that failure is the one that
    // surfaces when both conditions hold.
    make_output_unwritable();

    const auto urls = invoke("convert_draft_urls_db", draft_argument("dead-links"));
    ASSERT_FALSE(urls);
    EXPECT_EQ(urls.error(), "Failed to convert draft urls: Processing error: All URLs failed to process");
    const auto tabs = invoke("convert_draft_tabs_db", draft_argument("tabs-draft"));
    ASSERT_FALSE(tabs);
    EXPECT_THAT(tabs.error(), StartsWith("Failed to convert draft tabs: "));

    // The rows are expected in the order of the two invocations: the urls run at index 0, the tabs
    // run at index 1.
    const auto runs = history();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0]["status"], "failed");
    EXPECT_EQ(runs[0]["source_draft_id"], "dead-links");
    EXPECT_EQ(runs[0]["error_message"], "Processing error: All URLs failed to process");
    EXPECT_EQ(runs[1]["status"], "failed");
    EXPECT_EQ(runs[1]["source_draft_id"], "tabs-draft");
    // The history keeps the error without the command's own prefix. For the urls run, "Failed to
    // convert draft urls: Processing error: ..." is stored as "Processing error: ..."; the tabs
    // text is cut the same way because its tail is not spelled out here.
    EXPECT_EQ(runs[1]["error_message"],
              tabs.error().substr(std::string("Failed to convert draft tabs: ").size()));
    EXPECT_TRUE(library().empty());
    EXPECT_EQ(drafts().size(), 2u);
}

// Once the book is written, trouble in the database may change the message but not the outcome.
// Two triggers make the library insert and the draft removal fail, while the conversion itself is
// left to work.
TEST_F(DatabaseDraftConversion, FailedBookKeepingLeavesTheConversionASuccess) {
    add_database_draft("draft-3", "tabs", "Kept", records::write_tab_list({sample_tab("One")}));
    // RAISE(ABORT) makes SQLite fail the insert with the given text, which is how "library
    // refused" ends up inside the expected message.
    execute(
        "CREATE TRIGGER refuse_library BEFORE INSERT ON ebooks_library "
        "BEGIN SELECT RAISE(ABORT, 'library refused'); END");
    // SQLite runs this trigger once per row to be deleted, so it refuses the removal only when the
    // delete really matches the draft. Its text is absent from the answer: only the library
    // failure is reported to the caller.
    execute(
        "CREATE TRIGGER refuse_draft_removal BEFORE DELETE ON drafts "
        "BEGIN SELECT RAISE(ABORT, 'removal refused'); END");
    const json answer = answer_of(invoke("convert_draft_tabs_db", draft_argument("draft-3")));
    EXPECT_EQ(answer["message"],
              "Draft tabs converted successfully. The book was written to " +
                  answer["file_path"].get<std::string>() +
                  " but could not be added to the library: Internal Error: Database insert "
                  "failed: library refused; it is added when Quirevane starts next");
    EXPECT_TRUE(fs::is_regular_file(answer["file_path"].get<std::string>()));
    ASSERT_EQ(history().size(), 1u);
    // The history row waits for the library row, which the next start makes.
    EXPECT_EQ(history()[0]["status"], "processing");
    // The removal's transaction rolled back: the draft and the reference to it stay.
    EXPECT_EQ(history()[0]["source_draft_id"], "draft-3");
    EXPECT_TRUE(library().empty());
    EXPECT_EQ(drafts().size(), 1u);
}

using FileStoreConversion = ConversionCommandTest;

// The values are given by position, so their order must match the record's fields. The list is
// taken by value and moved in, which lets callers pass a braced list.
records::DraftUrlsProject urls_draft(const std::string& id, const std::string& title,
                                     std::vector<std::string> urls) {
    return {id, title, 1700000000, std::move(urls), "http_api"};
}
records::DraftTabsProject tabs_draft(const std::string& id, const std::string& title) {
    return {id, title, 1700000000, {sample_tab("One"), sample_tab("Two")}, "http_api"};
}

// The file store follows the same rule as the database for partly failed addresses, but it keeps
// no books: success leaves neither a history row nor a library row.
TEST_F(FileStoreConversion, AUrlDraftBecomesABookAndItsFolderIsRemoved) {
    pages.page("/a", article_page("Alpha"));
    // The id is given twice, as the entry's name in the store and inside the record; the two are
    // kept equal here, as "d1".
    const fs::path folder = store_entry("drafts/urls", "d1", "draft.json",
                                        urls_draft("d1", "Links", {pages.url("/a"), pages.url("/missing")}));
    const auto outcome = invoke("convert_draft_urls_project", draft_argument("d1"));
    ASSERT_TRUE(outcome) << outcome.error();
    const fs::path book = output_dir / "Links.epub";
    EXPECT_EQ(*outcome, records::write_compact(
                            records::ConversionResult{true, "Draft URLs project converted successfully",
                                                      book.string(), "Links.epub", std::nullopt}));
    expect_valid_book(book);
    // The whole entry folder must go, not just the draft.json in it.
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(history().empty());
    EXPECT_TRUE(library().empty());
    EXPECT_TRUE(events.emitted().empty());
    EXPECT_TRUE(usage_events().empty());
}

TEST_F(FileStoreConversion, ATabsDraftIsConvertedOnce) {
    const fs::path folder = store_entry("drafts/tabs", "t1", "draft.json", tabs_draft("t1", "Tab Draft"));
    const json answer = answer_of(invoke("convert_draft_tabs_project", draft_argument("t1")));
    EXPECT_EQ(answer["message"], "Draft tabs project converted successfully");
    EXPECT_TRUE(answer["url_results"].is_null());
    expect_valid_book(answer["file_path"].get<std::string>());
    EXPECT_FALSE(fs::exists(folder));

    // The first conversion removed the entry, so the same id now fails at the lookup and no second
    // book is made.
    const auto again = invoke("convert_draft_tabs_project", draft_argument("t1"));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "Failed to get draft project: Not Found: Draft t1 not found");
    EXPECT_TRUE(history().empty());
}

// A stored project is not used up by its conversion, unlike a draft. The second run therefore
// finds the same input and must also avoid the first book's name: "Kept Project.epub" is taken, so
// it gets "Kept Project (2).epub".
TEST_F(FileStoreConversion, AStoredTabsProjectStaysAndConvertsAgainUnderANewName) {
    // The last value names a folder that this test does not create; both conversions have to
    // succeed without it.
    records::StoredTabsProject project{
        "p1", "Kept Project", 1700000000, {sample_tab("One")}, (home.path() / "no-such-images").string()};
    const fs::path folder = store_entry("tabs", "p1", "project.json", project);
    const json first = answer_of(invoke("convert_stored_tabs_project", project_argument("p1")));
    const json second = answer_of(invoke("convert_stored_tabs_project", project_argument("p1")));
    EXPECT_EQ(first["message"], "Tabs project converted successfully");
    EXPECT_EQ(first["filename"], "Kept Project.epub");
    EXPECT_EQ(second["filename"], "Kept Project (2).epub");
    expect_valid_book(first["file_path"].get<std::string>());
    expect_valid_book(second["file_path"].get<std::string>());
    EXPECT_TRUE(fs::exists(folder / "project.json"));
    EXPECT_TRUE(library().empty());
}

// Two outcomes are tried against the same rule: u1 has one working address and gives a book, u2
// has none and gives an error. Neither may remove project.json.
TEST_F(FileStoreConversion, AStoredUrlsProjectStaysWhateverItsConversionGave) {
    pages.page("/a", article_page("Alpha"));
    const fs::path partial = store_entry(
        "urls", "u1", "project.json",
        records::StoredUrlsProject{"u1", "Partly", 1700000000, {pages.url("/a"), pages.url("/missing")}});
    const fs::path failing =
        store_entry("urls", "u2", "project.json",
                    records::StoredUrlsProject{"u2", "Never", 1700000000, {pages.url("/gone")}});
    const json answer = answer_of(invoke("convert_stored_urls_project", project_argument("u1")));
    EXPECT_EQ(answer["message"], "URLs project converted successfully");
    EXPECT_TRUE(answer["url_results"].is_null());
    expect_valid_book(answer["file_path"].get<std::string>());

    const auto failed = invoke("convert_stored_urls_project", project_argument("u2"));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Failed to convert URLs project: Processing error: All URLs failed to process");
    EXPECT_TRUE(fs::exists(partial / "project.json"));
    EXPECT_TRUE(fs::exists(failing / "project.json"));
    EXPECT_TRUE(events.emitted().empty());
}

// The cases cover a missing entry, a damaged file, ids that climb out of the store and an absent
// argument. None of them may touch the files or even create the output folder.
TEST_F(FileStoreConversion, EntriesThatCannotBeReadAreReported) {
    const fs::path broken = store_root / "drafts/urls/broken";
    fs::create_directories(broken);
    // The closing brace is left out, so the entry is found but its JSON cannot be parsed. The
    // temporary stream is destroyed at the end of the statement, which writes and closes the file
    // before the command reads it.
    std::ofstream(broken / "draft.json") << "{\"id\": \"broken\"";
    // An entry outside the store that a path-like id would reach.
    const fs::path outside = home.path() / "outside";
    // The file holds a complete tabs draft, so reading it would succeed. From drafts/tabs, the
    // three ".." steps of "../../../outside" leave tabs, drafts and the store root; "Not Found"
    // thus shows that the id was refused, not that nothing was there.
    fs::create_directories(outside);
    std::ofstream(outside / "draft.json") << records::write_compact(tabs_draft("outside", "Outside"));

    expect_refused({
        {"convert_draft_urls_project", draft_argument("nowhere"),
         "Failed to get draft project: Not Found: Draft nowhere not found"},
        {"convert_draft_tabs_project", draft_argument("nowhere"),
         "Failed to get draft project: Not Found: Draft nowhere not found"},
        {"convert_stored_urls_project", project_argument("nowhere"),
         "Failed to get project: Not Found: Project nowhere not found"},
        {"convert_stored_tabs_project", project_argument("nowhere"),
         "Failed to get project: Not Found: Project nowhere not found"},
        {"convert_draft_urls_project", draft_argument("broken"),
         "Failed to get draft project: Internal Error: Cannot parse draft file: "},
        {"convert_draft_tabs_project", draft_argument("../../../outside"),
         "Failed to get draft project: Not Found: Draft ../../../outside not found"},
        {"convert_draft_tabs_project", draft_argument(".."),
         "Failed to get draft project: Not Found: Draft .. not found"},
        {"convert_stored_tabs_project", json::object(),
         "invalid args `projectId` for command `convert_stored_tabs_project`: "},
    });
    EXPECT_TRUE(fs::exists(broken / "draft.json"));
    EXPECT_TRUE(fs::exists(outside / "draft.json"));
    EXPECT_FALSE(fs::exists(output_dir));
}

// Both kinds of draft keep their draft.json when no book results, so the folder may be removed
// only after the conversion has succeeded.
TEST_F(FileStoreConversion, AFailedConversionKeepsTheDraft) {
    const fs::path folder = store_entry("drafts/tabs", "t2", "draft.json", tabs_draft("t2", "Stays"));
    const fs::path links =
        store_entry("drafts/urls", "d2", "draft.json", urls_draft("d2", "Dead", {pages.url("/gone")}));
    make_output_unwritable();

    const auto tabs = invoke("convert_draft_tabs_project", draft_argument("t2"));
    ASSERT_FALSE(tabs);
    EXPECT_THAT(tabs.error(), StartsWith("Failed to convert draft tabs project: "));
    const auto urls = invoke("convert_draft_urls_project", draft_argument("d2"));
    ASSERT_FALSE(urls);
    EXPECT_EQ(urls.error(),
              "Failed to convert draft URLs project: Processing error: All URLs failed to process");
    EXPECT_TRUE(fs::exists(folder / "draft.json"));
    EXPECT_TRUE(fs::exists(links / "draft.json"));
}

// Leaves the store's lock broken, as a holder that failed inside it does.
void break_lock(storage::StorageManagerState& store) {
    // The guard has to live inside the try block: the exception then destroys it during unwinding,
    // while the failure is still in flight. Declared outside, it would be released normally after
    // the catch. The exception is swallowed so that the caller can go on with a broken lock.
    try {
        auto guard = store.lock();
        throw std::runtime_error("failure while holding the store");
    } catch (const std::runtime_error&) {
    }
}

// Only the tabs draft t3 exists, so the other three commands would answer "Not Found" if they
// looked for their entry first. Getting the lock error from all four shows that the lock is
// checked before the lookup.
TEST_F(FileStoreConversion, ABrokenLockIsReportedBeforeReading) {
    store_entry("drafts/tabs", "t3", "draft.json", tabs_draft("t3", "Locked"));
    break_lock(*dispatcher.states.storage_manager);
    for (const auto& [command, key] :
         std::vector<std::pair<std::string, std::string>>{{"convert_draft_urls_project", "draftId"},
                                                          {"convert_draft_tabs_project", "draftId"},
                                                          {"convert_stored_urls_project", "projectId"},
                                                          {"convert_stored_tabs_project", "projectId"}}) {
        const auto outcome = invoke(command, {{key, "t3"}});
        ASSERT_FALSE(outcome) << command;
        EXPECT_EQ(outcome.error(), "Failed to lock storage: poisoned lock: another task failed inside")
            << command;
    }
    EXPECT_FALSE(fs::exists(output_dir));
}

// The draft is read under a working lock, since its address is what leads to the fetch. The lock
// breaks after that, so the later removal cannot take it: the book still counts as a success and
// the folder stays. A command that held the lock while fetching would leave the handler waiting
// for it.
TEST_F(FileStoreConversion, ALockBrokenDuringTheConversionLeavesItASuccessAndKeepsTheDraft) {
    // The page's handler breaks the lock while the engine fetches it.
    pages.route("/a", [this](const httplib::Request&, httplib::Response& response) {
        break_lock(*dispatcher.states.storage_manager);
        test_support::answer(response, 200, article_page("Alpha"));
    });
    const fs::path folder =
        store_entry("drafts/urls", "d3", "draft.json", urls_draft("d3", "Late", {pages.url("/a")}));
    const json answer = answer_of(invoke("convert_draft_urls_project", draft_argument("d3")));
    EXPECT_EQ(answer["message"], "Draft URLs project converted successfully");
    expect_valid_book(answer["file_path"].get<std::string>());
    EXPECT_TRUE(fs::exists(folder / "draft.json"));
}

}  // namespace
}  // namespace quirevane::testing
