#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "common/file_io.hpp"
#include "infrastructure/config.hpp"
#include "temporary_home.hpp"

namespace quirevane::infrastructure {
namespace {
namespace fs = std::filesystem;

void write(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string read(const fs::path& path) {
    return quirevane::common::read_whole_file(path).value_or("<unreadable>");
}

class ConfigFile : public ::testing::Test {
protected:
    test_support::TemporaryHome home;
    fs::path data = home.path() / "data" / "Mossfell";
    fs::path work = home.path() / "work";
    fs::path exe_dir = home.path() / "app" / "bin";
    ConfigPlaces places{data, work, exe_dir / "quirevane"};
    std::ostringstream console;

    void SetUp() override {
        fs::create_directories(work);
        fs::create_directories(exe_dir);
    }
};

TEST_F(ConfigFile, FirstStartWritesTheBuiltInTextAndReportsEveryStep) {
    ASSERT_TRUE(ensure_config_file(places, console));

    EXPECT_EQ(read(data / "config.toml"), DEFAULT_CONFIG_TOML);
    const std::string d = data.string(), w = work.string(), b = exe_dir.string();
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
    for (const auto& candidate : candidates)
        expected += "🔍 Testing path: " + candidate + " - exists: false\n";
    expected +=
        "❌ No source config file found in any location\n"
        "🔨 No source config file found, generating default configuration...\n"
        "✅ Default config file generated successfully\n";
    EXPECT_EQ(console.str(), expected);

    auto config = load_app_config(places);
    ASSERT_TRUE(config) << config.error();
    EXPECT_EQ(config->storage.temp_dir, "temp");
}

TEST_F(ConfigFile, CopiesTheWorkingDirectoryCopyOnceAndReadsFromTheDataFolder) {
    const std::string custom = std::string(DEFAULT_CONFIG_TOML) + "\n[extra]\nnote = \"mine\"\n";
    write(work / "config.toml", custom);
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
    console.str("");
    ASSERT_TRUE(ensure_config_file(places, console));
    EXPECT_EQ(console.str(), "🎯 Target config path: " + (data / "config.toml").string() +
                                 "\n✅ Config file already exists at: " + (data / "config.toml").string() +
                                 "\n");
    EXPECT_EQ(read(data / "config.toml"), custom);
}

TEST_F(ConfigFile, FolderAtTheFirstCandidateCountsAsExistingAndFailsTheCopy) {
    fs::create_directories(work / "config.toml");
    auto ensured = ensure_config_file(places, console);
    ASSERT_FALSE(ensured);
    EXPECT_TRUE(ensured.error().starts_with("Failed to copy config file: ")) << ensured.error();
}

TEST_F(ConfigFile, ExecutableInTheRootFolderFormsNoGrandparent) {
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
    const ConfigPlaces nowhere{data, std::nullopt, std::nullopt};
    ASSERT_TRUE(ensure_config_file(nowhere, console));
    const std::string out = console.str();
    EXPECT_NE(out.find("❌ Cannot get current working directory\n❌ Cannot get executable path\n"
                       "🔍 Total paths to check: 0\n❌ No source config file found in any location\n"),
              std::string::npos)
        << out;
}

TEST_F(ConfigFile, NoDataFolderSkipsTheCopyAndFailsTheLoad) {
    const ConfigPlaces no_data{std::nullopt, work, std::nullopt};
    ASSERT_TRUE(ensure_config_file(no_data, console));
    EXPECT_EQ(console.str(), "⚠️  Cannot determine data directory, skipping config copy\n");
    auto config = load_app_config(no_data);
    ASSERT_FALSE(config);
    EXPECT_EQ(config.error(), "Configuration file not found in data directory");
}

TEST_F(ConfigFile, DataFolderThatCannotBeCreated) {
    write(home.path() / "data", "a file where the folder should be");
    auto ensured = ensure_config_file(places, console);
    ASSERT_FALSE(ensured);
    EXPECT_TRUE(ensured.error().starts_with("Cannot create config directory: ")) << ensured.error();
}

TEST_F(ConfigFile, InvalidFileInTheDataFolderFailsTheLoadAndStaysUnchanged) {
    const std::string broken = std::string(DEFAULT_CONFIG_TOML).replace(0, 6, "");  // drops "[epub]"
    write(data / "config.toml", broken);
    auto config = load_app_config(places);
    ASSERT_FALSE(config);
    EXPECT_EQ(read(data / "config.toml"), broken);
}

TEST(ConfigInit, FirstStartStoresTheRecordOnceForTheProcess) {
    test_support::TemporaryHome home;
    const fs::path previous = fs::current_path();
    fs::current_path(home.path());
    auto first = init_config();
    auto second = init_config();
    fs::current_path(previous);

    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(read(home.data_dir() / "Mossfell" / "config.toml"), DEFAULT_CONFIG_TOML);
    EXPECT_EQ(get_config().logging.level, "info");
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "Failed to set global config");

    AppConfig other = get_config();
    other.storage.temp_dir = "elsewhere";
    EXPECT_FALSE(store_app_config(other));
    EXPECT_EQ(get_config().storage.temp_dir, "temp") << "the first record stays in force";
}

TEST(ConfigInitDeathTest, ReadingBeforeInitAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, whatever ran before
    EXPECT_DEATH((void)get_config(), "Config not initialized");
}

}  // namespace
}  // namespace quirevane::infrastructure
