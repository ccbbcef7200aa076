#pragma once

// What the conversion command tests share: a temporary home with its database, file store,
// settings and output folder, a loopback page server, a fake service for usage events and an
// event bus that records what the commands emit.

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "auth/auth.hpp"
#include "commands/conversion_commands.hpp"
#include "commands/dispatcher.hpp"
#include "epub_check.hpp"
#include "fake_event_bus.hpp"
#include "fake_service.hpp"
#include "infrastructure/config.hpp"
#include "invocation_text.hpp"
#include "page_server.hpp"
#include "records/json/json_io.hpp"
#include "shell/event_bus.hpp"
#include "storage/database.hpp"
#include "storage/storage_state.hpp"
#include "storage/tests/database_test_access.hpp"
#include "temporary_home.hpp"

namespace quirevane::testing {

namespace fs = std::filesystem;
using nlohmann::json;

// The configuration is set once per process; its scratch root is this process's own folder,
// removed when the process ends.
inline fs::path scratch_root() {
    struct OwnedFolder {
        fs::path path;
        ~OwnedFolder() {
            std::error_code ignored;
            if (!path.empty()) fs::remove_all(path, ignored);
        }
    };
    static OwnedFolder owned;
    static const bool stored = [] {
        auto config = infrastructure::parse_app_config(infrastructure::DEFAULT_CONFIG_TOML);
        if (!config) return false;
        const fs::path root =
            fs::temp_directory_path() / fmt::format("quirevane-conversion-tests-{}", ::getpid());
        config->storage.temp_dir = root.string();
        config->debug.keep_temp_files = false;
        if (!infrastructure::store_app_config(std::move(*config))) return false;
        owned.path = root;
        return true;
    }();
    (void)stored;  // another test of this program may have set it first; its root serves as well
    return fs::path(infrastructure::get_config().storage.temp_dir);
}

// A small article page that the readable-article extractor keeps.
inline std::string article_page(const std::string& title) {
    std::string paragraphs;
    for (int i = 0; i < 4; ++i) {
        paragraphs += fmt::format(
            "<p>{} tells of rivers, bridges and the people who cross them, in plain words, with enough "
            "sentences, commas and detail that a reader would call it an article rather than a list of "
            "links or a page footer.</p>\n",
            title);
    }
    return fmt::format(
        "<!DOCTYPE html><html><head><title>{0}</title></head><body>"
        "<nav><a href=\"/\">Home</a></nav><article><h1>{0}</h1>{1}</article>"
        "<footer>Copyright</footer></body></html>",
        title, paragraphs);
}

// A one-pixel PNG as a data URL.
inline constexpr const char* pixel_data_url =
    "data:image/png;base64,"
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==";

// One tab with a paragraph and a picture carried as a data URL.
inline records::TabInfo sample_tab(const std::string& title) {
    records::ImageInfo picture;
    picture.url = "https://example.org/pixel.png";
    picture.data = pixel_data_url;
    picture.alt = "A pixel";
    picture.width = 1;
    picture.height = 1;
    return {title,
            "https://example.org/" + title,
            fmt::format("<html><body><h1>{0}</h1><p>{0} has a paragraph of text.</p>"
                        "<p><img src=\"https://example.org/pixel.png\" alt=\"A pixel\"></p></body></html>",
                        title),
            {picture}};
}

class ConversionCommandTest : public ::testing::Test {
protected:
    static constexpr const char* device_id = "0123456789abcdef0123456789abcdef";

    test_support::TemporaryHome home;
    test_support::PageServer pages;
    test_support::FakeService service;
    test_support::FakeEventBus events;
    infrastructure::Runtime runtime{1};
    Dispatcher dispatcher{{}, {}, &runtime};
    fs::path output_dir = home.path() / "books";
    fs::path store_root = home.path() / "temp_storage";

    void SetUp() override {
        scratch_root();
        commands::register_conversion_commands(dispatcher.commands);
        service.reply("POST", "/api/analytics/event", test_support::CannedReply(200, R"({"success":true})"));

        ::testing::internal::CaptureStdout();  // the database prints its progress lines
        auto database = storage::DatabaseManager::open_at(home.path() / "quirevane.db");
        ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(database) << fmt::format("{}", database.error());
        dispatcher.states.database_manager = std::make_shared<storage::DatabaseManager>(std::move(*database));

        fs::create_directories(store_root);
        dispatcher.states.storage_manager =
            std::make_shared<storage::StorageManagerState>(storage::StorageManager(store_root));

        auto settings = infrastructure::load_user_settings_from(home.data_dir() / "Mossfell");
        ASSERT_TRUE(settings);
        auto chosen = (*settings)->get_settings();
        chosen.output_directory = output_dir.string();
        chosen.open_folder_after_conversion = false;  // no file manager in tests
        ASSERT_TRUE((*settings)->save_settings(chosen));
        dispatcher.states.user_settings = *settings;

        dispatcher.states.auth_manager = std::make_shared<auth::AuthManager>(services::WorkerClient{
            service.base_url(), std::string(device_id), services::HttpClient(std::chrono::seconds(5))});
        dispatcher.states.concurrency_controller = std::make_shared<infrastructure::ConcurrencyController>();
        dispatcher.states.event_bus = &events;
    }

