/*
 * Exercises the file store, which keeps each project or draft as a JSON file inside a folder named
 * after its id. The same tests run for four kinds of entries, each described by a table row
 * holding its folder, file name, message word and operations. Tests write files straight to disk
 * and then read, list or delete through the store, with much attention to odd ids, symbolic links
 * and files of the wrong shape. The last tests cover opening the store at its standard place and
 * the JSON form of drafts.
 */
#include <fmt/core.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "scoped_environment.hpp"
#include "scratch_folder.hpp"
#include "storage/storage.hpp"

namespace quirevane::storage {
namespace {

namespace fs = std::filesystem;
using infrastructure::AppErrorKind;
using test_support::ScopedEnvironment;
using test_support::ScratchFolder;
using test_support::write_file;
using ::testing::ElementsAre;
using ::testing::StartsWith;

std::string urls_project(const std::string& id, std::uint64_t created_at) {
    return fmt::format(R"({{"id":"{}","title":"Project {}","created_at":{},"urls":["https://a.test/"]}})", id,
                       id, created_at);
}

std::string tabs_project(const std::string& id, std::uint64_t created_at) {
    return fmt::format(R"({{"id":"{}","title":"T","created_at":{},"tabs":[],"images_dir":"/img"}})", id,
                       created_at);
}

std::string tabs_draft(const std::string& id, std::uint64_t created_at) {
    return fmt::format(R"({{"id":"{}","title":"T","created_at":{},"tabs":[],"source":"manual"}})", id,
                       created_at);
}

std::string urls_draft(const std::string& id, std::uint64_t created_at) {
    return fmt::format(R"({{"id":"{}","title":"T","created_at":{},"urls":[],"source":"http_api"}})", id,
                       created_at);
}

// The four kinds of entries behave alike; each row is one kind, seen through its own operations.
struct Kind {
    const char* name;
    // Relative to the store's root; for drafts it has two levels, such as drafts/tabs.
    fs::path folder;
    const char* file_name;
    // The word that opens the NotFound message, and in lower case part of the read and parse
    // messages.
    const char* word;
    std::function<std::string(const std::string&, std::uint64_t)> content;
    // Reduces the record to its creation time, so that one signature fits four different record
    // types.
    std::function<std::expected<std::uint64_t, AppError>(const StorageManager&, const std::string&)> get;
    std::function<std::expected<std::vector<std::string>, AppError>(const StorageManager&)> list;
    std::function<std::expected<void, AppError>(const StorageManager&, const std::string&)> remove;
};

// Turns a listing of any record type into its ids. The order is kept, since tests compare it, and
// an error passes through unchanged.
template <typename Record>
std::expected<std::vector<std::string>, AppError> ids_of(
    std::expected<std::vector<Record>, AppError> listed) {
    if (!listed) return std::unexpected(listed.error());
    std::vector<std::string> ids;
    for (const auto& record : *listed) ids.push_back(record.id);
    return ids;
}

template <typename Record>
std::expected<std::uint64_t, AppError> created_at_of(std::expected<Record, AppError> read) {
    if (!read) return std::unexpected(read.error());
    return read->created_at;
}

// Built on the first call, so the table is complete whenever the suite's instantiation at the end
// asks for it.
const std::vector<Kind>& kinds() {
    static const std::vector<Kind> all{
        {"tabs projects", "tabs", "project.json", "Project", tabs_project,
         [](const StorageManager& s, const std::string& id) { return created_at_of(s.get_tabs_project(id)); },
         [](const StorageManager& s) { return ids_of(s.list_tabs_projects()); },
         [](const StorageManager& s, const std::string& id) { return s.delete_tabs_project(id); }},
        {"urls projects", "urls", "project.json", "Project", urls_project,
         [](const StorageManager& s, const std::string& id) { return created_at_of(s.get_urls_project(id)); },
         [](const StorageManager& s) { return ids_of(s.list_urls_projects()); },
         [](const StorageManager& s, const std::string& id) { return s.delete_urls_project(id); }},
        {"tabs drafts", fs::path("drafts") / "tabs", "draft.json", "Draft", tabs_draft,
         [](const StorageManager& s, const std::string& id) {
             return created_at_of(s.get_draft_tabs_project(id));
         },
         [](const StorageManager& s) { return ids_of(s.list_draft_tabs_projects()); },
         [](const StorageManager& s, const std::string& id) { return s.delete_draft_tabs_project(id); }},
        {"urls drafts", fs::path("drafts") / "urls", "draft.json", "Draft", urls_draft,
         [](const StorageManager& s, const std::string& id) {
             return created_at_of(s.get_draft_urls_project(id));
         },
         [](const StorageManager& s) { return ids_of(s.list_draft_urls_projects()); },
         [](const StorageManager& s, const std::string& id) { return s.delete_draft_urls_project(id); }},
    };
    return all;
}

class FileStore : public ::testing::TestWithParam<Kind> {
protected:
    // For the urls drafts and "e1" this is root/drafts/urls/e1, the folder and not the file in it.
    fs::path entry(const std::string& id) const { return root() / GetParam().folder / id; }
    fs::path root() const { return folder.path() / "root"; }
    // Writes a valid entry directly, so reading is tested without relying on the store's own
    // writing.
    void put(const std::string& id, std::uint64_t created_at) {
        write_file(entry(id) / GetParam().file_name, GetParam().content(id, created_at));
    }
    void put_text(const std::string& id, const std::string& text) {
        write_file(entry(id) / GetParam().file_name, text);
    }
    // The comparison needs a std::string on one side; two C strings would be compared by address.
    std::string lower_word() const { return GetParam().word == std::string("Project") ? "project" : "draft"; }

