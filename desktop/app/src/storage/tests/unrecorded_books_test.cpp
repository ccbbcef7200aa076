#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "scratch_folder.hpp"
#include "storage/database.hpp"
#include "storage/tests/database_test_access.hpp"
#include "storage/tests/quiet_database.hpp"

namespace quirevane::storage {
namespace {

namespace fs = std::filesystem;
using test_support::ScratchFolder;
using test_support::write_file;

class KeptBooks : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = testing::open_quietly(folder.path() / "quirevane.db");
        ASSERT_TRUE(opened) << app_error_message(opened.error());
        database.emplace(std::move(*opened));
    }

    std::string processing_row() {
        auto id = database->add_conversion_history("Book", "urls", std::nullopt, std::nullopt, std::nullopt,
                                                   "processing", std::nullopt);
        EXPECT_TRUE(id);
        return id.value_or("");
    }
    std::vector<SqlRow> rows(const std::string& sql, const std::string& id) {
        auto connection = DatabaseManagerTestAccess::pool(*database)->acquire();
        auto found = (*connection)->query(sql, {id});
        EXPECT_TRUE(found) << sql;
        return found.value_or(std::vector<SqlRow>{});
    }
    std::string status_of(const std::string& id) {
        const auto found = rows("SELECT status FROM conversion_history WHERE id = ?", id);
        return found.empty() ? "<none>" : found.front().text("status");
    }
    std::vector<SqlRow> books_of(const std::string& id) {
        return rows("SELECT * FROM ebooks_library WHERE conversion_history_id = ?", id);
    }
    fs::path note_of(const std::string& id) const {
        return folder.path() / "unrecorded-books" / (id + ".json");
    }

    ScratchFolder folder;
    std::optional<DatabaseManager> database;
};

// What stands at the kept path at the next start.
enum class AtThePath { Book, Nothing, Folder, LinkToTheBook, BookNamedRelatively };

TEST_F(KeptBooks, TheRowsOfABookStillThereAreMadeAndANoteOfABookGoneIsForgotten) {
    struct Case {
        std::string name;
        AtThePath at_the_path;
        bool history_closed;
        bool in_library;
        std::string status;  // of the history row afterwards
        bool recorded;
    };
    const std::vector<Case> cases = {
        {"no row made", AtThePath::Book, false, false, "success", true},
        {"the history row made", AtThePath::Book, true, false, "success", true},
        {"the library row made", AtThePath::Book, false, true, "success", true},
        {"the book removed", AtThePath::Nothing, false, false, "processing", false},
        {"a folder in its place", AtThePath::Folder, false, false, "processing", false},
        {"a link in its place", AtThePath::LinkToTheBook, false, false, "processing", false},
        {"a path relative to the working folder", AtThePath::BookNamedRelatively, false, false, "processing",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = processing_row();
        const fs::path book = folder.path() / "books" / (id + ".epub");
        const fs::path other = folder.path() / "elsewhere.epub";
        write_file(other, "PK");
        std::string kept_path = book.string();
        switch (c.at_the_path) {
            case AtThePath::Book:
                write_file(book, "PK");
                break;
            case AtThePath::Nothing:
                break;
            case AtThePath::Folder:
                fs::create_directories(book);
                break;
            case AtThePath::LinkToTheBook:
                fs::create_directories(book.parent_path());
                fs::create_symlink(other, book);
                break;
            case AtThePath::BookNamedRelatively:
                write_file(book, "PK");
                kept_path = fs::relative(book, fs::current_path()).string();
                break;
        }
        if (c.history_closed) {
            ASSERT_TRUE(
                database->update_conversion_history(id, kept_path, "b.epub", "success", std::nullopt));
        }
        if (c.in_library) {
            ASSERT_TRUE(database->add_ebook("Book", "urls", kept_path, "b.epub", id));
        }
        ASSERT_TRUE(database->keep_unrecorded_book(
            {id, "Book", "urls", kept_path, "b.epub", c.history_closed, c.in_library}));
        ASSERT_TRUE(fs::exists(note_of(id)));

        const KeptBooksOutcome outcome = database->record_kept_books();
        EXPECT_EQ(outcome.recorded, c.recorded ? 1U : 0U);
        EXPECT_EQ(outcome.gone, c.recorded ? 0U : 1U);
        EXPECT_EQ(outcome.kept, 0U);
        EXPECT_TRUE(outcome.still_processing.empty());
        EXPECT_FALSE(fs::exists(note_of(id)));
        EXPECT_EQ(status_of(id), c.status);
        const auto books = books_of(id);
        ASSERT_EQ(books.size(), c.recorded ? 1U : 0U);
        if (c.recorded) {
            EXPECT_EQ(books.front().text("file_path"), kept_path);
            EXPECT_EQ(books.front().text("filename"), "b.epub");
            EXPECT_EQ(books.front().text("original_format"), "urls");
            const auto history = rows("SELECT * FROM conversion_history WHERE id = ?", id);
            EXPECT_EQ(history.front().optional_text("file_path"), kept_path);
            EXPECT_EQ(history.front().optional_text("filename"), "b.epub");
            EXPECT_TRUE(history.front().optional_integer("completed_at").has_value());
        }
    }
}

TEST_F(KeptBooks, ANoteWhoseRowsCannotBeMadeOrThatCannotBeReadIsKept) {
    // No history row has this id: neither row can be made.
    const std::string id = "0b0e8f3c-6a53-4d0c-9d5e-2f7b1c4a9e61";
    const fs::path book = folder.path() / "books" / "Book.epub";
    write_file(book, "PK");
    ASSERT_TRUE(
        database->keep_unrecorded_book({id, "Book", "tabs", book.string(), "Book.epub", false, false}));
    const fs::path unreadable = folder.path() / "unrecorded-books" / "torn.json";
    write_file(unreadable, R"({"history_id":)");

    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        const KeptBooksOutcome outcome = database->record_kept_books();
        EXPECT_EQ(outcome.recorded, 0U);
        EXPECT_EQ(outcome.kept, 2U);
        EXPECT_EQ(outcome.still_processing, std::vector<std::string>{id});
        EXPECT_TRUE(fs::exists(note_of(id)));
        EXPECT_TRUE(fs::exists(unreadable));
    }
}

TEST_F(KeptBooks, RowsWhoseBookWasWrittenAreNotCalledInterrupted) {
    const std::string first = processing_row();
    const std::string second = processing_row();
    const std::string third = processing_row();
    auto closed = database->fail_interrupted_conversions("interrupted", {first, third});
    ASSERT_TRUE(closed);
    EXPECT_EQ(*closed, 1U);
    EXPECT_EQ(status_of(first), "processing");
    EXPECT_EQ(status_of(second), "failed");
    EXPECT_EQ(status_of(third), "processing");
}

}  // namespace
}  // namespace quirevane::storage
