#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "common/file_io.hpp"
#include "engine/books_in_progress.hpp"
#include "engine/epub/epub_package.hpp"
#include "startup/crash_cleanup.hpp"
#include "store_command_fixture.hpp"

namespace quirevane::command_tests {
namespace {
namespace fs = std::filesystem;

// A child process (a second program on the same home) that runs `work`, tells the parent it is
// done and then waits until it is killed.
class ChildProcess {
public:
    template <typename Work>
    explicit ChildProcess(Work work) {
        if (::pipe(ready_.data()) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            const char done = work() ? 'y' : 'n';
            (void)::write(ready_[1], &done, 1);
            for (;;) ::pause();
        }
    }
    ~ChildProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        for (int descriptor : ready_)
            if (descriptor >= 0) ::close(descriptor);
    }

    // Whether the child reported its work done (and successful) within a generous bound.
    bool wait_until_ready() {
        if (pid_ <= 0) return false;
        pollfd readable{ready_[0], POLLIN, 0};
        if (::poll(&readable, 1, 60'000) != 1) return false;
        char done = 0;
        return ::read(ready_[0], &done, 1) == 1 && done == 'y';
    }
    void kill() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    std::array<int, 2> ready_{-1, -1};
};

class StartUpCleanUp : public StoreCommandTest {
protected:
    fs::path scratch_root = mossfell / "temp";
    fs::path left_scratch = scratch_root / ".tmpAb12Cd";
    fs::path output_dir = home.path() / "Books";

    void add_running_row(const std::string& id) {
        sql("INSERT INTO conversion_history (id, title, conversion_type, created_at, status) "
            "VALUES (?, 'T', 'urls', 1, 'processing')",
            {id});
    }
    std::string status_of(const std::string& id) {
        for (const auto& run : invoke_value("get_conversion_history"))
            if (run.at("id") == id) return run.at("status");
        return "<none>";
    }
    std::vector<std::string> hidden_books() const {
        std::vector<std::string> names;
        std::error_code error;
        for (fs::directory_iterator entry(output_dir, error), end; !error && entry != end;
             entry.increment(error))
            if (converter_core::is_temporary_book_name(entry->path().filename().string()))
                names.push_back(entry->path().filename().string());
        return names;
    }
};

// The first program holds the data folder and is writing a book; a second start with the same
// home touches nothing of its running conversion. Once the first was killed, the next start
// clears what it left: the row, the scratch folder and the hidden book.
TEST_F(StartUpCleanUp, ASecondStartLeavesTheFirstOnesConversionAloneAndTheNextClearsItsRemains) {
    add_running_row("running");
    write_file(left_scratch / "chapter_1.html", "<p>x</p>");
    const fs::path pdf_work = mossfell / "debug" / "pdf_temp" / "Paper_20261215_231500";
    write_file(pdf_work / "content.md", "# Paper");
    ChildProcess first([&] {
        static const auto held = InstanceLock::take(mossfell);
        converter_core::record_books_in_progress_in(books_in_progress_folder(scratch_root));
        static const auto writing =
            converter_core::EpubPackage::open("Book", false, {}, output_dir, "Book.epub");
        return held.has_value() && writing.has_value();
    });
    ASSERT_TRUE(first.wait_until_ready()) << "the first program could not take the lock or open its book";
    // The archive is written at the end, through the archive library's temporary file, then
    // renamed to the hidden name: stand-ins for both, where the record of the book names them.
    std::vector<fs::path> records;
    for (const auto& entry : fs::directory_iterator(books_in_progress_folder(scratch_root)))
        records.push_back(entry.path());
    ASSERT_EQ(records.size(), 1u);
    const fs::path hidden = quirevane::common::read_whole_file(records[0]).value_or("");
    ASSERT_EQ(hidden.parent_path(), output_dir);
    write_file(hidden, "PK");
    write_file(hidden.string() + ".Ab12Cd", "PK");
    const auto being_written = hidden_books();
    ASSERT_EQ(being_written.size(), 1u);
    const fs::path other_hidden = output_dir / ".Other.epub.0a1b2c3d";  // no record names it
    write_file(other_hidden, "PK");

    const auto second = InstanceLock::take(mossfell);
    ASSERT_FALSE(second.has_value());
    EXPECT_TRUE(second.error().held_elsewhere) << second.error().reason;
    clean_up_at_start(second, mossfell, *dispatcher.states.database_manager, scratch_root, false, output_dir);
    EXPECT_EQ(status_of("running"), "processing");
    EXPECT_TRUE(fs::exists(left_scratch / "chapter_1.html"));
    EXPECT_TRUE(fs::exists(pdf_work / "content.md"));
    EXPECT_EQ(hidden_books().size(), 2u);

    first.kill();
    EXPECT_TRUE(fs::exists(output_dir / being_written[0])) << "a kill leaves the hidden book";
    const auto lock = InstanceLock::take(mossfell);
    EXPECT_TRUE(lock.has_value());
    clean_up_at_start(lock, mossfell, *dispatcher.states.database_manager, scratch_root, false, output_dir);
    EXPECT_EQ(status_of("running"), "failed");
    EXPECT_FALSE(fs::exists(left_scratch));
    EXPECT_FALSE(fs::exists(pdf_work));
    EXPECT_FALSE(fs::exists(hidden));
    EXPECT_FALSE(fs::exists(hidden.string() + ".Ab12Cd"));
    EXPECT_TRUE(fs::exists(other_hidden)) << "only recorded books are removed";
    EXPECT_FALSE(InstanceLock::take(mossfell).has_value()) << "the lock is held while its value lives";
    converter_core::record_books_in_progress_in({});
}

}  // namespace
}  // namespace quirevane::command_tests