    ScratchFolder folder;
    // Names the same path as root(). The folder is not created here, so a test can also begin with
    // no root on disk.
    StorageManager store{folder.path() / "root"};
};

TEST_P(FileStore, ReadsAnEntryByItsFolderName) {
    put("e1", 42);
    EXPECT_EQ(GetParam().get(store, "e1"), 42u);
    // The whole error is compared, so the kind and the exact message both count.
    EXPECT_EQ(GetParam().get(store, "missing"),
              std::unexpected(
                  AppError{AppErrorKind::NotFound, std::string(GetParam().word) + " missing not found"}));
}

TEST_P(FileStore, FilesThatAreNotARecordFailToReadAndAreLeftOutOfTheList) {
    struct Case {
        const char* id;
        std::string text;
        const char* failure;  // "read", "parse" or nullptr when it reads normally
    };
    // With the time 0, the text ":0," marks exactly where the number stands, and the cases below
    // swap that one digit for "-1" or "1.5".
    const std::string good = GetParam().content("x", 0);
    // Trailing white space and unknown keys are tolerated; anything else after the object is not.
    // The bad bytes go in after the first 10 characters, {"id":"x", and so lie outside any string.
    // They are expected to fail as "read" and not as "parse", so the encoding is judged before the
    // JSON.
    const Case cases[] = {
        {"trailing-white-space", good + " \r\n\t\n", nullptr},
        {"extra-key", R"({"unknown":[1,2],)" + good.substr(1), nullptr},
        {"trailing-character", good + " x", "parse"},
        {"half-written", good.substr(0, good.size() / 2), "parse"},
        {"negative-time", GetParam().content("x", 0).replace(good.find(":0,") + 1, 1, "-1"), "parse"},
        {"fractional-time", GetParam().content("x", 0).replace(good.find(":0,") + 1, 1, "1.5"), "parse"},
        {"not-utf8", good.substr(0, 10) + "\xff\xfe" + good.substr(10), "read"},
    };
    for (const auto& test : cases) put_text(test.id, test.text);
    // A folder where the file should be cannot be read either.
    fs::create_directories(entry("unreadable") / GetParam().file_name);

    // Each text has "x" as its id whatever its folder is called, so the two entries that read
    // normally make the expected listing "x", "x".
    std::vector<std::string> readable;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.id);
        auto read = GetParam().get(store, test.id);
        if (test.failure == nullptr) {
            EXPECT_TRUE(read);
            readable.push_back("x");
            continue;
        }
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().kind, AppErrorKind::Internal);
        EXPECT_THAT(read.error().detail,
                    StartsWith("Cannot " + std::string(test.failure) + " " + lower_word() + " file: "));
    }
    EXPECT_THAT(GetParam().get(store, "unreadable").error().detail,
                StartsWith("Cannot read " + lower_word()));
    // Reading a broken entry by id is an error, but the listing leaves it out and still succeeds.
    EXPECT_EQ(GetParam().list(store), readable);
}

