/*
 * Calls the application commands by name through a dispatcher and compares their JSON answers and
 * error texts with expected ones, alongside the files they leave in a temporary home. SetUp
 * registers the commands and loads the settings into the dispatcher's state before a test makes
 * its first call. After that the settings live in two places, the shared state that
 * get_user_settings reports and settings.json in the data folder, and the save tests look at one
 * or both. Failed saves and reads are provoked by putting a file where a folder is needed, or the
 * reverse.
 */
#include "commands/app_commands.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "commands/output_paths.hpp"
#include "common/file_io.hpp"
#include "invocation_text.hpp"
#include "records/json/json_io.hpp"
#include "temporary_home.hpp"

namespace quirevane {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;

class AppCommands : public ::testing::Test {
protected:
    // Member order matters: folder is computed from home, and dispatcher holds a pointer to
    // runtime, so each must be declared after what it uses and is destroyed before it.
    test_support::TemporaryHome home;
    fs::path folder = home.data_dir() / "Mossfell";
    infrastructure::Runtime runtime{1};
    Dispatcher dispatcher{{}, {}, &runtime};

    void SetUp() override {
        commands::register_app_commands(dispatcher.commands);
        auto settings = infrastructure::load_user_settings();
        ASSERT_TRUE(settings);
        // Commands read the settings from this state, so it has to be filled before the first
        // invoke.
        dispatcher.states.user_settings = *settings;
    }

    CommandOutcome invoke(std::string_view name, const json& arguments = json::object()) {
        return testing::invoke_command(dispatcher, name, arguments);
    }

    std::string settings_file() const {
        // An unreadable file becomes a marker text, so a comparison with expected content fails
        // with a visible value instead of throwing.
        return quirevane::common::read_whole_file(folder / "settings.json").value_or("<unreadable>");
    }
    // Goes through the record's own writer, so the argument carries the same keys and value forms
    // that the settings are stored with.
    static json settings_value(const records::UserSettings& settings) {
        return json::parse(records::write_compact(settings));
    }
};

TEST_F(AppCommands, ApplicationTexts) {
    EXPECT_EQ(invoke("health_check"), "\"Desktop app is running normally\"");
    EXPECT_EQ(invoke("get_app_version"), "\"1.0.3\"");
}

// The settings page shows this folder while the settings name none: it is the folder a
// conversion without a stored folder writes to, whatever the user dirs say.
TEST_F(AppCommands, TheDefaultOutputFolderIsWhereABookWithoutAStoredFolderGoes) {
    const fs::path downloads = home.path() / "Fetched";
    fs::create_directories(home.config_dir());
    // The temporary stream is closed at the end of this statement, so the entry is on disk before
    // the command looks for it.
    std::ofstream(home.config_dir() / "user-dirs.dirs")
        << "XDG_DOWNLOAD_DIR=\"" << downloads.string() << "\"\n";
    EXPECT_EQ(invoke("get_default_output_directory"), json(downloads.string()).dump());
    const auto config = infrastructure::parse_app_config(infrastructure::DEFAULT_CONFIG_TOML).value();
    EXPECT_EQ(resolve_output_paths(config, std::nullopt).output_dir, downloads);
    // A stored folder of blanks only counts as no stored folder.
    EXPECT_EQ(resolve_output_paths(config, std::string("  ")).output_dir, downloads);
}

TEST_F(AppCommands, SettingsAreSavedWholeAndReadBack) {
    EXPECT_EQ(invoke("get_user_settings"), records::write_compact(records::default_user_settings()));

    auto changed = records::default_user_settings();
    // Zero is the lowest value a u16 port can hold and must survive the round trip rather than be
    // taken for a missing one.
    changed.http_port = 0;
    changed.output_directory = "/books";
    // The extra key "state" shows that arguments the command does not know are passed over.
    EXPECT_EQ(invoke("save_user_settings", {{"settings", settings_value(changed)}, {"state", "ignored"}}),
              "\"Settings saved successfully\"");
    EXPECT_EQ(invoke("get_user_settings"), records::write_compact(changed));
    EXPECT_EQ(settings_file(), records::write_pretty(changed));

    // The array form of the record is accepted too.
    json as_array = json::array();
    // The array carries no names, so position alone decides which field a value lands in: this
    // list has to follow the field order of the record.
    for (const char* key :
         {"http_port", "default_author", "output_format", "kindle_email", "sender_email",
          "auto_send_to_kindle", "output_directory", "open_folder_after_conversion", "keep_temp_files",
          "network_timeout", "enable_image_optimization", "enable_debug_mode"}) {
        as_array.push_back(settings_value(records::default_user_settings())[key]);
    }
    EXPECT_EQ(invoke("save_user_settings", {{"settings", as_array}}), "\"Settings saved successfully\"");
    // The values saved before differed in port and output folder, so getting the defaults back
    // proves that the array was really applied.
    EXPECT_EQ(invoke("get_user_settings"), records::write_compact(records::default_user_settings()));
}

TEST_F(AppCommands, MalformedSettingsAreRejectedAndNothingIsSaved) {
    const std::string before = settings_file();
    auto without_port = settings_value(records::default_user_settings());
    without_port.erase("http_port");
    auto negative_port = settings_value(records::default_user_settings());
    negative_port["http_port"] = -1;
    const std::pair<json, std::string> cases[] = {
        {{{"settings", without_port}},
         "invalid args `settings` for command `save_user_settings`: missing field `http_port`"},
        {{{"settings", negative_port}},
         "invalid args `settings` for command `save_user_settings`: invalid value: integer `-1`, expected "
         "u16"},
        {json::object(),
         "invalid args `settings` for command `save_user_settings`: command save_user_settings missing "
         "required key settings"},
    };
    for (const auto& [arguments, error] : cases) {
        // Matches only a failed outcome with exactly this text; a successful answer would compare
        // unequal.
        EXPECT_EQ(invoke("save_user_settings", arguments), std::unexpected(error));
    }
    EXPECT_EQ(settings_file(), before);
    EXPECT_EQ(invoke("get_user_settings"), records::write_compact(records::default_user_settings()));
}

TEST_F(AppCommands, FailedSaveIsReportedAndTheNewSettingsStayInForce) {
    fs::remove_all(folder);
    // A plain file now stands at the folder's path, so settings.json cannot be created below it.
    std::ofstream(folder) << "the folder is gone";
    auto changed = records::default_user_settings();
    changed.default_author = "Someone";
    auto saved = invoke("save_user_settings", {{"settings", settings_value(changed)}});
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().starts_with("Failed to save settings: I/O error: ")) << saved.error();
    // The state takes the new settings even though the file could not be written, so the author
    // "Someone" is still reported.
    EXPECT_EQ(invoke("get_user_settings"), records::write_compact(changed));
}

