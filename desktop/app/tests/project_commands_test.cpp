/*
 * Runs the list, read and delete commands for projects and drafts against a real file store in a
 * temporary home. The table entry_kinds describes the four kinds of entry, so one test body can
 * cover them all. Tests write entry files directly with add_entry, invoke a command by name, then
 * compare its answer text and check what remains on disk. The builder functions supply both the
 * file's content and the expected answer, so a record has to come back exactly as it was written.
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

// The key order and the lack of spaces matter, because the text is also compared with a command's
// answer. For ("old", 100) it gives {"id":"old","title":"Tabs
// old","created_at":100,"tabs":[],"images_dir":"/img"}. The id goes in unescaped, so it must hold
// no quote or backslash.
std::string tabs_project(const std::string& id, int created_at) {
    return R"({"id":")" + id + R"(","title":"Tabs )" + id + R"(","created_at":)" +
           std::to_string(created_at) + R"(,"tabs":[],"images_dir":"/img"})";
}
std::string urls_project(const std::string& id, int created_at) {
    return R"({"id":")" + id + R"(","title":"Urls )" + id + R"(","created_at":)" +
           std::to_string(created_at) + R"(,"urls":["https://a.test/"]})";
}
// Unlike the project text, a draft's carries a source and no images_dir.
std::string tabs_draft(const std::string& id, int created_at) {
    return R"({"id":")" + id + R"(","title":"Tabs draft )" + id + R"(","created_at":)" +
           std::to_string(created_at) + R"(,"tabs":[],"source":"http_api"})";
}
std::string urls_draft(const std::string& id, int created_at) {
    return R"({"id":")" + id + R"(","title":"Urls draft )" + id + R"(","created_at":)" +
           std::to_string(created_at) + R"(,"urls":["https://a.test/"],"source":"manual"})";
}

// One kind of entry of the file store: where it lives and how its file reads.
struct EntryKind {
    // Also printed as the label when a check in a loop over the kinds fails.
    const char* list_command;
    const char* folder;  // below the store's root
    const char* file_name;
    // Makes the file's text from an id and a creation time.
    std::string (*entry)(const std::string&, int);
};

// Tests pick kinds by position: 0 and 1 are the projects, 2 the tabs draft and 3 the urls draft. A
// new order would break them.
const EntryKind entry_kinds[] = {
    {"list_tabs_projects", "tabs", "project.json", tabs_project},
    {"list_urls_projects", "urls", "project.json", urls_project},
    {"list_draft_tabs_projects", "drafts/tabs", "draft.json", tabs_draft},
    {"list_draft_urls_projects", "drafts/urls", "draft.json", urls_draft},
};

class ProjectCommands : public StoreCommandTest {
protected:
    // An entry is a folder named by its id with one JSON file inside, for example
    // tabs/old/project.json below the store's root.
    void add_entry(const EntryKind& kind, const std::string& id, const std::string& text) {
        write_file(store_root / kind.folder / id / kind.file_name, text);
    }
};

TEST_F(ProjectCommands, ListingsOfAFreshStoreAreEmpty) {
    // With no entries added, a listing has to answer with an empty array and not with an error.
    for (const auto& kind : entry_kinds) EXPECT_EQ(invoke(kind.list_command), "[]") << kind.list_command;
}

TEST_F(ProjectCommands, ListingsShowReadableEntriesNewestFirstAsTheirRecords) {
    for (const auto& kind : entry_kinds) {
        // The older entry is written first, so the order of writing cannot produce the expected
        // order by itself.
        add_entry(kind, "old", kind.entry("old", 100));
        add_entry(kind, "new", kind.entry("new", 300));
        // Cut-off JSON has to be skipped without failing the whole listing.
        add_entry(kind, "broken", "{\"id\":");
        fs::create_directories(store_root / kind.folder / "empty");
        // A valid record in a plain file is still no entry. Its time of 200 would place it between
        // the other two if it were listed.
        write_file(store_root / kind.folder / "plain-file", kind.entry("plain-file", 200));
        EXPECT_EQ(invoke(kind.list_command),
                  "[" + kind.entry("new", 300) + "," + kind.entry("old", 100) + "]")
            << kind.list_command;
    }
}

TEST_F(ProjectCommands, ReadingADraftGivesItsRecordOrTheStoresError) {
    add_entry(entry_kinds[2], "t1", tabs_draft("t1", 5));
    add_entry(entry_kinds[3], "u1", urls_draft("u1", 6));
    // Unlike a missing id, this one exists but cannot be parsed, so it leads to the Internal Error
    // case below.
    add_entry(entry_kinds[3], "broken", "[");
    EXPECT_EQ(invoke("get_draft_tabs_project", {{"draftId", "t1"}}), tabs_draft("t1", 5));
    EXPECT_EQ(invoke("get_draft_urls_project", {{"draftId", "u1"}}), urls_draft("u1", 6));

    struct Case {
        const char* command;
        const char* id;
        const char* expected_start;
    };
    // The first two cases ask for an id that exists only under the other kind, so each command
    // must search its own folder. The id `..` names a real folder, yet has to be reported as not
    // found.
    for (const auto& [command, id, expected_start] : std::vector<Case>{
             {"get_draft_tabs_project", "u1", "Failed to get draft project: Not Found: Draft u1 not found"},
             {"get_draft_urls_project", "t1", "Failed to get draft project: Not Found: Draft t1 not found"},
             {"get_draft_urls_project", "missing",
              "Failed to get draft project: Not Found: Draft missing not found"},
             {"get_draft_urls_project", "..", "Failed to get draft project: Not Found: Draft .. not found"},
             {"get_draft_urls_project", "broken",
              "Failed to get draft project: Internal Error: Cannot parse draft file: "},
         }) {
        auto outcome = invoke(command, {{"draftId", id}});
        // Ends the test on an unexpected success, because error() may only be read from a failed
        // outcome.
        ASSERT_FALSE(outcome) << command << " " << id;
        // Only the start is compared, as the parse failure goes on with the parser's own words.
        EXPECT_THAT(outcome.error(), StartsWith(expected_start)) << command << " " << id;
    }
}

TEST_F(ProjectCommands, DeletionsRemoveTheEntrysFolderAndAnIdThatNamesNothingIsNotFound) {
    struct Case {
        const char* command;
        const char* id_key;
        const EntryKind& kind;
        const char* answer;
        // Ends with a blank, so the id and " not found" can follow directly: "Failed to delete
        // draft: Not Found: Draft a:b not found".
        const char* not_found;  // the failure for an id that names no entry, before the id
    };
    for (const auto& [command, id_key, kind, answer, not_found] : std::vector<Case>{
             {"delete_tabs_project", "projectId", entry_kinds[0], R"("Project deleted successfully")",
              "Failed to delete project: Not Found: Project "},
             {"delete_urls_project", "projectId", entry_kinds[1], R"("Project deleted successfully")",
              "Failed to delete project: Not Found: Project "},
             {"delete_draft_tabs_project", "draftId", entry_kinds[2], R"("Draft deleted successfully")",
              "Failed to delete draft: Not Found: Draft "},
             {"delete_draft_urls_project", "draftId", entry_kinds[3], R"("Draft deleted successfully")",
              "Failed to delete draft: Not Found: Draft "},
         }) {
        add_entry(kind, "doomed", kind.entry("doomed", 1));
        add_entry(kind, "other", kind.entry("other", 2));
        add_entry(kind, "a:b", kind.entry("a:b", 3));
        // A file in a subfolder means the deletion has to remove the entry's folder with
        // everything below it.
        write_file(store_root / kind.folder / "doomed" / "images" / "a.png", "png");

        EXPECT_EQ(invoke(command, {{id_key, "doomed"}}), answer) << command;
        EXPECT_FALSE(fs::exists(store_root / kind.folder / "doomed")) << command;
        // Ids that name nothing (deleted already, never there, not one plain folder name) delete
        // nothing at all and say so.
        for (const char* id :
             {"doomed", "never-there", "..", ".", "", "../other", "other/..", "/", "a:b", "..\\other"}) {
            // The id is repeated as given, so the empty one leaves two blanks in a row: "Project
            // not found".
            EXPECT_EQ(invoke(command, {{id_key, id}}),
                      std::unexpected(std::string(not_found) + id + " not found"))
                << command << " " << id;
        }
        // This neighbour would be gone if "../other" or "other/.." had been followed as a path.
        EXPECT_TRUE(fs::exists(store_root / kind.folder / "other" / kind.file_name)) << command;
        // The folder exists on disk, but its name is not accepted as an id, so it has to survive.
        EXPECT_TRUE(fs::exists(store_root / kind.folder / "a:b" / kind.file_name)) << command;
        // The database lies beside the store's root, so its loss would show a deletion that
        // climbed out of the store.
        EXPECT_TRUE(fs::exists(mossfell / "quirevane.db"));

        // Without the id key the command is refused before any deletion, and the message names
        // both the key and the command.
        auto refused = invoke(command, json::object());
        ASSERT_FALSE(refused);
        EXPECT_THAT(refused.error(),
                    StartsWith(std::string("invalid args `") + id_key + "` for command `" + command + "`: "));
    }
    for (const auto& kind : entry_kinds) {
        // Of the three folders added per kind, "doomed" was deleted and "a:b" is not listed, which
        // leaves "other".
        const auto listed = invoke_value(kind.list_command);
        ASSERT_EQ(listed.size(), 1u) << kind.list_command;  // folders named like "a:b" are no entry
        EXPECT_EQ(listed[0]["id"], "other") << kind.list_command;
    }
}

TEST_F(ProjectCommands, ABrokenStoreLockFailsEveryFileStoreCommandButNotTheDatabase) {
    add_entry(entry_kinds[3], "u1", urls_draft("u1", 6));
    // Written straight to the database, so the last check has a draft that does not depend on the
    // file store.
    sql("INSERT INTO drafts (id, title, draft_type, source, created_at, data) VALUES ('t', 'T', 'tabs', "
        "'manual', 1, "
        "'[]')");
    break_store_lock();
    const std::string broken = "Failed to lock storage: poisoned lock: another task failed inside";
    for (const auto& [command, arguments] : std::vector<std::pair<const char*, json>>{
             {"list_tabs_projects", json::object()},
             {"list_urls_projects", json::object()},
             {"list_draft_tabs_projects", json::object()},
             {"list_draft_urls_projects", json::object()},
             {"get_draft_tabs_project", {{"draftId", "u1"}}},
             {"get_draft_urls_project", {{"draftId", "u1"}}},
             {"delete_tabs_project", {{"projectId", "u1"}}},
             {"delete_urls_project", {{"projectId", "u1"}}},
             {"delete_draft_tabs_project", {{"draftId", "u1"}}},
             {"delete_draft_urls_project", {{"draftId", "u1"}}},
         }) {
        // Ids that do not exist under a kind must give the lock error too and not "not found", so
        // the lock is taken before the lookup.
        EXPECT_EQ(invoke(command, arguments), std::unexpected(broken)) << command;
    }
    // One of the deletions named this very draft, so its file shows that nothing was removed
    // behind the broken lock.
    EXPECT_TRUE(fs::exists(store_root / "drafts/urls/u1/draft.json"));
    EXPECT_EQ(invoke("get_draft_tabs_db", {{"draftId", "t"}}),
              R"({"id":"t","title":"T","created_at":1,"tabs":[],"source":"manual"})");
}

}  // namespace
}  // namespace quirevane::command_tests