TEST_P(FileStore, ListsNewestFirstAndKeepsListingOrderForEqualTimes) {
    put("a", 100);
    put("b", 300);
    put("c", 200);
    // The largest 64-bit unsigned value. Compared as a signed number it would be -1 and land at
    // the end, not at the front.
    put("max", 18446744073709551615u);
    put("one", 1);
    put("same-1", 150);
    put("same-2", 150);

    auto listed = GetParam().list(store);
    ASSERT_TRUE(listed);
    // The order in which a directory is listed is not specified, so the expected order of the two
    // equal times is taken from the directory itself.
    std::vector<std::string> equal_in_listing_order;
    for (const auto& found : fs::directory_iterator(root() / GetParam().folder)) {
        const auto name = found.path().filename().string();
        if (name.starts_with("same-")) equal_in_listing_order.push_back(name);
    }
    EXPECT_THAT(*listed, ElementsAre("max", "b", "c", equal_in_listing_order[0], equal_in_listing_order[1],
                                     "a", "one"));
}

TEST_P(FileStore, ListsOnlyReadableFoldersAndNeverALink) {
    ScratchFolder elsewhere;
    // The target is a valid entry, so its absence from the list can come only from its being
    // reached through a link.
    write_file(elsewhere.path() / "linked" / GetParam().file_name, GetParam().content("linked", 5));
    fs::create_directories(root() / GetParam().folder);
    fs::create_directory_symlink(elsewhere.path() / "linked", entry("linked"));
    // Valid content again, but in a plain file where a folder is expected.
    write_file(entry("plain-file"), GetParam().content("plain-file", 5));
    fs::create_directories(entry("no-file"));

    EXPECT_EQ(GetParam().list(store), std::vector<std::string>{});
}

TEST_P(FileStore, ListsTheIdInTheFileEvenWhenItDiffersFromTheFolder) {
    // Folder and file disagree about the id. The list reports the one in the file, while reading
    // and deleting go by the folder name, so a listed id need not be one that can be opened.
    put_text("folder-name", GetParam().content("file-id", 1));
    EXPECT_EQ(GetParam().list(store), std::vector<std::string>{"file-id"});
    EXPECT_EQ(GetParam().get(store, "file-id").error().kind, AppErrorKind::NotFound);
    EXPECT_EQ(GetParam().remove(store, "file-id").error().kind, AppErrorKind::NotFound);
    // The refused delete must not have removed the folder whose file carries that id.
    EXPECT_TRUE(fs::exists(entry("folder-name")));
}

TEST_P(FileStore, MissingKindFolderListsEmptyAndOneThatCannotBeListedFails) {
    // Nothing has been written yet, so the kind folder is missing, and that means an empty list.
    EXPECT_EQ(GetParam().list(store), std::vector<std::string>{});

    write_file(root() / GetParam().folder, "a file where the kind folder should be");
    auto failed = GetParam().list(store);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, AppErrorKind::Internal);
    // Both draft kinds share one message without the kind in it; projects name theirs, as in
    // "Cannot read tabs directory: ".
    const std::string expected = GetParam().word == std::string("Draft")
                                     ? "Cannot read drafts directory: "
                                     : "Cannot read " + GetParam().folder.string() + " directory: ";
    EXPECT_THAT(failed.error().detail, StartsWith(expected));
}

TEST_P(FileStore, DeleteRemovesTheWholeFolderAndAFolderThatIsNotThereIsNotFound) {
    put("doomed", 1);
    write_file(entry("doomed") / "images" / "a.png", "png");
    ScratchFolder outside;
    write_file(outside.path() / "keep.txt", "keep");
    // A link inside the entry that leads outside it. The delete has to remove the link itself and
    // leave keep.txt behind it alone.
    fs::create_directory_symlink(outside.path(), entry("doomed") / "link-out");

    ASSERT_TRUE(GetParam().remove(store, "doomed"));
    // symlink_status does not follow links, so a dangling link left in this place would be noticed
    // too.
    EXPECT_FALSE(fs::exists(fs::symlink_status(entry("doomed"))));
    EXPECT_TRUE(fs::exists(outside.path() / "keep.txt"));
    const auto not_found = [&](const std::string& id) {
        return std::unexpected(
            AppError{AppErrorKind::NotFound, std::string(GetParam().word) + " " + id + " not found"});
    };
    EXPECT_EQ(GetParam().remove(store, "doomed"), not_found("doomed")) << "the second delete";
    EXPECT_EQ(GetParam().remove(store, "never-there"), not_found("never-there"));
    // With the root gone as well, a delete still answers NotFound and not a file system error.
    fs::remove_all(root());
    EXPECT_EQ(GetParam().remove(store, "never-there"), not_found("never-there")) << "no kind folder";
}

