/*
 * Checks how user settings are loaded from settings.json, kept in memory and saved. The fixture
 * provides the path in a temporary home; a test puts some content or entry there, calls
 * load_user_settings, and compares the state's settings, the file and the folder around it.
 * Loading has several outcomes: the file is read, the defaults are written, a broken entry is
 * moved aside, the defaults serve in memory only, or the load fails. Helpers check the outcomes
 * that recur, including the one warning and the save that fails on disk but still changes memory.
 */
#include "infrastructure/settings.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bytes_read.hpp"
#include "common/file_io.hpp"
#include "infrastructure/logging.hpp"
#include "log_capture.hpp"
#include "records/json/json_io.hpp"
#include "temporary_home.hpp"

namespace quirevane::infrastructure {
namespace {
namespace fs = std::filesystem;

class SettingsStore : public ::testing::Test {
protected:
    // Declared before the paths, which are computed from it during construction.
    test_support::TemporaryHome home;
    fs::path folder = home.data_dir() / "Mossfell";
    fs::path file = folder / "settings.json";

    void write_file(std::string_view text) {
        fs::create_directories(folder);
        // The stream lives for this statement only, so the content is flushed and the file closed
        // before the load. Binary mode and string_view keep NULs and invalid bytes as given.
        std::ofstream(file, std::ios::binary) << text;
    }
    std::string file_text() const {
        return quirevane::common::read_whole_file(file).value_or("<unreadable>");
    }

    // Loads the broken entry at the settings path: the defaults stand in, the file holds them, the
    // broken entry is kept beside it under the name the state reports (returned), and one warning
    // names it.
    fs::path expect_kept_aside_at_load() {
        auto state = load_user_settings();
        EXPECT_TRUE(state) << app_error_message(state.error());
        // ASSERT macros cannot be used in a function that returns a value, so the helper leaves by
        // hand before touching a missing state. The empty path then makes the caller's checks fail
        // too.
        if (!state) return {};
        EXPECT_EQ((*state)->get_settings(), records::default_user_settings());
        EXPECT_EQ(file_text(), records::write_pretty(records::default_user_settings()));
        EXPECT_FALSE((*state)->folder_in_the_way());
        const auto kept = (*state)->broken_file_kept_as();
        EXPECT_TRUE(kept.has_value());
        if (!kept) return {};
        EXPECT_EQ(kept->parent_path(), folder);
        EXPECT_TRUE(kept->filename().string().starts_with("settings.json.broken-")) << *kept;
        const std::string warning = only_warning(**state);
        EXPECT_NE(warning.find(kept->string()), std::string::npos) << warning;
        return *kept;
    }

    // Compares the kept copy byte for byte with what was written, then removes it so that the next
    // case starts with nothing but the settings file.
    void expect_broken_file_kept(const std::string& content) {
        write_file(content);
        const fs::path kept = expect_kept_aside_at_load();
        EXPECT_EQ(quirevane::common::read_whole_file(kept).value_or("<unreadable>"), content);
        fs::remove(kept);
    }

    // The one record warn_about_broken_file writes: a warning, whose text is returned.
    static std::string only_warning(const UserSettingsState& state) {
        // The capture begins after the load, so it counts what warn_about_broken_file writes and
        // nothing logged while loading.
        test_support::LogCapture log(log_target("quirevane"));
        state.warn_about_broken_file();
        const auto records = log.records();
        EXPECT_EQ(records.size(), 1u);
        if (records.size() != 1) return "";
        EXPECT_EQ(records[0].level, spdlog::level::warn);
        return records[0].message;
    }