// The answer says why the file could not be written, so that the page can show it.
TEST_F(AppCommands, AFailedSaveSaysWhy) {
    const fs::path file = folder / "settings.json";
    fs::remove(file);
    // Makes a folder at the path of the settings file itself; the file has to be removed first,
    // since a folder cannot replace it.
    fs::create_directories(file);
    auto saved =
        invoke("save_user_settings", {{"settings", settings_value(records::default_user_settings())}});
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "Failed to save settings: I/O error: " + file.string() +
                                 " is a folder, not a settings file: move it away and save again");

    fs::remove_all(folder);
    std::ofstream(folder) << "the folder is gone";
    saved = invoke("save_user_settings", {{"settings", settings_value(records::default_user_settings())}});
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(),
              "Failed to save settings: I/O error: cannot write " + file.string() + ": Not a directory");
}

TEST_F(AppCommands, DeviceIdIsStableUntilItsFileIsDeleted) {
    auto first = invoke("get_device_id");
    ASSERT_TRUE(first) << first.error();
    // The answer is JSON text, so the 32 hex digits come with their quotes, 34 characters in all.
    EXPECT_TRUE(std::regex_match(*first, std::regex("\"[0-9a-f]{32}\"")));
    EXPECT_EQ(invoke("get_device_id"), first);
    fs::remove(folder / ".device_id");
    auto renewed = invoke("get_device_id");
    ASSERT_TRUE(renewed);
    EXPECT_NE(*renewed, *first);
}

TEST_F(AppCommands, DeviceIdFailureText) {
    // Blocks one level higher than the save tests do: the data directory itself is a file, so the
    // folder for the id cannot be made.
    fs::remove_all(home.data_dir());
    std::ofstream(home.data_dir()) << "a file where a parent folder should be";
    auto id = invoke("get_device_id");
    ASSERT_FALSE(id);
    EXPECT_TRUE(
        id.error().starts_with("Failed to read device ID: Internal Error: Failed to create data directory: "))
        << id.error();
}

}  // namespace
}  // namespace quirevane
