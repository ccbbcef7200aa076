/*
 * Checks how drafts kept as JSON files in folders are copied into the drafts table. A test writes
 * files below drafts/tabs or drafts/urls, runs the migration, and reads the table and the captured
 * log. One unreadable draft is skipped, while a drafts folder that cannot be listed fails the
 * whole run. The later tests go through the command wrapper, which takes the lock of the file
 * store first and turns errors into plain text, and they check how that lock breaks.
 */
#include "storage/file_storage_migration.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "infrastructure/logging.hpp"
#include "log_capture.hpp"
#include "records/tab_info.hpp"
#include "scoped_environment.hpp"
#include "scratch_folder.hpp"
#include "storage/tests/database_test_access.hpp"
#include "storage/tests/quiet_database.hpp"

namespace quirevane::storage {
namespace {

namespace fs = std::filesystem;
using test_support::ScopedEnvironment;
using test_support::ScratchFolder;
using test_support::write_file;
using ::testing::Contains;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;

// The id and the time 5 are values the migration must not carry over; the tests check that new
// ones replace them.
constexpr const char* tabs_draft_json =
    R"({"id":"file-id","title":"Tabs draft","created_at":5,"source":"http_api",)"
    R"("tabs":[{"title":"T","url":"https://t.test/","content":"<p>hi</p>","images":[{"url":"i.png","alt":"a","width":1,"height":2}]}]})";
// The spaces inside the list are deliberate. The stored text must come out without them, which
// shows that the list is parsed and written again, not copied as text.
constexpr const char* urls_draft_json =
    R"({"id":"file-id","title":"Urls draft","created_at":5,"urls":[ "https://a.test/" ],"source":"manual"})";

class FileStorageMigration : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = testing::open_quietly(folder.path() / "quirevane.db");
        ASSERT_TRUE(opened);
        database.emplace(std::move(*opened));
    }

    // For "tabs" this gives root/drafts/tabs. Each draft is a folder below it that holds a
    // draft.json.
    fs::path drafts(const char* kind) const { return root / "drafts" / kind; }

    // Sorting by type and then title makes positions predictable: a tabs row comes before a urls
    // row whatever the order of the copying.
    std::vector<SqlRow> rows() {
        auto connection = DatabaseManagerTestAccess::pool(*database)->acquire();
        return *(*connection)->query("SELECT * FROM drafts ORDER BY draft_type, title");
    }

    ScratchFolder folder;
    // Built from the folder member, which must therefore be declared first. Nothing creates this
    // path until a test writes below it.
    fs::path root = folder.path() / "temp_storage";
    std::optional<DatabaseManager> database;
};

TEST_F(FileStorageMigration, NoDraftsFolderCopiesNothingAndSucceeds) {
    test_support::LogCapture log(infrastructure::log_target("quirevane::storage::database"));
    // The root does not exist at all here. That counts as nothing to copy, not as an error.
    ASSERT_TRUE(database->migrate_from_file_storage(root));
    EXPECT_TRUE(rows().empty());
    const auto records = log.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].message, "Data migration from file storage completed");
}