    // A save that cannot write the file fails as I/O and still puts the new settings in force.
    static void expect_failed_save_takes_effect(UserSettingsState& state) {
        auto changed = records::default_user_settings();
        // Differs from the default port 8765, so the last check can tell the new settings from
        // those in force before.
        changed.http_port = 0;
        auto saved = state.save_settings(changed);
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().kind, AppErrorKind::Io);
        EXPECT_EQ(state.get_settings(), changed);
    }
};

TEST_F(SettingsStore, FirstStartWritesTheDefaultsInThePrettyForm) {
    auto state = load_user_settings();
    ASSERT_TRUE(state) << app_error_message(state.error());
    EXPECT_EQ((*state)->settings_path(), file);
    EXPECT_EQ((*state)->get_settings(), records::default_user_settings());
    const std::string text = file_text();
    EXPECT_EQ(text, records::write_pretty(records::default_user_settings()));
    // Pins the layout as well as the values: two-space indent, and http_port as the first key.
    EXPECT_TRUE(text.starts_with("{\n  \"http_port\": 8765,\n")) << text;
    EXPECT_TRUE(text.ends_with("\n}")) << "no line break after the closing brace";
}

TEST_F(SettingsStore, TemporaryFilesOfAnInterruptedSaveAreRemovedAtLoad) {
    write_file(records::write_pretty(records::default_user_settings()));
    // A name is removed only if exactly six characters follow the "tmp-" of this settings file.
    // "toolong" has seven, the last name in the next list has none, and .device_id.tmp-a1B2c3
    // belongs to another file, so these stay.
    const std::vector<std::string> abandoned = {".settings.json.tmp-a1B2c3", ".settings.json.tmp-zzzzzz"};
    const std::vector<std::string> kept = {".settings.json.tmp-toolong", ".device_id.tmp-a1B2c3",
                                           "settings.json.bak", ".settings.json.tmp-"};
    for (const auto& name : abandoned) std::ofstream(folder / name) << "{";
    for (const auto& name : kept) std::ofstream(folder / name) << "{";
    ASSERT_TRUE(load_user_settings());
    for (const auto& name : abandoned) EXPECT_FALSE(fs::exists(folder / name)) << name;
    for (const auto& name : kept) EXPECT_TRUE(fs::exists(folder / name)) << name;
    EXPECT_TRUE(fs::exists(file));
}

TEST_F(SettingsStore, UnreadableRecordIsKeptAsideAndTheDefaultsTakeItsPlace) {
    // Starts from a valid record and changes one value, so that value alone is what makes the
    // record fail. 70000 is a proper number but does not fit the port's 16 bits, whose largest
    // value is 65535.
    auto valid = nlohmann::json::parse(records::write_compact(records::default_user_settings()));
    auto text_port = valid;
    text_port["http_port"] = "8765";
    auto big_port = valid;
    big_port["http_port"] = 70000;
    const std::string cases[] = {
        text_port.dump(),
        big_port.dump(),
        "",
        "\xEF\xBB\xBF" + valid.dump(),
        "{\"http_port\": 1,",
        "[]",
        valid.dump() + " trailing",
    };
    for (const auto& content : cases) {
        SCOPED_TRACE(content);
        expect_broken_file_kept(content);
    }
}

// A file of at most 1 MiB is read; a larger one is broken whatever it holds, and is kept aside
// without being read whole (a sparse 1 GiB file costs nothing on disk).
TEST_F(SettingsStore, AFileLargerThanOneMebibyteIsKeptAsideUnread) {
    constexpr std::uintmax_t mebibyte = 1024 * 1024;
    auto stored = records::default_user_settings();
    // A value other than the default, so a file that was read can be told from defaults that took
    // its place.
    stored.default_author = "Ada";
    const std::string record = records::write_pretty(stored);
    struct Case {
        std::uintmax_t size;
        bool read;
    };
    // The limit is inclusive: 1048576 bytes are read and 1048577 are not.
    const Case cases[] = {
        {mebibyte - 1, true},  {mebibyte, true},         {mebibyte + 1, false},
        {2 * mebibyte, false}, {1024 * mebibyte, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        // The record, then white space up to the size: valid JSON of any length.
        write_file(record);
        {
            std::ofstream padding(file, std::ios::binary | std::ios::app);
            // Up to 2 MiB the file is filled with real spaces, so the 1048577-byte case is valid
            // JSON and can be rejected for its size alone. The 1 GiB case is left to resize_file
            // below, which extends it with zeros instead of writing them.
            if (c.size <= 2 * mebibyte) padding << std::string(c.size - record.size(), ' ');
        }
        if (c.size > 2 * mebibyte) fs::resize_file(file, c.size);
        ASSERT_EQ(fs::file_size(file), c.size);

        const std::uint64_t read_before = test_support::bytes_read_so_far();
        auto state = load_user_settings();
        // Holds for all the sizes: at most the limit itself plus 64 KiB for whatever else the
        // process reads meanwhile, less than 1114112 bytes together. Reading even the 2 MiB file
        // whole would break it.
        EXPECT_LT(test_support::bytes_read_so_far() - read_before, mebibyte + 64 * 1024);
        ASSERT_TRUE(state) << app_error_message(state.error());
        if (c.read) {
            EXPECT_EQ((*state)->get_settings(), stored);
            EXPECT_FALSE((*state)->broken_file_kept_as().has_value());
            EXPECT_EQ(fs::file_size(file), c.size) << "a file that is read stays as it is";
            // The rest of the loop is about files kept aside, and here there is none to check or
            // remove.
            continue;
        }
        EXPECT_EQ((*state)->get_settings(), records::default_user_settings());
        EXPECT_EQ(file_text(), records::write_pretty(records::default_user_settings()));
        const auto kept = (*state)->broken_file_kept_as();
        ASSERT_TRUE(kept.has_value());
        // The size is unchanged, so the entry was kept whole and not cut at the limit.
        EXPECT_EQ(fs::file_size(*kept), c.size);
        const std::string warning = only_warning(**state);
        EXPECT_NE(warning.find("(larger than 1048576 bytes): kept it as " + kept->string()),
                  std::string::npos)
            << warning;
        // Clears the folder for the next size.
        fs::remove(*kept);
    }
}

// NUL bytes (what a crash can leave) are valid UTF-8: the file fails as JSON, not as text.
TEST_F(SettingsStore, NulBytesInTheFileGiveTheDefaults) {
    const std::string valid = records::write_pretty(records::default_user_settings());
    // The second case is a complete record followed by three NULs: the file must be one record to
    // its very end, so reading may not stop at the closing brace.
    const std::string cases[] = {
        std::string(64, '\0'),
        valid + std::string(3, '\0'),
        std::string("{\"http_port\": 9000\0,") + valid.substr(1),
    };
    for (const auto& content : cases) {
        // Traces the size, as NULs would make the content itself hard to read in a message.
        SCOPED_TRACE(content.size());
        expect_broken_file_kept(content);
    }
}

// A file of an older shape, without the settings added since, keeps the user's values; the
// missing keys take their defaults and the file is left as it is until the next save.
TEST_F(SettingsStore, KeysTheFileLacksTakeTheirDefaultsAndTheRestKeepTheirValues) {
    const std::string older = R"({
  "http_port": 9100,
  "default_author": "Ada",
  "output_format": "epub",
  "kindle_email": "ada@example.com",
  "auto_send_to_kindle": true,
  "output_directory": "/srv/books",
  "open_folder_after_conversion": false,
  "keep_temp_files": true,
  "enable_image_optimization": false
})";
    write_file(older);
    auto state = load_user_settings();
    ASSERT_TRUE(state);
    auto expected = records::default_user_settings();
    expected.http_port = 9100;
    expected.default_author = "Ada";
    expected.kindle_email = "ada@example.com";
    expected.auto_send_to_kindle = true;
    expected.output_directory = "/srv/books";
    expected.open_folder_after_conversion = false;
    expected.keep_temp_files = true;
    expected.enable_image_optimization = false;
    EXPECT_EQ((*state)->get_settings(), expected);
    // Loading fills the gaps in memory only. The save below, made with the very settings just
    // loaded, is what brings the missing keys into the file.
    EXPECT_EQ(file_text(), older);

