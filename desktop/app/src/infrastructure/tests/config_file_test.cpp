/*
 * Exercises how config.toml gets into the data folder and from there into the process.
 * ensure_config_file() looks for a source among the candidate paths, copies it or writes the
 * built-in text, and reports its steps to a stream; load_app_config() then reads only the data
 * folder's copy. The fixture gives both a throwaway home through ConfigPlaces, while the
 * ConfigInit tests go through init_config() and the record it stores once for the process. That
 * stored record outlives its test, so the check for reading too early needs a process of its own.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "common/file_io.hpp"
#include "infrastructure/config.hpp"
#include "infrastructure/logging.hpp"
#include "log_capture.hpp"
#include "temporary_home.hpp"

namespace quirevane::infrastructure {
namespace {
namespace fs = std::filesystem;

// Creates missing parent folders first, so a test can plant a file anywhere under the home. The
// stream is a temporary, closed at the end of its statement, so the text is on disk when this
// returns.
void write(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The fallback text turns a missing file into an ordinary mismatch in the comparison that follows.
std::string read(const fs::path& path) {
    return quirevane::common::read_whole_file(path).value_or("<unreadable>");
}

// Each test gets a fresh home. The paths are built from `home`, so it has to stay declared before
// them.
class ConfigFile : public ::testing::Test {
protected:
    test_support::TemporaryHome home;
    fs::path data = home.path() / "data" / "Mossfell";
    fs::path work = home.path() / "work";
    fs::path exe_dir = home.path() / "app" / "bin";
    // The executable is only a path here; no such file is created, since the search needs just the
    // folders around it.
    ConfigPlaces places{data, work, exe_dir / "quirevane"};
    std::ostringstream console;

    // The data folder is not created, so a test starts in the state of a first start unless it
    // plants something there.
    void SetUp() override {
        fs::create_directories(work);
        fs::create_directories(exe_dir);
    }
};

TEST_F(ConfigFile, FirstStartWritesTheBuiltInTextAndReportsEveryStep) {
    ASSERT_TRUE(ensure_config_file(places, console));

    EXPECT_EQ(read(data / "config.toml"), DEFAULT_CONFIG_TOML);
    const std::string d = data.string(), w = work.string(), b = exe_dir.string();
    // The executable's folder is <home>/app/bin, so the grandparent candidate is
    // <home>/config.toml, one level above the reported parent <home>/app.
    const std::string a = (home.path() / "app").string(), h = home.path().string();
    const std::string candidates[] = {w + "/config.toml", w + "/desktop/config.toml", h + "/config.toml",
                                      b + "/config.toml", b + "/../Resources/config.toml"};
    std::string expected = "🎯 Target config path: " + d + "/config.toml\n" +
                           "🔍 Config file not found at target location, searching for source...\n" +
                           "📁 Creating parent directory: " + d + "\n" + "🔍 Checking CWD: " + candidates[0] +
                           "\n" + "🔍 Checking desktop: " + candidates[1] + "\n" + "🔍 Executable path: " + b +
                           "/quirevane\n" + "🔍 Exe directory: " + b + "\n" + "🔍 Parent directory: " + a +
                           "\n" + "🔍 Checking grandparent: " + candidates[2] + "\n" +
                           "🔍 Checking exe dir: " + candidates[3] + "\n" +
                           "🔍 Checking Resources: " + candidates[4] + "\n" + "🔍 Total paths to check: 5\n";
    // The candidates are first listed and counted, then tested in the same order, which is why
    // their paths appear twice in the output.
    for (const auto& candidate : candidates)
        expected += "🔍 Testing path: " + candidate + " - exists: false\n";
    expected +=
        "❌ No source config file found in any location\n"
        "🔨 No source config file found, generating default configuration...\n"
        "✅ Default config file generated successfully\n";
    // Comparing the whole output also pins the order of the steps and shows that nothing else is
    // printed.
    EXPECT_EQ(console.str(), expected);

    auto config = load_app_config(places);
    ASSERT_TRUE(config) << config.error();
    EXPECT_EQ(config->config.storage.temp_dir, "temp");
    EXPECT_FALSE(config->outcome.unreadable_file_warning.has_value());
}

TEST_F(ConfigFile, CopiesTheWorkingDirectoryCopyOnceAndReadsFromTheDataFolder) {
    // The extra table makes this text differ from the built-in one, so the comparison below can
    // tell a copy from generated defaults.
    const std::string custom = std::string(DEFAULT_CONFIG_TOML) + "\n[extra]\nnote = \"mine\"\n";
    write(work / "config.toml", custom);
    // A later candidate with invalid content: had the search passed over the working directory,
    // this text would have ended up in the data folder.
    write(exe_dir / "config.toml", "not even toml [");

    ASSERT_TRUE(ensure_config_file(places, console));
    EXPECT_EQ(read(data / "config.toml"), custom);
    const std::string out = console.str();
    EXPECT_NE(out.find("✅ Found source config file at: " + (work / "config.toml").string() + "\n"),
              std::string::npos);
    EXPECT_NE(out.find("📋 Copying config from " + (work / "config.toml").string() + " to " +
                       (data / "config.toml").string() + "\n✅ Config file copied successfully\n"),
              std::string::npos);
    EXPECT_EQ(out.find(" - exists: false"), std::string::npos) << "only the winning candidate is tested";

    // Later edits of the source have no effect: the data folder's copy exists now.
    write(work / "config.toml", "changed");
    // Drops the first run's output, so that the comparison sees the second run alone.
    console.str("");
    ASSERT_TRUE(ensure_config_file(places, console));
    EXPECT_EQ(console.str(), "🎯 Target config path: " + (data / "config.toml").string() +
                                 "\n✅ Config file already exists at: " + (data / "config.toml").string() +
                                 "\n");
    EXPECT_EQ(read(data / "config.toml"), custom);
}

TEST_F(ConfigFile, FolderAtTheFirstCandidateCountsAsExistingAndFailsTheCopy) {
    // The search asks only whether the path exists, which a folder satisfies. It then stops there,
    // and the failed copy is returned as an error with no fallback to later candidates or the
    // built-in text.
    fs::create_directories(work / "config.toml");
    auto ensured = ensure_config_file(places, console);
    ASSERT_FALSE(ensured);
    EXPECT_TRUE(ensured.error().starts_with("Failed to copy config file: ")) << ensured.error();
}

TEST_F(ConfigFile, ExecutableInTheRootFolderFormsNoGrandparent) {
    // The parent of "/" is "/" itself, so there is no further level to climb. The grandparent
    // candidate drops out and four of the usual five remain: two from the working directory and
    // two from the executable's folder.
    places.executable_path = fs::path("/quirevane");
    ASSERT_TRUE(ensure_config_file(places, console));
    const std::string out = console.str();
    EXPECT_NE(out.find("🔍 Executable path: /quirevane\n🔍 Exe directory: /\n🔍 Checking exe dir: /config.toml\n"
                       "🔍 Checking Resources: /../Resources/config.toml\n🔍 Total paths to check: 4\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("Parent directory"), std::string::npos);
}

TEST_F(ConfigFile, UnknownPlacesAreReported) {
    // With neither a working directory nor an executable path there are no candidates at all. This
    // still succeeds, because the data folder is known and can take the built-in text.
    const ConfigPlaces nowhere{data, std::nullopt, std::nullopt};
    ASSERT_TRUE(ensure_config_file(nowhere, console));
    const std::string out = console.str();
    EXPECT_NE(out.find("❌ Cannot get current working directory\n❌ Cannot get executable path\n"
                       "🔍 Total paths to check: 0\n❌ No source config file found in any location\n"),
              std::string::npos)
        << out;
}

TEST_F(ConfigFile, NoDataFolderSkipsTheCopyAndFailsTheLoad) {
    // The working directory is known, yet no search takes place: without a target there is nothing
    // to copy to. Skipping counts as success in the first step, and only the load turns it into an
    // error.
    const ConfigPlaces no_data{std::nullopt, work, std::nullopt};
    ASSERT_TRUE(ensure_config_file(no_data, console));
    EXPECT_EQ(console.str(), "⚠️  Cannot determine data directory, skipping config copy\n");
    auto config = load_app_config(no_data);
    ASSERT_FALSE(config);
    EXPECT_EQ(config.error(), "Configuration file not found in data directory");
}

TEST_F(ConfigFile, DataFolderThatCannotBeCreated) {
    // A file named "data" occupies the parent of the wanted "Mossfell" folder, so creating that
    // folder fails.
    write(home.path() / "data", "a file where the folder should be");
    auto ensured = ensure_config_file(places, console);
    ASSERT_FALSE(ensured);
    EXPECT_TRUE(ensured.error().starts_with("Cannot create config directory: ")) << ensured.error();
}

TEST_F(ConfigFile, InvalidFileInTheDataFolderFailsTheLoadAndStaysUnchanged) {
    const std::string broken = std::string(DEFAULT_CONFIG_TOML).replace(0, 6, "");  // drops "[epub]"
    // Without their header, include_toc and toc_depth become top-level keys and the epub table is
    // missing. The file is readable but invalid, which fails the load; the built-in configuration
    // steps in only for a file that cannot be read.
    write(data / "config.toml", broken);
    auto config = load_app_config(places);
    ASSERT_FALSE(config);
    EXPECT_EQ(read(data / "config.toml"), broken);
}

// A config.toml that is there but cannot be read is left as it is: the built-in configuration
// serves, and the warning says which file and why. Checked in a child process that runs as an
// ordinary user, since the superuser may read anything.
TEST_F(ConfigFile, AnUnreadableFileIsLeftThereAndTheBuiltInConfigurationServes) {
    const fs::path target = data / "config.toml";
    // The 17 characters replaced are exactly temp_dir = "temp". With "mine" in the file, a loaded
    // value of "temp" proves that the built-in configuration is in use.
    const std::string custom =
        std::string(DEFAULT_CONFIG_TOML)
            .replace(DEFAULT_CONFIG_TOML.find("temp_dir = \"temp\""), 17, "temp_dir = \"mine\"");
    // `plant` puts the obstacle in place before the child runs. `undo` removes it where the later
    // checks would otherwise be unable to look up or compare the file.
    struct Case {
        std::string name;
        std::function<void()> plant;
        std::string reason;  // in the warning, after the path
        std::function<void()> undo = [] {};
    };
    const auto searchable = [&] { fs::permissions(data, fs::perms::all); };
    std::vector<Case> cases = {
        {"no permission to read the file", [&] { fs::permissions(target, fs::perms::none); },
         "Permission denied",
         [&] { fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write); }},
        {"a folder that cannot be searched",
         [&] {
             // Read permission without execute lets names be listed but not looked up, so even
             // asking about config.toml inside is refused.
             fs::permissions(data, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
         },
         "Permission denied", searchable},
        {"a folder in the file's place",
         [&] {
             fs::remove(target);
             fs::create_directories(target / "inside");
         },
         "it is a folder"},
        {"a pipe in the file's place",
         [&] {
             // Opening a pipe for reading normally waits for a writer, so its type must be found
             // out before any attempt to read it.
             fs::remove(target);
             ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
         },
         "it is not a regular file"},
        {"a link that points at itself",
         [&] {
             fs::remove(target);
             fs::create_symlink(target, target);
         },
         "Too many levels of symbolic links"},
    };
    // Larger files (sparse, so that planting them is quick) are not read at all, and stay as they are.
    for (const std::uintmax_t size : {std::uintmax_t{1'048'577}, std::uintmax_t{1} << 30}) {
        // The first size is one byte above the limit of 1048576, the second is 1 GiB. Growing the
        // file appends zero bytes and cutting it back to custom.size() removes them again, so the
        // later content comparison still holds.
        cases.push_back({"a file of " + std::to_string(size) + " bytes",
                         [&, size] { fs::resize_file(target, size); }, "larger than 1048576 bytes",
                         [&, size] {
                             EXPECT_EQ(fs::file_size(target), size);
                             fs::resize_file(target, custom.size());
                         }});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears whatever the previous case left, including a folder, pipe or link in the file's
        // place.
        fs::remove_all(data);
        write(target, custom);
        // Opens each folder from the data folder up to the home, since the child may run as
        // another user. The added write permission also gives meaning to the check that nothing is
        // written beside the file. This comes before plant(), which may take permissions away
        // again.
        for (fs::path step = data; step != home.path().parent_path(); step = step.parent_path())
            fs::permissions(step, fs::perms::all, fs::perm_options::add);
        c.plant();
        const std::string warning = target.string() + " could not be read (" + c.reason +
                                    "): left it in place and started with the built-in configuration";
        // The child reports through its exit code: 0 for success, 1 with the problems on stderr, 2
        // when it could not give up superuser rights. Dropping them affects the child alone, so
        // the parent can still undo the case. std::_Exit leaves without running destructors or
        // exit handlers that belong to the parent.
        EXPECT_EXIT(
            {
                if (::geteuid() == 0 && ::setresuid(65534, 65534, 65534) != 0) std::_Exit(2);
                std::string problems;
                std::ostringstream lines;
                if (auto ensured = ensure_config_file(places, lines); !ensured)
                    problems += "ensure failed: " + ensured.error() + "; ";
                auto loaded = load_app_config(places);
                if (!loaded) {
                    problems += "load failed: " + loaded.error();
                } else {
                    if (loaded->config.storage.temp_dir != "temp" ||
                        loaded->config.auth.landing_root != "https://quirevane.example")
                        problems += "not the built-in configuration; ";
                    if (loaded->outcome.unreadable_file_warning != warning)
                        problems += "warning: " + loaded->outcome.unreadable_file_warning.value_or("<none>");
                }
                std::fputs(problems.c_str(), stderr);
                std::_Exit(problems.empty() ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
        // Has to come before the checks, which could not look into a folder that is still closed
        // to searching.
        c.undo();
        // symlink_status() does not follow links, so the link to itself counts as an existing
        // entry; following it would fail.
        const auto status = fs::symlink_status(target);
        // The folder, the pipe and the link hold no text to compare; for them only their presence
        // is checked.
        if (fs::is_regular_file(status)) EXPECT_EQ(read(target), custom);
        EXPECT_TRUE(fs::exists(status)) << "the entry is left in place";
        for (const auto& entry : fs::directory_iterator(data))
            EXPECT_EQ(entry.path().filename(), "config.toml") << "nothing is written beside it";
    }
}

// The warning of an unreadable file is logged at warn level under the configuration's target.
TEST(ConfigOutcome, TheWarningIsLoggedOnceLoggingIsConfigured) {
    test_support::LogCapture log(log_target("quirevane::infrastructure::config"));
    // An outcome without a warning logs nothing, so the single record expected below comes from
    // the second call.
    ConfigOutcome{}.warn_about_unreadable_file();
    ConfigOutcome{"config.toml could not be read"}.warn_about_unreadable_file();
    const auto records = log.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, spdlog::level::warn);
    EXPECT_EQ(records[0].message, "config.toml could not be read");
}

TEST(ConfigInit, FirstStartStoresTheRecordOnceForTheProcess) {
    test_support::TemporaryHome home;
    const fs::path previous = fs::current_path();
    // A source is searched for in the working directory too, so the test moves to the empty home
    // to keep a config.toml from where it was started out of the result.
    fs::current_path(home.path());
    auto first = init_config();
    auto second = init_config();
    // Restored before the first assertion, as a failing ASSERT returns at once and would leave
    // later tests in a removed folder.
    fs::current_path(previous);

    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(read(home.data_dir() / "Mossfell" / "config.toml"), DEFAULT_CONFIG_TOML);
    EXPECT_EQ(get_config().logging.level, "info");
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "Failed to set global config");

    AppConfig other = get_config();
    other.storage.temp_dir = "elsewhere";
    // The refusal is reported by the return value, and get_config() keeps handing out the first
    // record.
    EXPECT_FALSE(store_app_config(other));
    EXPECT_EQ(get_config().storage.temp_dir, "temp") << "the first record stays in force";
}

TEST(ConfigInitDeathTest, ReadingBeforeInitAborts) {
    // The default style forks the running process, and the child would inherit a record stored by
    // an earlier test; "threadsafe" starts the test program again.
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, whatever ran before
    EXPECT_DEATH((void)get_config(), "Config not initialized");
}

}  // namespace
}  // namespace quirevane::infrastructure
