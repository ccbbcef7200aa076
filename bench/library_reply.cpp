// Measures the real program's answer to `get_ebooks_library` for a large library: fills the
// program's database with books, then times, inside the main window's page, the invocation from
// the call to the parsed list. The same query in SQLite alone is timed beside it.
//
//   xvfb-run -a dbus-run-session -- build/bench/library_reply [books (10000 90000)...] [--program P]

#include <fmt/format.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "program_home.hpp"
#include "webdriver_session.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

struct Database {
    sqlite3* handle = nullptr;
    explicit Database(const fs::path& file) { sqlite3_open(file.c_str(), &handle); }
    ~Database() { sqlite3_close(handle); }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
};

// Adds books until the library holds `count`, each like one a tabs conversion adds.
bool fill_library(sqlite3* db, int from, int count) {
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(
        db,
        "INSERT INTO ebooks_library (id, title, original_format, file_path, filename, "
        "file_size, created_at, tags, notes, is_favorite) VALUES (?, ?, 'tabs', ?, ?, ?, ?, ?, "
        "?, ?)",
        -1, &insert, nullptr);
    bool done = insert != nullptr;
    for (int n = from; done && n < count; ++n) {
        const std::string id = fmt::format("{:08x}-0000-4000-8000-{:012x}", n, n);
        const std::string title = fmt::format("Survey of the Channel, part {}", n + 1);
        const std::string filename = title + ".epub";
        const std::string path = "/home/reader/Books/" + filename;
        const std::string tags = n % 3 == 0 ? R"(["charts","harbour"])" : "[]";
        const std::string notes = n % 5 == 0 ? "Read the chapter on the outer buoys again." : "";
        sqlite3_bind_text(insert, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, title.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, path.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 4, filename.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 5, 1'000'000 + n);
        sqlite3_bind_int64(insert, 6, 1'700'000'000 + n);
        sqlite3_bind_text(insert, 7, tags.c_str(), -1, SQLITE_TRANSIENT);
        if (notes.empty())
            sqlite3_bind_null(insert, 8);
        else
            sqlite3_bind_text(insert, 8, notes.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 9, n % 7 == 0 ? 1 : 0);
        done = sqlite3_step(insert) == SQLITE_DONE;
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, done ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
    return done;
}

// The command's query with every column read, as SQLite alone answers it.
double query_seconds(sqlite3* db) {
    const auto start = Clock::now();
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM ebooks_library ORDER BY created_at DESC", -1, &select, nullptr);
    while (sqlite3_step(select) == SQLITE_ROW)
        for (int column = 0; column < sqlite3_column_count(select); ++column)
            (void)sqlite3_column_text(select, column);
    sqlite3_finalize(select);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One invocation timed in the page; the book count and the time in milliseconds. Each round is a
// script of its own, so no script holds several large answers within the driver's time-out.
constexpr const char* timed_invocation = R"(
  return (async () => {
    const start = performance.now();
    const list = await window.quirevane.invoke('get_ebooks_library', { limit: null });
    return { books: list.length, time: performance.now() - start };
  })();)";
constexpr int rounds = 3;

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> counts;
    fs::path program = fs::read_symlink("/proc/self/exe").parent_path() / ".." / "bin" / "quirevane";
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--program" && i + 1 < argc)
            program = argv[++i];
        else
            counts.push_back(std::atoi(argv[i]));
    }
    if (counts.empty()) counts = {10'000, 90'000};
    if (!fs::is_regular_file(program)) {
        std::fprintf(stderr, "usage: %s [books...] [--program P]\n", argv[0]);
        return 2;
    }

    quirevane::window_tests::TemporaryHome home;
    const auto prepared = quirevane::e2e_tests::prepare_program_home(home);
    auto started = quirevane::e2e_tests::start_program(home, program);
    if (!started) {
        std::fprintf(stderr, "%s\n", started.error().c_str());
        return 1;
    }
    auto& page = **started;
    // A large library's answer takes seconds on a busy machine.
    if (!page.set_script_timeout(std::chrono::seconds(300))) {
        std::fprintf(stderr, "the driver refused the script time-out\n");
        return 1;
    }

    Database database(home.app_files() / "quirevane.db");
    int present = 0;
    for (int count : counts) {
        if (count <= present) continue;
        if (!fill_library(database.handle, present, count)) {
            std::fprintf(stderr, "cannot fill the library: %s\n", sqlite3_errmsg(database.handle));
            return 1;
        }
        present = count;
        const double sqlite_alone = query_seconds(database.handle);
        std::string times;
        int listed = 0;
        for (int round = 0; round < rounds; ++round) {
            const auto answer = page.execute(timed_invocation);
            if (!answer.is_object() || !answer.contains("time")) {
                std::fprintf(stderr, "the page gave no answer: %s\n", answer.dump().c_str());
                return 1;
            }
            listed = answer["books"].get<int>();
            times += fmt::format(" {:7.3f}", answer["time"].get<double>() / 1000);
        }
        fmt::print("{:>6} books ({} listed): page invoke -> list{} s   SQLite alone {:.3f} s\n", count,
                   listed, times, sqlite_alone);
    }
    return 0;
}