    ASSERT_TRUE((*state)->save_settings((*state)->get_settings()));
    EXPECT_EQ(file_text(), records::write_pretty(expected));
}

// Only absence is forgiven: a present key with a wrong value still gives all the defaults.
TEST_F(SettingsStore, AWrongValueBesideAMissingKeyStillGivesTheDefaults) {
    // The values are a number given as text, a fraction where a whole number is due, a key given
    // twice and a number where text is due. The repeated key fails even though both values agree.
    // In no case does "Ada" survive, so a record is taken as a whole or not at all.
    const std::string cases[] = {
        R"({"default_author": "Ada", "http_port": "9100"})",
        R"({"default_author": "Ada", "network_timeout": 60.0})",
        R"({"default_author": "Ada", "default_author": "Ada"})",
        R"({"default_author": "Ada", "sender_email": 5})",
    };
    for (const auto& content : cases) {
        write_file(content);
        auto state = load_user_settings();
        ASSERT_TRUE(state) << content;
        EXPECT_EQ((*state)->get_settings(), records::default_user_settings()) << content;
    }
}

TEST_F(SettingsStore, ReadsTheFileAndDropsUnknownKeysAtTheNextSave) {
    auto stored = nlohmann::json::parse(records::write_compact(records::default_user_settings()));
    stored["http_port"] = 9000;
    // An empty string is a value, not an absent one, so it must come back as a set optional
    // holding "".
    stored["output_directory"] = "";
    stored["from_another_version"] = {1, 2};
    write_file(stored.dump());

    auto state = load_user_settings();
    ASSERT_TRUE(state);
    auto settings = (*state)->get_settings();
    EXPECT_EQ(settings.http_port, 9000);
    // Compared with an optional, so an unset directory fails here instead of passing as empty.
    EXPECT_EQ(settings.output_directory, std::optional<std::string>(""));

    ASSERT_TRUE((*state)->save_settings(settings));
    EXPECT_EQ(file_text(), records::write_pretty(settings));
    // The unknown key did not stop the load, but the state does not carry it, so writing the
    // record back loses it.
    EXPECT_EQ(file_text().find("from_another_version"), std::string::npos);
}