// What lies at an entry's place is removed whatever it holds: a folder without its file, a plain file.
TEST_P(FileStore, DeleteRemovesWhateverStandsInTheEntrysPlace) {
    fs::create_directories(entry("no-file"));
    write_file(entry("plain-file"), "not a folder");
    for (const char* id : {"no-file", "plain-file"}) {
        EXPECT_TRUE(GetParam().remove(store, id)) << id;
        EXPECT_FALSE(fs::exists(fs::symlink_status(entry(id)))) << id;
    }
}

TEST_P(FileStore, IdsThatAreNotOnePlainFolderNameNameNothing) {
    put("victim", 1);
    // Targets that the bad ids would reach if they were used as paths.
    write_file(root() / GetParam().folder / GetParam().file_name, GetParam().content("up", 1));
    // A complete entry one level deeper, which "victim/sub" would find if the id were joined to
    // the path unchecked.
    write_file(entry("victim") / "sub" / GetParam().file_name, GetParam().content("nested", 1));

    // An empty id or "." would mean the kind folder itself, ".." its parent, and the last one
    // leads up and back into the kind folder. The backslash and the drive prefix matter as path
    // syntax on Windows. The length 8 keeps the zero byte in the string; a C call would stop there
    // and see "victim".
    const std::string bad_ids[] = {"",
                                   ".",
                                   "..",
                                   "victim/sub",
                                   "victim\\sub",
                                   "c:victim",
                                   std::string("victim\0x", 8),
                                   "../" + GetParam().folder.filename().string()};
    for (const auto& id : bad_ids) {
        SCOPED_TRACE(id);
        EXPECT_EQ(GetParam().get(store, id),
                  std::unexpected(AppError{AppErrorKind::NotFound,
                                           std::string(GetParam().word) + " " + id + " not found"}));
        EXPECT_EQ(GetParam().remove(store, id),
                  std::unexpected(AppError{AppErrorKind::NotFound,
                                           std::string(GetParam().word) + " " + id + " not found"}));
    }
    // None of the refused deletes may have touched the files that those ids point towards.
    EXPECT_TRUE(fs::exists(entry("victim") / "sub" / GetParam().file_name));
    EXPECT_TRUE(fs::exists(root() / GetParam().folder / GetParam().file_name));
}

TEST_P(FileStore, LinksNeverLeadOutOfTheRoot) {
    ScratchFolder outside;
    write_file(outside.path() / "target" / GetParam().file_name, GetParam().content("target", 1));
    fs::create_directories(root() / GetParam().folder);
    fs::create_directory_symlink(outside.path() / "target", entry("linked-entry"));
    // An entry whose file is a link to a file outside the root.
    fs::create_directories(entry("linked-file"));
    // Here the entry's folder is real and just the file in it is a link, a case that a check of
    // the folder alone would miss.
    fs::create_symlink(outside.path() / "target" / GetParam().file_name,
                       entry("linked-file") / GetParam().file_name);

    // Both read as NotFound, though the file behind the links is a valid record.
    EXPECT_EQ(GetParam().get(store, "linked-entry").error().kind, AppErrorKind::NotFound);
    EXPECT_EQ(GetParam().get(store, "linked-file").error().kind, AppErrorKind::NotFound);

    // Deleting the linked entry removes the link, not what it points to.
    ASSERT_TRUE(GetParam().remove(store, "linked-entry"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(entry("linked-entry"))));
    EXPECT_TRUE(fs::exists(outside.path() / "target" / GetParam().file_name));
}

