/*
 * Runs the database operations for conversion history, the ebook library and drafts against a real
 * database file, then reads the tables back with plain SQL to see what was stored. Each test
 * starts from the fixture, which opens a new database in its own scratch folder. Rows are put in
 * either through the operation under test or through helpers that borrow a pooled connection,
 * which lets tests store values and times the operations would not choose themselves. Results are
 * then compared with the raw row, with the returned record or with the exact error.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "infrastructure/logging.hpp"
#include "log_capture.hpp"
#include "records/json/json_io.hpp"
#include "records/tab_info.hpp"
#include "scratch_folder.hpp"
#include "storage/database.hpp"
#include "storage/storage_support.hpp"
#include "storage/tests/database_test_access.hpp"
#include "storage/tests/quiet_database.hpp"

namespace quirevane::storage {
namespace {

using infrastructure::AppErrorKind;
using test_support::ScratchFolder;
using test_support::write_file;
using ::testing::HasSubstr;

// Holds one open database per test, so rows and counts never carry over from one test to the next.
// The helpers take a connection from the manager's own pool and give it back when they return, so
// the operation called next finds the pool as it was.
class DatabaseStatements : public ::testing::Test {
protected:
    // A failed assertion here is fatal, so the test body does not run with an empty database
    // member.
    void SetUp() override {
        auto opened = testing::open_quietly(folder.path() / "quirevane.db");
        ASSERT_TRUE(opened) << app_error_message(opened.error());
        database.emplace(std::move(*opened));
    }

    // Runs a query that must match exactly one row and returns a copy of that row. Zero rows or
    // two rows count as a failure, reported with the SQL text, so a lookup by id also proves that
    // the row exists.
    SqlRow row(const std::string& sql, const std::vector<SqlValue>& values = {}) {
        auto connection = DatabaseManagerTestAccess::pool(*database)->acquire();
        auto rows = (*connection)->query(sql, values);
        EXPECT_TRUE(rows && rows->size() == 1) << sql;
        return rows->front();
    }

    // Executes a statement that returns nothing of interest. The assertion leaves only this helper
    // when it fails; the calling test records the failure and goes on.
    void sql(const std::string& statement) {
        auto connection = DatabaseManagerTestAccess::pool(*database)->acquire();
        ASSERT_TRUE((*connection)->execute(statement)) << statement;
    }

    // Stores a draft without going through the application's own code, so the data text is not
    // checked and may be broken on purpose. The statement names no columns, so the six values must
    // follow the table's column order: id, title, type, source, creation time, data. The time is
    // -2 for each draft until a test changes it.
    void insert_draft(const std::string& id, const std::string& type, const std::string& data) {
        auto connection = DatabaseManagerTestAccess::pool(*database)->acquire();
        ASSERT_TRUE((*connection)
                        ->execute("INSERT INTO drafts VALUES (?, ?, ?, ?, ?, ?)",
                                  {id, "Draft " + id, type, "http_api", std::int64_t{-2}, data}));
    }

    // Adds a run with the given status and returns its new id. A failed insert is recorded and
    // yields an empty id. The check cannot be a fatal assertion, because those need a function
    // that returns void.
    std::string add_history(const std::string& status,
                            const std::optional<std::string>& draft = std::nullopt) {
        auto id = database->add_conversion_history("Book", "tabs", draft, std::nullopt, std::nullopt, status,
                                                   std::nullopt);
        EXPECT_TRUE(id) << app_error_message(id.error());
        return id.value_or("");
    }

    // Declared before the database so that it is destroyed after it: members go in reverse order,
    // and the connections are closed while their folder still exists.
    ScratchFolder folder;
    // Optional because the fixture is constructed before SetUp has opened anything to put here.
    std::optional<DatabaseManager> database;
};

// Accepts lower-case hexadecimal in groups of 8-4-4-4-12, with 4 as the first digit of the third
// group and 8, 9, a or b as the first digit of the fourth. The whole string must match, so an
// empty id or one with extra text is refused.
bool is_uuid_v4(const std::string& id) {
    static const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    return std::regex_match(id, form);
}

TEST_F(DatabaseStatements, HistoryRowGetsACompletionTimeOnlyForAFinalStatus) {
    struct Case {
        std::string status;
        bool completed;
    };
    // Just the exact lower-case words success and failed end a run. "Success", "FAILED" and the
    // unknown "done" are stored as given but leave the run without a completion time.
    for (const auto& [status, completed] :
         {Case{"processing", false}, Case{"success", true}, Case{"failed", true}, Case{"Success", false},
          Case{"FAILED", false}, Case{"done", false}}) {
        SCOPED_TRACE(status);
        const auto id = add_history(status);
        EXPECT_TRUE(is_uuid_v4(id)) << id;
        const auto inserted = row("SELECT * FROM conversion_history WHERE id = ?", {id});
        EXPECT_EQ(inserted.text("status"), status);
        if (completed) {
            // A run inserted in a final state gets the same second for both times, so equality
            // holds here and no tolerance is needed.
            EXPECT_EQ(inserted.optional_integer("completed_at"), inserted.integer("created_at"));
        } else {
            EXPECT_EQ(inserted.optional_integer("completed_at"), std::nullopt);
        }

        // The update goes by the same rule as the insert: after writing the same status again, a
        // completion time is present for the final words and still null for the others.
        ASSERT_TRUE(database->update_conversion_history(id, "/out/b.epub", "b.epub", status, std::nullopt));
        EXPECT_EQ(row("SELECT completed_at FROM conversion_history WHERE id = ?", {id})
                      .optional_integer("completed_at")
                      .has_value(),
                  completed);
    }
}

TEST_F(DatabaseStatements, InterruptedConversionsAreClosedAsFailed) {
    const auto running = add_history("processing");
    const auto succeeded = add_history("success");
    const auto failed = add_history("failed");
    // One of the three runs is still processing, so the returned count must be 1.
    auto closed = database->fail_interrupted_conversions("interrupted");
    ASSERT_TRUE(closed) << app_error_message(closed.error());
    EXPECT_EQ(*closed, 1U);
    const auto interrupted = row("SELECT * FROM conversion_history WHERE id = ?", {running});
    EXPECT_EQ(interrupted.text("status"), "failed");
    EXPECT_EQ(interrupted.optional_text("error_message"), "interrupted");
    EXPECT_TRUE(interrupted.optional_integer("completed_at").has_value());
    // The failed run was stored without an error message. A message on it now would show that the
    // call had rewritten runs that were already finished.
    for (const auto& [id, status] : {std::pair{succeeded, "success"}, std::pair{failed, "failed"}}) {
        const auto untouched = row("SELECT * FROM conversion_history WHERE id = ?", {id});
        EXPECT_EQ(untouched.text("status"), status);
        EXPECT_EQ(untouched.optional_text("error_message"), std::nullopt);
    }
    // The first call left nothing in processing, so the second closes 0 rows and still succeeds.
    // The fallback of 99 keeps an error from passing as that zero.
    EXPECT_EQ(database->fail_interrupted_conversions("interrupted").value_or(99), 0U);
}

TEST_F(DatabaseStatements, HistoryRowKeepsWhatItWasGiven) {
    // The history row refers to this draft through a foreign key, so the draft has to exist before
    // the run is added.
    insert_draft("draft-1", "tabs", "[]");
    // The clock is read before and after the insert, and the stored time must lie between the two
    // readings, both ends included.
    const auto before = unix_seconds_now();
    auto id =
        database->add_conversion_history("Title", "urls", "draft-1", "/p/x.epub", "x.epub", "failed", "boom");
    const auto after = unix_seconds_now();
    ASSERT_TRUE(id);
    const auto inserted = row("SELECT * FROM conversion_history WHERE id = ?", {*id});
    EXPECT_EQ(inserted.text("title"), "Title");
    EXPECT_EQ(inserted.text("conversion_type"), "urls");
    EXPECT_EQ(inserted.optional_text("source_draft_id"), "draft-1");
    EXPECT_EQ(inserted.optional_text("file_path"), "/p/x.epub");
    EXPECT_EQ(inserted.optional_text("filename"), "x.epub");
    EXPECT_EQ(inserted.optional_text("error_message"), "boom");
    EXPECT_GE(inserted.integer("created_at"), before);
    EXPECT_LE(inserted.integer("created_at"), after);
}

TEST_F(DatabaseStatements, UpdateRewritesEveryColumnAndCountsAnUnchangedRow) {
    const auto id = add_history("processing");
    ASSERT_TRUE(database->update_conversion_history(id, "/out/a.epub", "a.epub", "success", "note"));
    // Repeats the same values. The row is matched although nothing in it differs, and that must
    // count as a success, not as a row that was not found.
    ASSERT_TRUE(database->update_conversion_history(id, "/out/a.epub", "a.epub", "success", "note"));
    // Missing values are written as null. The path and file name from the earlier updates are
    // cleared, not kept.
    ASSERT_TRUE(database->update_conversion_history(id, std::nullopt, std::nullopt, "failed", "it broke"));
    const auto updated = row("SELECT * FROM conversion_history WHERE id = ?", {id});
    EXPECT_EQ(updated.optional_text("file_path"), std::nullopt);
    EXPECT_EQ(updated.optional_text("filename"), std::nullopt);
    EXPECT_EQ(updated.text("status"), "failed");
    EXPECT_EQ(updated.optional_text("error_message"), "it broke");
}

TEST_F(DatabaseStatements, UpdateOfAnUnknownRowIsNotFound) {
    // No row has this id, so the update touches nothing and answers NotFound with the id in the
    // message.
    auto missing =
        database->update_conversion_history("nope", std::nullopt, std::nullopt, "failed", std::nullopt);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), (AppError{AppErrorKind::NotFound, "Conversion history nope not found"}));
}

TEST_F(DatabaseStatements, EbookRowStartsWithoutTagsAndTakesTheFileSize) {
    const auto book = folder.path() / "book.epub";
    // The file holds 1234 bytes, the number expected in file_size below. The size is taken from
    // the disk, as the caller never passes one.
    write_file(book, std::string(1234, 'b'));
    const auto history = add_history("success");

    // Capturing starts after the history row has been added, so the count of three below covers
    // the three ebook inserts and nothing earlier.
    test_support::LogCapture log(infrastructure::log_target("quirevane::storage::database"));
    auto first = database->add_ebook("Book", "tabs", book.string(), "book.epub", history);
    // The same path is added a second time. Nothing makes paths unique, so this creates another
    // row with an id of its own.
    auto second = database->add_ebook("Book", "tabs", book.string(), "book.epub", std::nullopt);
    // A file that is not on disk does not stop the insert. Its row gets a null size, which stays
    // distinct from the size 0 of an empty file.
    auto missing_file =
        database->add_ebook("Gone", "pdf", (folder.path() / "gone.epub").string(), "gone.epub", std::nullopt);
    ASSERT_TRUE(first && second && missing_file);
    EXPECT_NE(*first, *second);
    EXPECT_TRUE(is_uuid_v4(*first));
    ASSERT_EQ(log.records().size(), 3u);
    EXPECT_EQ(log.records()[0].level, spdlog::level::info);
    EXPECT_EQ(log.records()[0].message, "Added ebook 'Book' to library with ID: " + *first);

    const auto with_file = row("SELECT * FROM ebooks_library WHERE id = ?", {*first});
    EXPECT_EQ(with_file.optional_integer("file_size"), 1234);
    EXPECT_EQ(with_file.text("tags"), "[]");
    EXPECT_EQ(with_file.integer("is_favorite"), 0);
    EXPECT_EQ(with_file.optional_text("notes"), std::nullopt);
    EXPECT_EQ(with_file.optional_integer("last_accessed"), std::nullopt);
    EXPECT_EQ(with_file.optional_text("conversion_history_id"), history);
    EXPECT_EQ(with_file.text("original_format"), "tabs");

    EXPECT_EQ(
        row("SELECT * FROM ebooks_library WHERE id = ?", {*second}).optional_text("conversion_history_id"),
        std::nullopt);
    EXPECT_EQ(row("SELECT * FROM ebooks_library WHERE id = ?", {*missing_file}).optional_integer("file_size"),
              std::nullopt);
}

TEST_F(DatabaseStatements, ReferencesToMissingRowsAreRefused) {
    // SQLite enforces foreign keys per connection and by default leaves them off, so this refusal
    // also shows that the pool's connections have them turned on.
    auto ebook = database->add_ebook("Book", "tabs", "/x.epub", "x.epub", "no-such-history");
    ASSERT_FALSE(ebook);
    EXPECT_EQ(ebook.error().kind, AppErrorKind::Internal);
    EXPECT_THAT(ebook.error().detail, HasSubstr("Database insert failed: FOREIGN KEY constraint failed"));

    auto history = database->add_conversion_history("Book", "tabs", "no-such-draft", std::nullopt,
                                                    std::nullopt, "processing", std::nullopt);
    ASSERT_FALSE(history);
    EXPECT_THAT(history.error().detail, HasSubstr("Database insert failed: FOREIGN KEY constraint failed"));
}

TEST_F(DatabaseStatements, DraftsAreReadByIdAndType) {
    const records::TabInfo tab{
        .title = "T", .url = "https://example.test/", .content = "<p>x</p>", .images = {}};
    insert_draft("tabs-draft", "tabs", records::write_tab_list({tab}));
    insert_draft("urls-draft", "urls", R"(["https://a.test/", "https://b.test/"])");
    // An empty list is a valid draft and must read back as one with no addresses.
    insert_draft("empty-urls", "urls", "[]");

    auto tabs = database->get_draft_tabs("tabs-draft");
    ASSERT_TRUE(tabs) << app_error_message(tabs.error());
    EXPECT_EQ(tabs->id, "tabs-draft");
    EXPECT_EQ(tabs->title, "Draft tabs-draft");
    EXPECT_EQ(tabs->source, "http_api");
    EXPECT_EQ(tabs->created_at, -2);
    EXPECT_EQ(tabs->tabs, std::vector{tab});

    auto urls = database->get_draft_urls("urls-draft");
    ASSERT_TRUE(urls);
    EXPECT_EQ(urls->urls, (std::vector<std::string>{"https://a.test/", "https://b.test/"}));
    EXPECT_TRUE(database->get_draft_urls("empty-urls")->urls.empty());

    // Both ids exist, but under the other type. Asking with the wrong type gives the same NotFound
    // answer as an id that does not exist.
    for (const auto& wrong :
         {database->get_draft_urls("tabs-draft").error(), database->get_draft_tabs("urls-draft").error()}) {
        EXPECT_EQ(wrong.kind, AppErrorKind::NotFound);
        EXPECT_THAT(wrong.detail, ::testing::MatchesRegex("Draft (tabs|urls)-draft not found"));
    }
    EXPECT_EQ(database->get_draft_tabs("missing").error(),
              (AppError{AppErrorKind::NotFound, "Draft missing not found"}));
}

TEST_F(DatabaseStatements, DraftDataThatIsNotTheExpectedJsonFailsToDeserialize) {
    insert_draft("not-json", "urls", "not json");
    insert_draft("wrong-shape", "urls", R"(["a", 1])");
    insert_draft("tabs-wrong-shape", "tabs", R"([{"title": "only a title"}])");
    // The three texts fail for different reasons: one is not JSON, one has a number among the
    // strings, one lacks keys of a tab. The caller sees the same kind and the same prefix for
    // each.
    for (const auto& failed :
         {database->get_draft_urls("not-json").error(), database->get_draft_urls("wrong-shape").error(),
          database->get_draft_tabs("tabs-wrong-shape").error()}) {
        EXPECT_EQ(failed.kind, AppErrorKind::Internal);
        EXPECT_THAT(failed.detail, ::testing::StartsWith("Deserialization failed: "));
    }
}

TEST_F(DatabaseStatements, DeletingADraftThatIsNotThereIsNotFoundEveryTime) {
    insert_draft("once", "urls", "[]");
    ASSERT_TRUE(database->delete_draft("once"));
    // The first id was deleted a moment ago and the second never existed. Both give the same
    // answer, so a repeated delete is reported and not silently accepted.
    for (const auto* id : {"once", "never"}) {
        auto again = database->delete_draft(id);
        ASSERT_FALSE(again);
        EXPECT_EQ(again.error(),
                  (AppError{AppErrorKind::NotFound, std::string("Draft ") + id + " not found"}));
    }
}

TEST_F(DatabaseStatements, DeletingAConvertedDraftKeepsItsHistoryWithoutTheReference) {
    insert_draft("converted", "tabs", "[]");
    // Two runs share the draft, so the delete has to clear the reference in more than one row.
    const auto first_run = add_history("success", "converted");
    const auto second_run = add_history("failed", "converted");
    const auto unrelated = add_history("success");

    ASSERT_TRUE(database->delete_draft("converted"));

    EXPECT_EQ(row("SELECT count(*) AS n FROM drafts").integer("n"), 0);
    // Each lookup expects one row, so this proves that the runs survived as well as that their
    // reference is now null. The unrelated run had none from the start.
    for (const auto& id : {first_run, second_run, unrelated}) {
        const auto history = row("SELECT * FROM conversion_history WHERE id = ?", {id});
        EXPECT_EQ(history.optional_text("source_draft_id"), std::nullopt);
    }
    EXPECT_EQ(row("SELECT status FROM conversion_history WHERE id = ?", {first_run}).text("status"),
              "success");
}

// The times and sizes are signed in the tables and in the records: -5 comes back as -5, not as
// the unsigned number of the same bits.
TEST_F(DatabaseStatements, NegativeTimesAndSizesComeBackAsStored) {
    insert_draft("tabs-draft", "tabs", "[]");
    insert_draft("urls-draft", "urls", "[]");
    const auto run = add_history("success");
    ASSERT_TRUE(database->add_ebook("Book", "tabs", "/gone.epub", "gone.epub", run));
    // These updates have no WHERE clause, so they reach each row inserted above.
    sql("UPDATE drafts SET created_at = -5");
    sql("UPDATE conversion_history SET created_at = -5, completed_at = -5");
    sql("UPDATE ebooks_library SET file_size = -5, created_at = -5, last_accessed = -5");

    // One way of reading: its label for failure messages, the JSON it produced, and the text that
    // JSON must contain.
    struct Case {
        std::string read;
        std::string written;
        std::string expected;
    };
    // The JSON text is compared because a wrong sign would show there: read as an unsigned 64-bit
    // number, -5 would be written as 18446744073709551611. The comma at the end of each expected
    // text stops -5 from matching the start of a longer number such as -50.
    const Case cases[] = {
        {"get_draft_tabs",
         records::serialize_draft_tabs_record(database->get_draft_tabs("tabs-draft").value()),
         R"("created_at":-5,)"},
        {"get_draft_urls",
         records::serialize_draft_urls_record(database->get_draft_urls("urls-draft").value()),
         R"("created_at":-5,)"},
        {"list_draft_tabs", records::write_compact(database->list_draft_tabs().value()),
         R"("created_at":-5,)"},
        {"list_draft_urls", records::write_compact(database->list_draft_urls().value()),
         R"("created_at":-5,)"},
        {"list_conversion_history",
         records::write_compact(database->list_conversion_history(std::nullopt).value()),
         R"("created_at":-5,"completed_at":-5,)"},
        {"list_ebooks", records::write_compact(database->list_ebooks(std::nullopt).value()),
         R"("file_size":-5,"created_at":-5,"last_accessed":-5,)"},
        {"search_ebooks", records::write_compact(database->search_ebooks("book").value()),
         R"("file_size":-5,"created_at":-5,"last_accessed":-5,)"},
    };
    for (const auto& [read, written, expected] : cases) {
        EXPECT_THAT(written, HasSubstr(expected)) << read;
    }
}

TEST_F(DatabaseStatements, DraftsAreListedByTypeNewestFirst) {
    insert_draft("old", "urls", "[]");
    insert_draft("new", "urls", R"(["https://a.test/"])");
    insert_draft("tabs", "tabs", "[]");
    // Both url drafts were stored with the time -2. Raising this one to 300 gives the order a
    // reason: 300 comes before -2.
    sql("UPDATE drafts SET created_at = 300 WHERE id = 'new'");
    auto urls = database->list_draft_urls();
    ASSERT_TRUE(urls);
    ASSERT_EQ(urls->size(), 2u);
    EXPECT_EQ((*urls)[0].id, "new");
    EXPECT_EQ((*urls)[0].urls, std::vector<std::string>{"https://a.test/"});
    EXPECT_EQ((*urls)[1].id, "old");
    EXPECT_EQ(database->list_draft_tabs().value().size(), 1u);

    // One draft that cannot be parsed fails the whole listing of its type; it is not skipped.
    // Listing the other type still works, since that query does not read this row.
    insert_draft("broken", "tabs", "not json");
    auto broken = database->list_draft_tabs();
    ASSERT_FALSE(broken);
    EXPECT_THAT(broken.error().detail, ::testing::StartsWith("Deserialization failed: "));
    EXPECT_TRUE(database->list_draft_urls());
}

TEST_F(DatabaseStatements, StatisticsCountRunsByExactStatus) {
    EXPECT_EQ(database->conversion_statistics().value().total, 0);
    // Five runs go in, but success and failed add up to 3. The processing run and the capitalised
    // "Success" appear in the total alone.
    for (const auto* status : {"success", "success", "failed", "processing", "Success"}) add_history(status);
    const auto counts = database->conversion_statistics().value();
    EXPECT_EQ(counts.total, 5);
    EXPECT_EQ(counts.success, 2);
    EXPECT_EQ(counts.failed, 1);
}

}  // namespace
}  // namespace quirevane::storage