// Bytes that are not UTF-8 make no record: kept aside like any other broken file, never a failed start.
TEST_F(SettingsStore, FileThatIsNotUtf8IsKeptAsideAndTheDefaultsTakeItsPlace) {
    const std::string valid = records::write_pretty(records::default_user_settings());
    const std::string author = "\"default_author\": \"";
    // The place just inside the opening quote of the author's value. Bytes inserted there land in
    // a string of an otherwise valid record, so the encoding is the only thing wrong.
    const std::size_t value_at = valid.find(author) + author.size();
    const std::string cases[] = {
        "{\"default_author\": \"\xFF\xFE\"}",
        std::string(valid).insert(value_at, "\xC0\xAF"),      // overlong form of "/"
        std::string(valid).insert(value_at, "\xED\xA0\x80"),  // a surrogate
        std::string(valid).insert(value_at, "\xE2\x82"),      // a sequence cut short
        std::string("\xFF\xFE{\0}\0", 6),                     // UTF-16 with its byte-order mark
        valid + "\x80",
    };
    for (const auto& content : cases) {
        // PrintToString shows bytes that are not text as escapes, which keeps the trace readable.
        SCOPED_TRACE(::testing::PrintToString(content));
        expect_broken_file_kept(content);
    }
}

// A folder named settings.json cannot be replaced by a file: it stays as it is, the defaults serve
// in memory, one warning says so, and saving fails until the folder is moved away.
TEST_F(SettingsStore, AFolderInTheFilesPlaceIsLeftThereAndTheDefaultsServeInMemory) {
    fs::create_directories(file);
    // A file inside shows that the folder was neither emptied nor replaced.
    std::ofstream(file / "inside.txt") << "kept";
    auto state = load_user_settings();
    ASSERT_TRUE(state) << app_error_message(state.error());
    EXPECT_EQ((*state)->get_settings(), records::default_user_settings());
    EXPECT_TRUE((*state)->folder_in_the_way());
    EXPECT_FALSE((*state)->broken_file_kept_as().has_value());
    EXPECT_EQ(quirevane::common::read_whole_file(file / "inside.txt").value_or(""), "kept");
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_EQ(entry.path().filename(), "settings.json") << "nothing is moved or written beside it";

    const std::string warning = only_warning(**state);
    EXPECT_TRUE(warning.starts_with(file.string() + " is a folder")) << warning;

    // Two saves are tried, and both fail. The first checks the kind of error and that memory
    // changes all the same; the second checks the exact text the user gets.
    expect_failed_save_takes_effect(**state);
    EXPECT_EQ(
        app_error_message((*state)->save_settings(records::default_user_settings()).error()),
        "I/O error: " + file.string() + " is a folder, not a settings file: move it away and save again");
    EXPECT_TRUE(fs::is_directory(file));
}

