/*
 * Checks how books that were written to disk without their database rows are caught up on later. A
 * test makes a "processing" history row, has `keep_unrecorded_book` leave a JSON note named after
 * that row's id, then calls `record_kept_books` with the output folder. That call either makes the
 * rows and drops the note, drops the note as gone or refused, or keeps it for another try, and the
 * returned counts tell which. The tests compare those counts with the rows, the notes folder and
 * the log. The last test plants its notes by hand to control their names and content.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "bytes_read.hpp"
#include "epub_start.hpp"
#include "infrastructure/logging.hpp"
#include "log_capture.hpp"
#include "records/json/json_io.hpp"
#include "scratch_folder.hpp"
#include "storage/database.hpp"
#include "storage/tests/database_test_access.hpp"
#include "storage/tests/quiet_database.hpp"

namespace quirevane::storage {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::bytes_read_so_far;
using test_support::ScratchFolder;
using test_support::write_file;

// Stands in the tests for a book's content: a file with these bytes can be recorded, while the
// last test shows that one holding "not a book" is not.
const std::string kEpubStart = test_support::epub_start();

// GoogleTest builds a new fixture for each test, so rows and notes never carry over between tests,
// only between the cases of one loop.
class KeptBooks : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the bodies may dereference
    // `database` without checking it.
    void SetUp() override {
        auto opened = testing::open_quietly(folder.path() / "quirevane.db");
        ASSERT_TRUE(opened) << app_error_message(opened.error());
        database.emplace(std::move(*opened));
    }

    // The row starts without a file path or filename, so any found in it later were put there by
    // the recording. A failed insert marks the test as failed and gives back an empty id.
    std::string processing_row() {
        auto id = database->add_conversion_history("Book", "urls", std::nullopt, std::nullopt, std::nullopt,
                                                   "processing", std::nullopt);
        EXPECT_TRUE(id);
        return id.value_or("");
    }
    // Binds exactly one parameter, so `sql` needs exactly one placeholder. A failed query marks
    // the test as failed and yields no rows instead of stopping it.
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
    // The note's name is the history id plus ".json", in a folder next to the database file. The
    // hostile ids further down play on this rule.
    fs::path note_of(const std::string& id) const {
        return folder.path() / "unrecorded-books" / (id + ".json");
    }

    // Must stay the first member: `books` is initialised from it, and members are destroyed in
    // reverse order, so the database goes before the folder.
    ScratchFolder folder;
    fs::path books = folder.path() / "books";  // the output folder of the conversions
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
        // False means that the note counts as gone: it is dropped, no library row is made and the
        // history row stays as it was.
        bool recorded;
    };
    const std::vector<Case> cases = {
        {"no row made", AtThePath::Book, false, false, "success", true},
        {"the library row made", AtThePath::Book, false, true, "success", true},
        {"the book removed", AtThePath::Nothing, false, false, "processing", false},
        {"a folder in its place", AtThePath::Folder, false, false, "processing", false},
        {"a link in its place", AtThePath::LinkToTheBook, false, false, "processing", false},
        {"a path relative to the working folder", AtThePath::BookNamedRelatively, false, false, "processing",
         false},
    };
    // The cases share one database. Each has its own history id, and each must end with its note
    // removed, or the leftover would add to the next case's counts.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = processing_row();
        const fs::path book = folder.path() / "books" / (id + ".epub");
        const fs::path other = folder.path() / "elsewhere.epub";
        write_file(other, kEpubStart);
        std::string kept_path = book.string();
        switch (c.at_the_path) {
            case AtThePath::Book:
                write_file(book, kEpubStart);
                break;
            case AtThePath::Nothing:
                break;
            case AtThePath::Folder:
                fs::create_directories(book);
                break;
            case AtThePath::LinkToTheBook:
                fs::create_directories(book.parent_path());
                // The link leads to a file with valid book bytes, so it is the link itself that
                // rules the book out, not what it points to.
                fs::create_symlink(other, book);
                break;
            case AtThePath::BookNamedRelatively:
                write_file(book, kEpubStart);
                // The book exists and this path reaches it from the current working folder, yet
                // the note must count as gone because the path is not absolute.
                kept_path = fs::relative(book, fs::current_path()).string();
                break;
        }
        if (c.history_closed) {
            ASSERT_TRUE(
                database->update_conversion_history(id, kept_path, "b.epub", "success", std::nullopt));
        }
        // The library row exists before the recording and the note says so. Exactly one row is
        // expected afterwards, so the recording must close the history row without adding a second
        // book.
        if (c.in_library) {
            ASSERT_TRUE(database->add_ebook("Book", "urls", kept_path, "b.epub", id));
        }
        ASSERT_TRUE(database->keep_unrecorded_book(
            {id, "Book", "urls", kept_path, "b.epub", c.history_closed, c.in_library}));
        ASSERT_TRUE(fs::exists(note_of(id)));

        const KeptBooksOutcome outcome = database->record_kept_books(books);
        EXPECT_EQ(outcome.recorded, c.recorded ? 1U : 0U);
        EXPECT_EQ(outcome.gone, c.recorded ? 0U : 1U);
        EXPECT_EQ(outcome.kept, 0U);
        EXPECT_TRUE(outcome.still_processing.empty());
        EXPECT_FALSE(fs::exists(note_of(id)));
        EXPECT_EQ(status_of(id), c.status);
        // Hides the fixture's `books` folder for the rest of the loop body.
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
    // The database refuses every library row: neither row can be made.
    {
        // The braces end this connection's lifetime before the database's own calls need one.
        auto connection = DatabaseManagerTestAccess::pool(*database)->acquire();
        ASSERT_TRUE(connection);
        ASSERT_TRUE((*connection)
                        ->execute("CREATE TRIGGER refuse_books BEFORE INSERT ON ebooks_library "
                                  "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    }
    const std::string id = processing_row();
    const fs::path book = folder.path() / "books" / "Book.epub";
    write_file(book, kEpubStart);
    ASSERT_TRUE(
        database->keep_unrecorded_book({id, "Book", "tabs", book.string(), "Book.epub", false, false}));
    // The JSON breaks off after a key, so no history id can be read from it. It therefore adds to
    // `kept` but not to `still_processing`: two notes kept, one id listed.
    const fs::path unreadable = folder.path() / "unrecorded-books" / "torn.json";
    write_file(unreadable, R"({"history_id":)");

    // The second pass must see the same as the first: a failed attempt leaves both notes in place
    // to be tried again.
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        const KeptBooksOutcome outcome = database->record_kept_books(books);
        EXPECT_EQ(outcome.recorded, 0U);
        EXPECT_EQ(outcome.kept, 2U);
        EXPECT_EQ(outcome.still_processing, std::vector<std::string>{id});
        EXPECT_TRUE(fs::exists(note_of(id)));
        EXPECT_TRUE(fs::exists(unreadable));
    }
}

// Only a book that lies directly in the output folder, links resolved, becomes a library book;
// any other path a note names is refused with a warning, and nothing is made or removed.
TEST_F(KeptBooks, OnlyABookInTheOutputFolderIsRecorded) {
    const fs::path elsewhere = folder.path() / "elsewhere";
    fs::create_directories(books / "sub");
    fs::create_directories(elsewhere);
    fs::create_directory_symlink(elsewhere, books / "out");
    fs::create_directory_symlink(books, folder.path() / "link-to-books");
    // The warning names folders with links resolved, and the scratch folder may itself be reached
    // through a link, so the expected text is built from canonical paths.
    const std::string real_books = fs::canonical(books).string();
    const std::string real_elsewhere = fs::canonical(elsewhere).string();
    struct Case {
        std::string name;
        fs::path kept_path;   // what the note names
        fs::path written_at;  // where the book's bytes are
        std::string refusal;  // in the warning; empty: recorded
    };
    // What counts is where the parent folder really is: link-to-books/b.epub resolves into the
    // output folder and is recorded, books/out/c.epub resolves to elsewhere and is refused. A ".."
    // is refused wherever it leads: books/sub/../e.epub would end up in the output folder and is
    // still turned down.
    const std::vector<Case> cases = {
        {"in the output folder", books / "a.epub", books / "a.epub", ""},
        {"in the output folder named through a link", folder.path() / "link-to-books" / "b.epub",
         books / "b.epub", ""},
        {"through a link out of the folder", books / "out" / "c.epub", elsewhere / "c.epub",
         "it lies in " + real_elsewhere + ", not in the output folder " + real_books},
        {"climbing out with ..", books / ".." / "elsewhere" / "d.epub", elsewhere / "d.epub",
         "its path climbs with \"..\""},
        {"climbing back in with ..", books / "sub" / ".." / "e.epub", books / "e.epub",
         "its path climbs with \"..\""},
        {"outside the output folder", elsewhere / "f.epub", elsewhere / "f.epub",
         "it lies in " + real_elsewhere + ", not in the output folder " + real_books},
        {"in a folder inside the output folder", books / "sub" / "g.epub", books / "sub" / "g.epub",
         "it lies in " + real_books + "/sub, not in the output folder " + real_books},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = processing_row();
        write_file(c.written_at, kEpubStart);
        ASSERT_TRUE(database->keep_unrecorded_book(
            {id, "Book", "urls", c.kept_path.string(), c.kept_path.filename().string(), false, false}));

        // Starts after the note is written, so warnings from the preparation are not counted.
        test_support::LogCapture log(infrastructure::log_target("quirevane::storage::database"));
        const KeptBooksOutcome outcome = database->record_kept_books(books);
        const bool recorded = c.refusal.empty();
        EXPECT_EQ(outcome.recorded, recorded ? 1U : 0U);
        EXPECT_EQ(outcome.refused, recorded ? 0U : 1U);
        // The note goes whether the book was recorded or refused, so a refusal is final, unlike
        // the failed attempts in the test above.
        EXPECT_FALSE(fs::exists(note_of(id)));
        EXPECT_EQ(books_of(id).size(), recorded ? 1U : 0U);
        EXPECT_EQ(status_of(id), recorded ? "success" : "processing");
        EXPECT_EQ(test_support::read_text(c.written_at), kEpubStart) << "the book is left as it is";
        std::vector<test_support::CapturedRecord> warnings;
        for (const auto& record : log.records())
            if (record.level >= spdlog::level::warn) warnings.push_back(record);
        if (recorded) {
            EXPECT_TRUE(warnings.empty());
            continue;
        }
        ASSERT_EQ(warnings.size(), 1U);
        // The path appears as the note gave it, while the folders in the reason are resolved.
        EXPECT_EQ(warnings[0].message,
                  "Refused the kept book " + id + ".json: " + c.kept_path.string() + " " + c.refusal);
    }
}

TEST_F(KeptBooks, RowsWhoseBookWasWrittenAreNotCalledInterrupted) {
    const std::string first = processing_row();
    const std::string second = processing_row();
    const std::string third = processing_row();
    // The listed ids are spared, and the result counts only the rows that were closed: three
    // processing rows less two spared gives 1.
    auto closed = database->fail_interrupted_conversions("interrupted", {first, third});
    ASSERT_TRUE(closed);
    EXPECT_EQ(*closed, 1U);
    EXPECT_EQ(status_of(first), "processing");
    EXPECT_EQ(status_of(second), "failed");
    EXPECT_EQ(status_of(third), "processing");
}

// Notes are outside input by the time they are read: none of these may write outside the notes'
// folder, make a library row, close a history row, wait for a writer or read more than a note's size.
TEST_F(KeptBooks, HostileNotesAreNotTrusted) {
    const fs::path notes = folder.path() / "unrecorded-books";
    // The id "../settings" plus ".json", taken from the notes folder, would land exactly on this
    // file.
    const fs::path settings = folder.path() / "settings.json";
    // Lies beside the scratch folder, not in it, so the loop has to remove anything written there
    // itself.
    const fs::path outside = folder.path().parent_path() / (folder.path().filename().string() + "-outside");
    const fs::path book = folder.path() / "books" / "Book.epub";
    write_file(book, kEpubStart);
    const std::string finished = database
                                     ->add_conversion_history("Done", "urls", std::nullopt, book.string(),
                                                              "Book.epub", "success", std::nullopt)
                                     .value_or("");
    // Builds the JSON directly instead of through `keep_unrecorded_book`, so a case can choose any
    // id, path and note name.
    const auto note_text = [](const std::string& id, const fs::path& file) {
        return records::write_pretty(
            UnrecordedBook{id, "Book", "urls", file.string(), "Book.epub", false, false});
    };
    struct Case {
        std::string name;
        std::function<void(const std::string& running)> plant;  // given a "processing" row's id
    };
    const std::vector<Case> cases = {
        {"an id that climbs to the settings",
         [&](const std::string&) { write_file(notes / "a.json", note_text("../settings", book)); }},
        {"an id that climbs out of the data folder",
         [&](const std::string&) {
             // `relative_path` drops the leading slash, and the six ".." climb to the root from a
             // notes folder at most six levels deep. From /tmp/x/unrecorded-books three are
             // enough, and further ones stay at the root, which gives /tmp/x-outside.json.
             write_file(notes / "a.json",
                        note_text("../../../../../../" + outside.relative_path().string(), book));
         }},
        {"the id of a finished conversion",
         [&](const std::string&) { write_file(notes / "a.json", note_text(finished, book)); }},
        {"a book that is no EPUB",
         [&](const std::string& running) {
             // Lies directly in the folder that is passed as the output folder below, so its
             // location is no reason to refuse it and its content has to decide.
             write_file(folder.path() / "other.epub", "not a book");
             write_file(notes / "a.json", note_text(running, folder.path() / "other.epub"));
         }},
        {"a book that is a pipe",
         [&](const std::string& running) {
             // Opening a pipe for reading normally blocks until a writer opens it, and none does
             // here. A failed ASSERT in this lambda only leaves the lambda, not the test.
             ASSERT_EQ(::mkfifo((folder.path() / "pipe.epub").c_str(), 0600), 0);
             write_file(notes / "a.json", note_text(running, folder.path() / "pipe.epub"));
         }},
        {"a note that is a pipe",
         [&](const std::string&) {
             fs::create_directories(notes);
             ASSERT_EQ(::mkfifo((notes / "a.json").c_str(), 0600), 0);
         }},
        {"a note of 64 MiB",
         [&](const std::string& running) {
             write_file(notes / "a.json", note_text(running, book));
             // Grows the file with zero bytes behind a complete note, so its size is what sets it
             // apart from a readable one.
             fs::resize_file(notes / "a.json", 64 * 1024 * 1024);
         }},
        {"a note that is a link",
         [&](const std::string& running) {
             write_file(folder.path() / "elsewhere.json", note_text(running, book));
             fs::create_directories(notes);
             fs::create_symlink(folder.path() / "elsewhere.json", notes / "a.json");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case planted. For a linked note this removes the link, not its
        // target.
        fs::remove_all(notes);
        write_file(settings, "the user's settings");
        const std::string running = processing_row();
        c.plant(running);

        const std::uint64_t read_before = bytes_read_so_far();
        // Runs on its own thread so that a blocked read shows up as a timeout. Without
        // `launch::async` the call could be deferred, and `wait_for` would then never report it
        // ready.
        auto recording =
            std::async(std::launch::async, [&] { return database->record_kept_books(folder.path()); });
        const bool returned = recording.wait_for(60s) == std::future_status::ready;
        EXPECT_TRUE(returned) << "blocked";
        // Opening a pipe for both reading and writing supplies the missing writer without
        // blocking, and closing it lets the reader see the end. If a file is missing, `open` gives
        // -1 and `close` merely fails.
        if (!returned) {
            // Lets a reader stuck on a pipe go on.
            ::close(::open((notes / "a.json").c_str(), O_RDWR | O_NONBLOCK));
            ::close(::open((folder.path() / "pipe.epub").c_str(), O_RDWR | O_NONBLOCK));
        }
        // Waits without a limit, so a stuck reader has to be released first.
        recording.get();
        // The limit of 1 MiB is far below the 64 MiB note, so reading that note whole would fail
        // here.
        EXPECT_LT(bytes_read_so_far() - read_before, 1024U * 1024U);

        EXPECT_EQ(test_support::read_text(settings), "the user's settings");
        // `symlink_status` looks at the entry itself, so even a dangling link left there would be
        // noticed.
        EXPECT_FALSE(fs::exists(fs::symlink_status(outside.string() + ".json"))) << outside;
        EXPECT_FALSE(fs::exists(notes / (running + ".json")));
        // The condition gives `rows` the one placeholder it needs; the check is meant for the
        // whole table.
        EXPECT_TRUE(rows("SELECT * FROM ebooks_library WHERE id != ?", "").empty())
            << "a library row was made";
        EXPECT_EQ(status_of(running), "processing");
        EXPECT_EQ(status_of(finished), "success");
        // Once made, this file stays and holds the id of the case that wrote it, so the link case
        // has to remain last: a later case would compare it with a different `running`.
        if (fs::exists(folder.path() / "elsewhere.json")) {
            EXPECT_EQ(test_support::read_text(folder.path() / "elsewhere.json"), note_text(running, book));
        }
        fs::remove(folder.path() / "pipe.epub");
        // Removing a path that does not exist is no error, so both removals can run after every
        // case.
        fs::remove(outside.string() + ".json");
    }
}

}  // namespace
}  // namespace quirevane::storage