    // One invocation that must be refused. An expected answer ending in a space is a beginning
    // (the rest is a reader's or the database's own text); any other must match whole.
    struct Refusal {
        std::string command;
        json arguments;
        std::string answer;
    };
    void expect_refused(const std::vector<Refusal>& refusals) {
        for (const auto& refusal : refusals) {
            const auto outcome = invoke(refusal.command, refusal.arguments);
            const std::string context = refusal.command + " " + refusal.arguments.dump();
            ASSERT_FALSE(outcome) << context;
            if (refusal.answer.back() == ' ') {
                EXPECT_EQ(outcome.error().substr(0, refusal.answer.size()), refusal.answer) << context;
            } else {
                EXPECT_EQ(outcome.error(), refusal.answer) << context;
            }
        }
    }

    // Settings under which the engine cannot write a book: the output folder would have to be
    // made inside a regular file.
    void make_output_unwritable() {
        std::ofstream(home.path() / "plain-file") << "x";
        auto settings = dispatcher.states.user_settings->get_settings();
        settings.output_directory = (home.path() / "plain-file" / "books").string();
        ASSERT_TRUE(dispatcher.states.user_settings->save_settings(settings));
    }

    CommandOutcome invoke(std::string_view name, const json& arguments) {
        std::promise<CommandOutcome> reply;
        auto future = reply.get_future();
        dispatch_command(dispatcher, name, invocation_arguments(arguments), "main",
                         [&](CommandOutcome outcome) { reply.set_value(std::move(outcome)); });
        return future.get();
    }

    // The rows of "SELECT <columns> <rest>" as JSON objects keyed by column.
    std::vector<json> rows(const std::vector<std::string>& columns, std::string_view rest) {
        auto connection =
            storage::DatabaseManagerTestAccess::pool(*dispatcher.states.database_manager)->acquire();
        EXPECT_TRUE(connection);
        if (!connection) return {};
        auto result = (*connection)->query(fmt::format("SELECT {} {}", fmt::join(columns, ", "), rest));
        EXPECT_TRUE(result) << result.error();
        std::vector<json> out;
        if (!result) return out;
        for (const auto& row : *result) {
            json object = json::object();
            for (const auto& column : columns) {
                const auto& value = row.at(column).value;
                if (const auto* text = std::get_if<std::string>(&value))
                    object[column] = *text;
                else if (const auto* number = std::get_if<std::int64_t>(&value))
                    object[column] = *number;
                else
                    object[column] = nullptr;
            }
            out.push_back(std::move(object));
        }
        return out;
    }

    void execute(std::string_view sql, const std::vector<storage::SqlValue>& values = {}) {
        auto connection =
            storage::DatabaseManagerTestAccess::pool(*dispatcher.states.database_manager)->acquire();
        ASSERT_TRUE(connection);
        auto done = (*connection)->execute(sql, values);
        ASSERT_TRUE(done) << done.error();
    }

    std::vector<json> history() {
        return rows({"id", "title", "conversion_type", "source_draft_id", "file_path", "filename",
                     "completed_at", "status", "error_message"},
                    "FROM conversion_history ORDER BY created_at, rowid");
    }
    std::vector<json> library() {
        return rows({"id", "title", "original_format", "file_path", "filename", "file_size", "tags",
                     "is_favorite", "conversion_history_id"},
                    "FROM ebooks_library ORDER BY created_at, rowid");
    }
    std::vector<json> drafts() { return rows({"id", "draft_type"}, "FROM drafts ORDER BY id"); }

    void add_database_draft(const std::string& id, const std::string& type, const std::string& title,
                            const std::string& data) {
        execute(
            "INSERT INTO drafts (id, title, draft_type, source, created_at, data) VALUES (?, ?, ?, ?, ?, ?)",
            {id, title, type, "manual", std::int64_t{1700000000}, data});
    }

    // Writes <store>/<folder>/<id>/<file> with the given record.
    template <class Record>
    fs::path store_entry(const std::string& folder, const std::string& id, const std::string& file,
                         const Record& record) {
        const fs::path entry = store_root / folder / id;
        fs::create_directories(entry);
        std::ofstream(entry / file) << records::write_compact(record);
        return entry;
    }

    // Work folders left in the scratch root by this test's conversions.
    static std::vector<fs::path> work_folders() {
        std::vector<fs::path> found;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(scratch_root(), error)) found.push_back(entry.path());
        return found;
    }

    // The answer of a successful command as its JSON object.
    static json answer_of(const CommandOutcome& outcome) {
        EXPECT_TRUE(outcome) << outcome.error();
        return outcome ? json::parse(*outcome) : json();
    }

    static void expect_valid_book(const fs::path& book) {
        ASSERT_TRUE(fs::is_regular_file(book)) << book;
        const auto report = test_support::run_epubcheck(book);
        ASSERT_TRUE(report.ran) << report.output;
        EXPECT_EQ(report.fatals + report.errors, 0) << report.output;
    }

    // Usage events the fake service received.
    std::vector<json> usage_events() {
        std::vector<json> bodies;
        for (const auto& request : service.requests())
            if (request.path == "/api/analytics/event") bodies.push_back(json::parse(request.body));
        return bodies;
    }
};

}  // namespace quirevane::testing