// A pipe is never read (that would wait for a writer): it is kept aside like a broken file.
TEST_F(SettingsStore, APipeInTheFilesPlaceIsKeptAsideUnread) {
    fs::create_directories(folder);
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    const fs::path kept = expect_kept_aside_at_load();
    // Still a pipe under its new name, so the entry itself was moved and not copied into a plain
    // file.
    EXPECT_TRUE(fs::is_fifo(kept)) << kept;
}

// A settings file this user may not read (or may not even look up) is left where it is: the
// defaults serve in memory, one warning says why, and a save says that it failed. Checked in a
// child process that runs as an ordinary user, since the superuser may read anything.
TEST_F(SettingsStore, AFileThatCannotBeReadIsLeftThereAndTheDefaultsServeInMemory) {
    const std::string content = R"({"http_port": 9000})";
    struct Case {
        std::string name;
        fs::perms folder_permissions;
        fs::perms file_permissions;
    };
    // In the second case the folder can be listed but not searched, so even looking up the file
    // fails although the file's own permissions allow everything.
    const std::vector<Case> cases = {
        {"no permission to read the file", fs::perms::all, fs::perms::none},
        {"no permission to look it up",
         fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read, fs::perms::all},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(content);
        // Opens the folders from the settings folder up to the temporary home, so that the other
        // user can get as far as the one obstacle under test. The loop stops before the parent of
        // the home, which is not the test's to change.
        for (fs::path step = folder; step != home.path().parent_path(); step = step.parent_path())
            fs::permissions(step, fs::perms::all, fs::perm_options::add);
        fs::permissions(file, c.file_permissions);
        // Set after the file's permissions, because changing those needs a folder that can be
        // searched.
        fs::permissions(folder, c.folder_permissions);
        // Expectations that fail in a child do not count in the parent, so the problems are
        // gathered as text, printed to stderr and turned into exit code 1. Code 2 means that the
        // switch to the ordinary user failed. Without superuser rights no switch is needed and the
        // user stays the same.
        EXPECT_EXIT(
            {
                if (::geteuid() == 0 && ::setresuid(65534, 65534, 65534) != 0) std::_Exit(2);
                std::string problems;
                auto state = load_user_settings();
                if (!state) {
                    problems = "start-up failed: " + app_error_message(state.error());
                } else {
                    // Made after the load, so only the warning asked for on the next line is
                    // counted.
                    test_support::LogCapture log(log_target("quirevane"));
                    (*state)->warn_about_broken_file();
                    const auto records = log.records();
                    if ((*state)->get_settings() != records::default_user_settings())
                        problems += "not the defaults; ";
                    if (records.size() != 1 || records[0].level != spdlog::level::warn ||
                        !records[0].message.starts_with(file.string() +
                                                        " could not be read (Permission denied)"))
                        problems += "not the one warning; ";
                    const auto saved = (*state)->save_settings(records::default_user_settings());
                    // The save has to fail as well. Its message gives the path and the reason, so
                    // the user learns that the change reached memory but not the disk.
                    if (saved) {
                        problems += "the save succeeded; ";
                    } else if (app_error_message(saved.error()) !=
                               "I/O error: cannot write " + file.string() + ": Permission denied") {
                        problems += "the save said: " + app_error_message(saved.error());
                    }
                }
                std::fputs(problems.c_str(), stderr);
                std::_Exit(problems.empty() ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
        // The folder comes first, since the file cannot be reached until the folder can be
        // searched again. Both are needed for the checks below and for the next case's write.
        fs::permissions(folder, fs::perms::all);
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(file_text(), content);
        for (const auto& entry : fs::directory_iterator(folder))
            EXPECT_EQ(entry.path().filename(), "settings.json") << "nothing is moved or written beside it";
    }
}

TEST_F(SettingsStore, FolderThatCannotBeCreatedFailsWithAnIoError) {
    fs::create_directories(home.data_dir());
    // Unlike a broken settings file, this fails the load itself: there is no folder to write the
    // defaults to, and no state is returned.
    std::ofstream(home.data_dir() / "Mossfell") << "a file where the folder should be";
    auto state = load_user_settings();
    ASSERT_FALSE(state);
    EXPECT_EQ(state.error().kind, AppErrorKind::Io);
    EXPECT_TRUE(app_error_message(state.error()).starts_with("I/O error: "));
}

TEST_F(SettingsStore, SaveReplacesMemoryAndFile) {
    auto state = load_user_settings();
    ASSERT_TRUE(state);
    auto changed = records::default_user_settings();
    changed.kindle_email = "reader@example.com";
    changed.network_timeout = 5;
    ASSERT_TRUE((*state)->save_settings(changed));
    EXPECT_EQ((*state)->get_settings(), changed);
    EXPECT_EQ(file_text(), records::write_pretty(changed));

    // A second state built from the disk alone, so equal settings prove that the saved file can be
    // read back and is not merely the expected text.
    auto reloaded = load_user_settings();
    ASSERT_TRUE(reloaded);
    EXPECT_EQ((*reloaded)->get_settings(), changed);
    for (const auto& entry : fs::directory_iterator(folder)) {
        EXPECT_EQ(entry.path().filename(), "settings.json") << "no temporary file is left behind";
    }
}

TEST_F(SettingsStore, FailedWriteKeepsTheNewSettingsInMemory) {
    auto state = load_user_settings();
    ASSERT_TRUE(state);
    // The state is already loaded when its folder is swapped for a plain file of the same name, so
    // the next save finds no place for either the settings file or a temporary one.
    fs::remove_all(folder);
    std::ofstream(folder) << "the folder is gone";
    expect_failed_save_takes_effect(**state);
}

TEST_F(SettingsStore, OverlappingSavesLeaveTheFileWithTheSettingsInForce) {
    auto state = load_user_settings();
    ASSERT_TRUE(state);
    std::vector<std::thread> savers;
    // Eight threads with ports 1 to 8 make five saves each, 40 in all, and the port tells whose
    // settings ended up where.
    for (int i = 1; i <= 8; ++i) {
        savers.emplace_back([&, i] {
            auto settings = records::default_user_settings();
            settings.http_port = static_cast<std::uint16_t>(i);
            for (int round = 0; round < 5; ++round) ASSERT_TRUE((*state)->save_settings(settings));
        });
    }
    for (auto& saver : savers) saver.join();
    // Any of the eight may come last, so no particular port is expected. What has to agree is
    // memory and file: if a save could change memory in one order and write in another, port 3
    // might be in force with port 7 on disk.
    EXPECT_EQ(file_text(), records::write_pretty((*state)->get_settings()));
}

}  // namespace
}  // namespace quirevane::infrastructure