TEST_F(FileStorageMigration, CopiesEachReadableDraftUnderANewIdAndTime) {
    write_file(drafts("tabs") / "one" / "draft.json", tabs_draft_json);
    write_file(drafts("urls") / "two" / "draft.json", urls_draft_json);
    // Taken before the run, so a creation time at or above it must come from the migration and
    // cannot be the 5 in the file.
    const auto before = std::time(nullptr);

    test_support::LogCapture log(infrastructure::log_target("quirevane::storage::database"));
    ASSERT_TRUE(database->migrate_from_file_storage(root));

    const auto copied = rows();
    ASSERT_EQ(copied.size(), 2u);
    const auto& tabs = copied[0];
    EXPECT_EQ(tabs.text("draft_type"), "tabs");
    EXPECT_EQ(tabs.text("title"), "Tabs draft");
    EXPECT_EQ(tabs.text("source"), "http_api");
    EXPECT_NE(tabs.text("id"), "file-id");
    EXPECT_GE(tabs.integer("created_at"), before);
    // The data column holds the list of tabs alone, including their images. Title and source have
    // columns of their own.
    EXPECT_EQ(
        tabs.text("data"),
        R"([{"title":"T","url":"https://t.test/","content":"<p>hi</p>","images":[{"url":"i.png","alt":"a","width":1,"height":2}]}])");
    const auto& urls = copied[1];
    EXPECT_EQ(urls.text("draft_type"), "urls");
    EXPECT_EQ(urls.text("data"), R"(["https://a.test/"])");
    EXPECT_EQ(urls.text("source"), "manual");

    // What was copied reads back through the draft statements.
    EXPECT_EQ(database->get_draft_tabs(tabs.text("id"))->tabs.size(), 1u);
    EXPECT_EQ(database->get_draft_urls(urls.text("id"))->urls, std::vector<std::string>{"https://a.test/"});

    std::vector<std::string> messages;
    for (const auto& record : log.records()) messages.push_back(record.message);
    EXPECT_THAT(messages, Contains("Stored draft tabs project 'Tabs draft' with ID: " + tabs.text("id")));
    EXPECT_THAT(messages, Contains("Stored draft urls project 'Urls draft' with ID: " + urls.text("id")));
    // The files stay where they were: drafts are copied, and the source is not removed afterwards.
    EXPECT_TRUE(fs::exists(drafts("tabs") / "one" / "draft.json"));
    EXPECT_TRUE(fs::exists(drafts("urls") / "two" / "draft.json"));
}

TEST_F(FileStorageMigration, SkipsWhatIsNotAReadableDraftAndCopiesTheRest) {
    write_file(drafts("urls") / "good" / "draft.json", urls_draft_json);
    write_file(drafts("urls") / "empty" / "draft.json",
               R"({"id":"e","title":"Empty","created_at":1,"urls":[],"source":"manual"})");
    // The content is a valid draft, but it lies directly in the kind folder and not in a folder of
    // its own, so it is passed over.
    write_file(drafts("urls") / "a-plain-file", urls_draft_json);
    fs::create_directories(drafts("urls") / "no-draft-file");
    write_file(drafts("urls") / "invalid-json" / "draft.json", "{not json");
    // Valid JSON that lacks the source key is still not a draft.
    write_file(drafts("urls") / "missing-key" / "draft.json",
               R"({"id":"m","title":"M","created_at":1,"urls":[]})");
    // The byte 0xff cannot occur in UTF-8, so this file is skipped although its JSON structure is
    // complete.
    write_file(drafts("urls") / "not-utf8" / "draft.json",
               "{\"id\":\"n\",\"title\":\"\xff\",\"created_at\":1,\"urls\":[],\"source\":\"manual\"}");

    // Five of the seven entries are unusable, yet the run succeeds and copies the other two, one
    // of them with an empty list.
    ASSERT_TRUE(database->migrate_from_file_storage(root));
    std::vector<std::string> titles;
    for (const auto& row : rows()) titles.push_back(row.text("title") + "=" + row.text("data"));
    EXPECT_THAT(titles, UnorderedElementsAre("Urls draft=[\"https://a.test/\"]", "Empty=[]"));
}

TEST_F(FileStorageMigration, RunningTwiceCopiesEveryDraftTwice) {
    write_file(drafts("tabs") / "one" / "draft.json", tabs_draft_json);
    ASSERT_TRUE(database->migrate_from_file_storage(root));
    // The files are still there and each copy gets a fresh id, so nothing marks the draft as
    // already copied and a second row appears.
    ASSERT_TRUE(database->migrate_from_file_storage(root));
    const auto copied = rows();
    ASSERT_EQ(copied.size(), 2u);
    EXPECT_NE(copied[0].text("id"), copied[1].text("id"));
}

TEST_F(FileStorageMigration, ASourceThatIsAFileFailsTheMove) {
    // Unlike one bad draft inside the folder, a kind folder that cannot be listed ends the
    // migration with an error.
    write_file(drafts("tabs"), "a file where the folder should be");
    auto failed = database->migrate_from_file_storage(root);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, infrastructure::AppErrorKind::Internal);
    EXPECT_THAT(failed.error().detail, StartsWith("Cannot read drafts directory: "));
}

// Adds a file store with its lock to the database fixture. The base members are built first, so
// the scratch folder exists when these paths are formed from it.
class MigrateCommand : public FileStorageMigration {
protected:
    ScopedEnvironment data_home{"XDG_DATA_HOME", folder.path().string()};
    fs::path store_root = folder.path() / "Mossfell" / "temp_storage";
    StorageManagerState storage{StorageManager(store_root)};
};

TEST_F(MigrateCommand, AnswersSuccessOrTheMoveFailure) {
    write_file(store_root / "drafts" / "urls" / "d" / "draft.json", urls_draft_json);
    EXPECT_EQ(migrate_file_storage_to_db(storage, *database),
              "File storage data migrated to database successfully");
    EXPECT_EQ(rows().size(), 1u);

    // The folder has to go before a plain file can take its name.
    fs::remove_all(store_root / "drafts" / "urls");
    write_file(store_root / "drafts" / "urls", "file");
    auto failed = migrate_file_storage_to_db(storage, *database);
    ASSERT_FALSE(failed);
    // The command's error is text, built in layers: its own prefix, then the label of the error
    // kind, then the detail.
    EXPECT_THAT(failed.error(),
                StartsWith("Migration failed: Internal Error: Cannot read drafts directory: "));
}

TEST_F(MigrateCommand, ABrokenStoreLockIsReported) {
    try {
        // The guard is destroyed while the exception unwinds the block, and that is what breaks
        // the lock. The exception itself is caught below and plays no further part.
        auto guard = storage.lock();
        throw std::runtime_error("a holder failed");
    } catch (const std::runtime_error&) {
    }
    auto failed = migrate_file_storage_to_db(storage, *database);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Failed to lock storage: poisoned lock: another task failed inside");
}

TEST(StorageManagerState, LockServesOneHolderAtATimeAndBreaksOnlyWhenAHolderThrows) {
    StorageManagerState state{StorageManager("/nowhere")};
    {
        // The inner block ends the guard's life before the next lock call, so this holder has left
        // normally by then.
        auto guard = state.lock();
        ASSERT_TRUE(guard);
        EXPECT_EQ((*guard)->root(), "/nowhere");
    }
    EXPECT_TRUE(state.lock());  // released normally: still usable
    try {
        auto guard = state.lock();
        throw std::runtime_error("holder failed");
    } catch (const std::runtime_error&) {
    }
    // Asked twice because the broken state is lasting: a refused attempt does not reset it.
    EXPECT_EQ(state.lock().error(), "poisoned lock: another task failed inside");
    EXPECT_EQ(state.lock().error(), "poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace quirevane::storage
