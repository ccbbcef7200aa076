/*
 * Exercises the commands that list, search, edit and delete books in ebooks_library. Cases insert
 * rows directly, call a command, and then check the result through the listing, through the raw
 * column, or both, because the two can differ: odd tags are stored as they are but listed as an
 * empty array. Edits and deletions of an unknown id answer Not Found. Deleting can also remove the
 * book's file, and there the database row decides success while a file problem is only logged.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "infrastructure/logging.hpp"
#include "log_capture.hpp"
#include "store_command_fixture.hpp"

namespace quirevane::command_tests {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::ElementsAreArray;
using ::testing::StartsWith;

// Whole seconds, with the fraction cut off, so a time taken just before or after a command can
// equal the stored one and comparisons must allow equality.
std::int64_t now_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

class LibraryCommands : public StoreCommandTest {
protected:
    // A library row with the given id, title, time and optional columns; the rest as a conversion writes it.
    void add_book(const std::string& id, const std::string& title, std::int64_t created_at,
                  const storage::SqlValue& notes = nullptr, const std::string& file_path = "/books/b.epub",
                  const std::string& filename = "b.epub") {
        // The values are bound in column order, with the path and filename before the time, which
        // is not the order of the parameters. The last access time and the history id stay unset.
        sql("INSERT INTO ebooks_library (id, title, original_format, file_path, filename, file_size, "
            "created_at, "
            "tags, notes, is_favorite) VALUES (?, ?, 'tabs', ?, ?, 10, ?, '[]', ?, 0)",
            {id, title, file_path, filename, created_at, notes});
    }

    // Keeps the order of the answer, because callers compare it with an ordered list.
    std::vector<std::string> ids_of(const json& books) {
        std::vector<std::string> ids;
        for (const auto& book : books) ids.push_back(book.at("id"));
        return ids;
    }

    // Uses EXPECT since gtest's fatal ASSERT cannot be used in a function that returns a value. An
    // empty library therefore records a failure and gives null instead of indexing an empty array.
    json only_book() {
        auto books = invoke_value("get_ebooks_library");
        EXPECT_EQ(books.size(), 1u);
        return books.empty() ? json() : books[0];
    }

    // Reads the column directly, without the conversion the listing applies. A column name cannot
    // be a bound parameter, so it is joined into the statement, while the id is bound. The two
    // markers keep a missing row, a null and an empty text apart.
    std::string stored(const std::string& column, const std::string& id) {
        auto found = rows("SELECT " + column + " AS value FROM ebooks_library WHERE id = ?", {id});
        return found.empty() ? "<no row>" : found[0].optional_text("value").value_or("<null>");
    }
};

TEST_F(LibraryCommands, ListingIsNewestFirstWithTheLimitWrittenIntoTheStatement) {
    EXPECT_EQ(invoke("get_ebooks_library"), "[]");
    EXPECT_EQ(invoke("get_ebooks_library", {{"limit", 3}}), "[]");

    // The insertion order c, a, e, b, d matches neither the expected order nor its reverse, so
    // only sorting by time gives e, d, c, b, a.
    for (auto [id, time] : {std::pair{"c", 300}, {"a", 100}, {"e", 500}, {"b", 200}, {"d", 400}})
        add_book(id, id, time);
    const std::vector<std::string> all = {"e", "d", "c", "b", "a"};
    struct Case {
        json arguments;
        std::vector<std::string> expected;
    };
    // Null and negative limits list everything, as if no limit were sent, while 0 lists nothing.
    // With 2, the limit applies after sorting and gives the two newest, e and d.
    for (const auto& [arguments, expected] : std::vector<Case>{
             {json::object(), all},
             {{{"limit", nullptr}}, all},
             {{{"limit", 0}}, {}},
             {{{"limit", 2}}, {"e", "d"}},
             {{{"limit", -1}}, all},
         }) {
        EXPECT_THAT(ids_of(invoke_value("get_ebooks_library", arguments)), ElementsAreArray(expected))
            << arguments.dump();
    }
}

TEST_F(LibraryCommands, RowsAreWrittenWithEveryKeyInOrderAndOddColumnsReadLeniently) {
    // Only the columns without which a book makes no sense are filled. Tags and the favourite flag
    // are left out on purpose: they must still be listed as [] and false, while the other unset
    // columns are listed as null.
    sql("INSERT INTO ebooks_library (id, title, original_format, file_path, filename, created_at) "
        "VALUES ('n', 'Bare', 'urls', '/b/n.epub', 'n.epub', 7)");
    EXPECT_EQ(
        invoke("get_ebooks_library"),
        R"([{"id":"n","title":"Bare","original_format":"urls","file_path":"/b/n.epub","filename":"n.epub",)"
        R"("file_size":null,"created_at":7,"last_accessed":null,"tags":[],"notes":null,)"
        R"("is_favorite":false,"conversion_history_id":null}])");

    struct Case {
        storage::SqlValue tags;
        storage::SqlValue is_favorite;
        json expected_tags;
        bool expected_favorite;
    };
    // Tags that are not a JSON array of strings, such as plain words, numbers or an object, become
    // an empty array instead of failing the listing. For the flag, any number other than zero is
    // true, so 7 and -1 count as favourites, and null is false.
    for (const auto& [tags, favorite, expected_tags, expected_favorite] : std::vector<Case>{
             {"[]", std::int64_t{0}, json::array(), false},
             {R"(["x","y z"])", std::int64_t{1}, {"x", "y z"}, true},
             {"red, green", std::int64_t{7}, json::array(), true},
             {"[1,2]", std::int64_t{-1}, json::array(), true},
             {R"({"a":"b"})", nullptr, json::array(), false},
             {nullptr, std::int64_t{0}, json::array(), false},
         }) {
        sql("UPDATE ebooks_library SET tags = ?, is_favorite = ?, file_size = 4096, last_accessed = 9, "
            "notes = 'n' WHERE id = 'n'",
            {tags, favorite});
        // The other columns are checked as well, since one unreadable column must not cost the
        // rest of the row.
        const auto book = only_book();
        EXPECT_EQ(book["tags"], expected_tags) << book.dump();
        EXPECT_EQ(book["is_favorite"], expected_favorite) << book.dump();
        EXPECT_EQ(book["title"], "Bare");
        EXPECT_EQ(book["file_size"], 4096);
    }

    // Times stored as negative numbers come back as the same signed numbers.
    sql("UPDATE ebooks_library SET created_at = -1 WHERE id = 'n'");
    EXPECT_EQ(only_book()["created_at"], -1);
}

TEST_F(LibraryCommands, TagsAreStoredAsCompactJsonAndComeBackAsSent) {
    add_book("b1", "Book", 1);
    // Covers what a careless store would lose or alter: quotes, a backslash, a letter outside
    // ASCII, an empty tag, a duplicate and a tab character.
    const json tags = {"say \"hi\"", "back\\slash", "Émile", "", "Émile", "tab\there"};
    EXPECT_EQ(invoke("update_ebook_tags", {{"ebookId", "b1"}, {"tags", tags}}),
              R"("Ebook tags updated successfully")");
    EXPECT_EQ(stored("tags", "b1"), R"(["say \"hi\"","back\\slash","Émile","","Émile","tab\there"])");
    EXPECT_EQ(only_book()["tags"], tags);

    // The same tags again still find the row.
    EXPECT_EQ(invoke("update_ebook_tags", {{"ebookId", "b1"}, {"tags", tags}}),
              R"("Ebook tags updated successfully")");
    EXPECT_EQ(invoke("update_ebook_tags", {{"ebookId", "b1"}, {"tags", json::array()}}),
              R"("Ebook tags updated successfully")");
    // Removing the last tag stores an empty array, not null.
    EXPECT_EQ(stored("tags", "b1"), "[]");
}

TEST_F(LibraryCommands, NotesAreStoredUnchangedAndClearedByNone) {
    add_book("b1", "Book", 1);
    struct Case {
        json arguments;
        std::string expected_column;
        json expected_notes;
    };
    // Double and trailing spaces are kept, and writing the same note twice succeeds both times. An
    // empty text is stored as a note of its own, while null and a missing key both clear the
    // column. The "x" before the last case gives the missing key something to clear.
    for (const auto& [arguments, expected_column, expected_notes] : std::vector<Case>{
             {{{"ebookId", "b1"}, {"notes", "Read  again "}}, "Read  again ", "Read  again "},
             {{{"ebookId", "b1"}, {"notes", "Read  again "}}, "Read  again ", "Read  again "},
             {{{"ebookId", "b1"}, {"notes", ""}}, "", ""},
             {{{"ebookId", "b1"}, {"notes", nullptr}}, "<null>", nullptr},
             {{{"ebookId", "b1"}, {"notes", "x"}}, "x", "x"},
             {{{"ebookId", "b1"}}, "<null>", nullptr},
         }) {
        EXPECT_EQ(invoke("update_ebook_notes", arguments), R"("Ebook notes updated successfully")");
        EXPECT_EQ(stored("notes", "b1"), expected_column) << arguments.dump();
        EXPECT_EQ(only_book()["notes"], expected_notes) << arguments.dump();
    }
}

TEST_F(LibraryCommands, LastAccessedIsTheCurrentTimeAndCreatedAtStays) {
    add_book("b1", "Book", 42);
    // The exact second cannot be known in advance, so the stored time is bracketed by readings
    // taken before and after the command.
    const auto before = now_seconds();
    EXPECT_EQ(invoke("update_ebook_last_accessed", {{"ebookId", "b1"}}),
              R"("Ebook last accessed updated successfully")");
    const auto after = now_seconds();
    const auto book = only_book();
    EXPECT_GE(book["last_accessed"].get<std::int64_t>(), before);
    EXPECT_LE(book["last_accessed"].get<std::int64_t>(), after);
    EXPECT_EQ(book["created_at"], 42);
}

TEST_F(LibraryCommands, FavouriteFlagIsWrittenAsOneOrZero) {
    add_book("b1", "Book", 1);
    // Each value is also written over itself, so the command must succeed when the flag does not
    // change, and going back to true shows that the switch works both ways.
    for (bool flag : {true, true, false, false, true}) {
        EXPECT_EQ(invoke("update_ebook_favorite", {{"ebookId", "b1"}, {"isFavorite", flag}}),
                  R"("Ebook favorite status updated successfully")");
        EXPECT_EQ(stored("is_favorite", "b1"), flag ? "1" : "0");
        EXPECT_EQ(only_book()["is_favorite"], flag);
    }
}

TEST_F(LibraryCommands, AnUnknownBookIsNotFoundAndNothingChanges) {
    add_book("b1", "Book", 1, "kept");
    struct Case {
        const char* command;
        json arguments;
        const char* expected;
    };
    // Each command puts its own text before the same inner error. Deletion is tried with and
    // without the file, since both ways must notice the missing row.
    for (const auto& [command, arguments, expected] : std::vector<Case>{
             {"update_ebook_tags",
              {{"ebookId", "nope"}, {"tags", {"t"}}},
              "Failed to update tags: Not Found: Ebook nope not found"},
             {"update_ebook_notes",
              {{"ebookId", "nope"}, {"notes", "n"}},
              "Failed to update notes: Not Found: Ebook nope not found"},
             {"update_ebook_last_accessed",
              {{"ebookId", "nope"}},
              "Failed to update last accessed: Not Found: Ebook nope not found"},
             {"update_ebook_favorite",
              {{"ebookId", "nope"}, {"isFavorite", true}},
              "Failed to update favorite: Not Found: Ebook nope not found"},
             {"delete_ebook_from_library",
              {{"ebookId", "nope"}, {"deleteFile", true}},
              "Failed to delete ebook: Not Found: Ebook nope not found"},
             {"delete_ebook_from_library",
              {{"ebookId", "nope"}, {"deleteFile", false}},
              "Failed to delete ebook: Not Found: Ebook nope not found"},
         }) {
        EXPECT_EQ(invoke(command, arguments), std::unexpected(std::string(expected))) << command;
    }
    // The one real book shows that no statement reached the wrong row: its note is still there,
    // and the tags, access time and flag have their initial values.
    const auto book = only_book();
    EXPECT_EQ(book["notes"], "kept");
    EXPECT_EQ(book["tags"], json::array());
    EXPECT_EQ(book["last_accessed"], nullptr);
    EXPECT_EQ(book["is_favorite"], false);
}

TEST_F(LibraryCommands, ArgumentsOfTheWrongShapeAreRefusedBeforeAnyStatement) {
    add_book("b1", "Book", 1);
    struct Case {
        const char* command;
        json arguments;
        const char* key;
    };
    // Numbers are not rounded, texts are not read as numbers, and 1 does not pass for true. A
    // missing argument is refused as well: deleteFile has no default, so a caller must say whether
    // the file goes. The key in each case is the argument the error has to name.
    for (const auto& [command, arguments, key] : std::vector<Case>{
             {"get_ebooks_library", {{"limit", 1.5}}, "limit"},
             {"get_ebooks_library", {{"limit", "2"}}, "limit"},
             {"update_ebook_tags", {{"ebookId", "b1"}, {"tags", {1, 2}}}, "tags"},
             {"update_ebook_tags", {{"ebookId", "b1"}}, "tags"},
             {"update_ebook_tags", {{"tags", {"t"}}}, "ebookId"},
             {"update_ebook_favorite", {{"ebookId", "b1"}, {"isFavorite", 1}}, "isFavorite"},
             {"delete_ebook_from_library", {{"ebookId", "b1"}}, "deleteFile"},
             {"search_ebooks", json::object(), "query"},
         }) {
        auto outcome = invoke(command, arguments);
        ASSERT_FALSE(outcome) << command;
        EXPECT_THAT(outcome.error(),
                    StartsWith(std::string("invalid args `") + key + "` for command `" + command + "`: "));
    }
    // Two of the refused calls sent tags or left them out for this very book, and its tags are
    // still empty.
    EXPECT_EQ(only_book()["tags"], json::array());
}

TEST_F(LibraryCommands, DeletingABookRemovesItsOwnFileOnlyWhenAsked) {
    // Must be in place before the first deletion, since the case ends by checking that none of
    // them logged anything.
    test_support::LogCapture log(infrastructure::log_target("quirevane::storage::database"));
    const auto books = home.path() / "Books";
    const auto kept = books / "kept.epub";
    const auto removed = books / "removed.epub";
    write_file(kept, "epub");
    write_file(removed, "epub");
    add_book("keep", "Keep", 1, nullptr, kept.string());
    add_book("remove", "Remove", 2, nullptr, removed.string());
    // This path is never created, as if the user had deleted the book's file outside the program.
    add_book("gone", "Gone", 3, nullptr, (books / "deleted-by-hand.epub").string());

    EXPECT_EQ(invoke("delete_ebook_from_library", {{"ebookId", "keep"}, {"deleteFile", false}}),
              R"("Ebook deleted from library successfully")");
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_EQ(invoke("delete_ebook_from_library", {{"ebookId", "remove"}, {"deleteFile", true}}),
              R"("Ebook deleted from library successfully")");
    EXPECT_FALSE(fs::exists(removed));
    // A file that is already gone counts as removed: the command succeeds and, as the empty log
    // below shows, does so without a warning.
    EXPECT_EQ(invoke("delete_ebook_from_library", {{"ebookId", "gone"}, {"deleteFile", true}}),
              R"("Ebook deleted from library successfully")");

    EXPECT_EQ(invoke("get_ebooks_library"), "[]");
    EXPECT_TRUE(log.records().empty());
    // The history rows of deleted books stay.
}

TEST_F(LibraryCommands, AFileThatCannotBeRemovedIsLoggedAndTheRowIsStillDeleted) {
    test_support::LogCapture log(infrastructure::log_target("quirevane::storage::database"));
    // A folder where the book's file should be: not the book's file, so it is left in place.
    const auto folder = home.path() / "Books" / "folder.epub";
    // The folder is given content so that the check after the deletion can tell whether anything
    // inside it was touched.
    write_file(folder / "inside.txt", "keep me");
    add_book("b1", "Book", 1, nullptr, folder.string());

    // The failed file removal does not reach the caller: the answer is the usual success text and
    // the row is gone, so the log is the one place where the problem shows.
    EXPECT_EQ(invoke("delete_ebook_from_library", {{"ebookId", "b1"}, {"deleteFile", true}}),
              R"("Ebook deleted from library successfully")");
    EXPECT_EQ(invoke("get_ebooks_library"), "[]");
    EXPECT_TRUE(fs::exists(folder / "inside.txt"));
    const auto records = log.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, spdlog::level::warn);
    // The warning names the full path, since the row that held it no longer exists once the
    // command has answered.
    EXPECT_THAT(records[0].message, StartsWith("Failed to delete ebook file " + folder.string() + ": "));
}

TEST_F(LibraryCommands, SearchFoldsAsciiLettersAndKeepsPatternCharacters) {
    // The books differ in where a query can match: title, notes or filename. Their times rise from
    // 1 to 7, so the results below are expected in the reverse of this order.
    add_book("report", "Monthly REPORT", 1, nullptr, "/b/m.epub", "monthly.epub");
    add_book("noted", "Minutes", 2, "see the report", "/b/n.epub", "minutes.epub");
    add_book("accent-upper", "Émile", 3, nullptr, "/b/e1.epub", "e1.epub");
    add_book("accent-lower", "émile", 4, nullptr, "/b/e2.epub", "e2.epub");
    add_book("percent", "Up 50 per cent", 5, nullptr, "/b/p.epub", "p.epub");
    add_book("abc", "abc", 6, nullptr, "/b/a.epub", "a.epub");
    add_book("file", "Untitled", 7, nullptr, "/b/f.epub", "Holiday-Notes.epub");

    struct Case {
        std::string query;
        std::vector<std::string> expected;
    };
    // An empty query matches every book. "ÉMILE" is lower-cased to "émile" first, but stored text
    // is folded for ASCII letters only, so the title "Émile" is not found. Pattern characters keep
    // their meaning: "50%" matches 50 followed by anything, as in "Up 50 per cent", and the
    // underscore in "a_c" stands for the b in "abc".
    for (const auto& [query, expected] : std::vector<Case>{
             {"", {"file", "abc", "percent", "accent-lower", "accent-upper", "noted", "report"}},
             {"Report", {"noted", "report"}},
             {"ÉMILE", {"accent-lower"}},
             {"50%", {"percent"}},
             {"a_c", {"abc"}},
             {"holiday", {"file"}},
             {"see the", {"noted"}},
             {"nothing like this", {}},
         }) {
        EXPECT_THAT(ids_of(invoke_value("search_ebooks", {{"query", query}})), ElementsAreArray(expected))
            << query;
    }
    EXPECT_EQ(invoke("search_ebooks", {{"query", "nothing like this"}}), "[]");
}

TEST_F(LibraryCommands, SearchLowerCasesTheQueryByTheFullUnicodeMapping) {
    // Σ at the end of a word lower-cases to the final form ς, elsewhere to σ.
    add_book("final", "οδος", 1);
    add_book("medial", "σοφια", 2);
    // "ΟΔΟΣ" has to become "οδος" with the final form to equal the stored title; mapping each
    // letter alone would end it in σ and find nothing. The next query starts with Σ and needs the
    // ordinary form.
    EXPECT_THAT(ids_of(invoke_value("search_ebooks", {{"query", "ΟΔΟΣ"}})), ElementsAreArray({"final"}));
    EXPECT_THAT(ids_of(invoke_value("search_ebooks", {{"query", "ΣΟΦΙΑ"}})), ElementsAreArray({"medial"}));
}

TEST_F(LibraryCommands, DatabaseFailuresAreAnsweredWithTheCommandsTexts) {
    // With the table gone, each command fails inside the database, after its arguments have been
    // accepted.
    sql("DROP TABLE ebooks_library");
    struct Case {
        const char* command;
        json arguments;
        const char* expected_start;
    };
    // The inner text shows which statement failed first. Deleting with the file begins with a
    // query, so it reports a failed query, while deleting the row alone goes straight to the
    // delete statement. The edits fail in their update.
    for (const auto& [command, arguments, expected_start] : std::vector<Case>{
             {"get_ebooks_library", json::object(),
              "Failed to get ebooks library: Internal Error: Database query failed: no such table"},
             {"search_ebooks",
              {{"query", "x"}},
              "Failed to search ebooks: Internal Error: Database query failed: no such table"},
             {"update_ebook_tags",
              {{"ebookId", "b"}, {"tags", json::array()}},
              "Failed to update tags: Internal Error: Database update failed: no such table"},
             {"update_ebook_notes",
              {{"ebookId", "b"}},
              "Failed to update notes: Internal Error: Database update failed: no such table"},
             {"update_ebook_last_accessed",
              {{"ebookId", "b"}},
              "Failed to update last accessed: Internal Error: Database update failed: no such table"},
             {"update_ebook_favorite",
              {{"ebookId", "b"}, {"isFavorite", false}},
              "Failed to update favorite: Internal Error: Database update failed: no such table"},
             {"delete_ebook_from_library",
              {{"ebookId", "b"}, {"deleteFile", true}},
              "Failed to delete ebook: Internal Error: Database query failed: no such table"},
             {"delete_ebook_from_library",
              {{"ebookId", "b"}, {"deleteFile", false}},
              "Failed to delete ebook: Internal Error: Database delete failed: no such table"},
         }) {
        auto outcome = invoke(command, arguments);
        ASSERT_FALSE(outcome) << command;
        // Only the beginning is compared, so the cases do not depend on how the message goes on
        // after "no such table".
        EXPECT_THAT(outcome.error(), StartsWith(expected_start)) << command;
    }
}

}  // namespace
}  // namespace quirevane::command_tests