TEST_P(FileStore, AKindFolderThatLinksOutOfTheRootIsNotFollowed) {
    ScratchFolder outside;
    write_file(outside.path() / "victim" / GetParam().file_name, GetParam().content("victim", 1));
    // Creates just the parent, leaving the kind folder's own name free for the link.
    fs::create_directories((root() / GetParam().folder).parent_path());
    fs::create_directory_symlink(outside.path(), root() / GetParam().folder);

    EXPECT_EQ(GetParam().get(store, "victim").error().kind, AppErrorKind::NotFound);
    // A kind folder that is a link lists as empty, like a missing one, and unlike a plain file in
    // its place, which is an error.
    EXPECT_EQ(GetParam().list(store), std::vector<std::string>{});
    EXPECT_EQ(GetParam().remove(store, "victim").error().kind, AppErrorKind::NotFound);
    EXPECT_TRUE(fs::exists(outside.path() / "victim" / GetParam().file_name));
}

// Joins the last folder name and the word, as in tabs_Project and tabs_Draft. The folder name
// alone would occur twice, and the name field contains spaces, which GoogleTest does not allow in
// test names.
INSTANTIATE_TEST_SUITE_P(EveryKind, FileStore, ::testing::ValuesIn(kinds()), [](const auto& info) {
    return std::string(info.param.folder.filename().string() + "_" + info.param.word);
});

TEST(FileStoreOpen, CreatesTheRootWithItsMissingFolders) {
    ScratchFolder home;
    // The data folder does not exist yet, so opening has to create three levels, not just the
    // last.
    ScopedEnvironment data_home("XDG_DATA_HOME", (home.path() / "data").string());
    auto store = StorageManager::open();
    ASSERT_TRUE(store) << app_error_message(store.error());
    EXPECT_EQ(store->root(), home.path() / "data" / "Mossfell" / "temp_storage");
    EXPECT_TRUE(fs::is_directory(store->root()));
    EXPECT_TRUE(store->list_tabs_projects()->empty());
    EXPECT_TRUE(store->list_draft_urls_projects()->empty());
}

TEST(FileStoreOpen, APlainFileAtTheRootIsLeftAloneAndHoldsNothing) {
    ScratchFolder home;
    ScopedEnvironment data_home("XDG_DATA_HOME", home.path().string());
    write_file(home.path() / "Mossfell" / "temp_storage", "not a folder");
    // Opening succeeds although the root is a file: it is neither replaced nor reported. Lists
    // come back empty and reads give NotFound, as with a root that has no kind folders.
    auto store = StorageManager::open();
    ASSERT_TRUE(store);
    EXPECT_TRUE(fs::is_regular_file(store->root()));
    EXPECT_TRUE(store->list_urls_projects()->empty());
    EXPECT_EQ(store->get_draft_tabs_project("x").error().kind, AppErrorKind::NotFound);
}

TEST(FileStoreOpen, ARootThatCannotBeCreatedFails) {
    ScratchFolder home;
    ScopedEnvironment data_home("XDG_DATA_HOME", (home.path() / "blocked").string());
    // A file stands where the data folder should be, so no folder can be created below it and
    // opening fails.
    write_file(home.path() / "blocked", "a file where a folder must go");
    auto store = StorageManager::open();
    ASSERT_FALSE(store);
    EXPECT_EQ(store.error().kind, AppErrorKind::Internal);
    EXPECT_THAT(store.error().detail, StartsWith("Cannot create storage directory: "));
}

TEST(FileStoreJson, DraftsAreAnsweredAsCompactObjectsWithTheirKeysInOrder) {
    records::DraftUrlsProject draft{
        .id = "d", .title = "T", .created_at = 3, .urls = {"u"}, .source = "manual"};
    // Comparing the exact text settles the order of the keys and the absence of spaces, which
    // comparing parsed objects would not show.
    EXPECT_EQ(draft_urls_project_to_json(draft),
              R"({"id":"d","title":"T","created_at":3,"urls":["u"],"source":"manual"})");
    records::DraftTabsProject tabs{.id = "d", .title = "T", .created_at = 3, .tabs = {}, .source = "manual"};
    // An empty list of tabs is still written as [] and its key is not dropped.
    EXPECT_EQ(draft_tabs_project_to_json(tabs),
              R"({"id":"d","title":"T","created_at":3,"tabs":[],"source":"manual"})");
}

}  // namespace
}  // namespace quirevane::storage
