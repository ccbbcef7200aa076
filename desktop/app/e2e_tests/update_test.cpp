// The real program's updates against the fake update server, through WebKitWebDriver: the test
// builds ask the server on a fixed loopback port and trust the authority the test writes to a
// fixed file. A newer version found at start shows in the banner, its notes in a dialog that keeps
// the keyboard inside; an installed package refuses a package signed by another key and leaves the
// install as it was, then installs the properly signed one, switches `current` and restarts the
// same process as the new version.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>

#include "child_process.hpp"
#include "common/base64.hpp"
#include "common/file_io.hpp"
#include "dialog_keys.hpp"
#include "fake_update_server.hpp"
#include "minisign_signer.hpp"
#include "program_home.hpp"
#include "scratch_folder.hpp"
#include "webdriver_session.hpp"

namespace quirevane::e2e_tests {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path program_a = QUIREVANE_UPDATE_TEST_PROGRAM_A;
const fs::path program_b = QUIREVANE_UPDATE_TEST_PROGRAM_B;
const std::string version_a = QUIREVANE_UPDATE_TEST_VERSION_A;
const std::string version_b = QUIREVANE_UPDATE_TEST_VERSION_B;
const fs::path test_secret_key = QUIREVANE_UPDATE_TEST_SECRET_KEY;

// The fake update server where the test builds look for it: on their fixed port (an exception
// names the port when it is taken), its authority in the file they trust.
std::unique_ptr<test_support::FakeUpdateServer> start_update_server() {
    auto server = std::make_unique<test_support::FakeUpdateServer>(QUIREVANE_UPDATE_TEST_PORT);
    fs::copy_file(server->authority_certificate(), QUIREVANE_UPDATE_TEST_AUTHORITY,
                  fs::copy_options::overwrite_existing);
    return server;
}

std::string version_document(const std::string& version, const std::string& url,
                             const std::string& signature) {
    return nlohmann::json{{"version", version},
                          {"notes", "Books open faster.\nFewer surprises."},
                          {"pub_date", "2026-12-15T10:30:00Z"},
                          {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", signature}}}}}}
        .dump();
}

// Packing the program (over 100 MB) takes minutes on a busy machine.
void run_or_fail(const std::vector<std::string>& argv,
                 const std::map<std::string, std::string>& environment) {
    const auto run = test_support::run_to_end(argv, environment, 300);
    ASSERT_EQ(run.exit_code, 0) << argv.front() << ": " << run.standard_error;
}

struct Package {
    fs::path zip;
    std::string bytes;
    // The version document's `signature`: the minisign signature file as Base64.
    std::string signature;
};

// A test build packed as scripts/package packs the program and signed with the test builds' key.
Package make_package(const fs::path& program, const std::string& version, const fs::path& folder,
                     const std::map<std::string, std::string>& environment) {
    const fs::path staging = folder / ("staging-" + version);
    fs::create_directories(staging);
    fs::copy_file(program, staging / "quirevane");
    fs::copy_file(fs::path(QUIREVANE_SOURCE_DIR) / "desktop/app/icons/128x128.png",
                  staging / "quirevane.png");
    std::ofstream(staging / "quirevane.desktop") << "[Desktop Entry]\nType=Application\nName=Quirevane\n"
                                                    "Exec=quirevane\nIcon=quirevane\nTerminal=false\n";
    Package package{folder / ("quirevane-" + version + "-linux-x86_64.zip"), {}, {}};
    run_or_fail({"zip", "-X", "-q", "-j", package.zip.string(), (staging / "quirevane").string(),
                 (staging / "quirevane.desktop").string(), (staging / "quirevane.png").string()},
                environment);
    const fs::path signature = package.zip.string() + ".minisig";
    run_or_fail({"minisign", "-S", "-s", test_secret_key.string(), "-m", package.zip.string(), "-x",
                 signature.string(), "-t", "quirevane " + version + " linux-x86_64"},
                environment);
    package.bytes = quirevane::common::read_whole_file(package.zip).value_or("");
    package.signature =
        quirevane::common::encode_base64(quirevane::common::read_whole_file(signature).value_or(""));
    return package;
}

// The id of the process running `executable`, 0 when none does.
int process_running(const fs::path& executable) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        if (fs::read_symlink(entry.path() / "exe", error) == executable) return std::stoi(name);
    }
    return 0;
}

fs::path running_executable(int pid) {
    std::error_code error;
    return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
}

std::string banner_text(WebDriverSession& page) {
    return page.text(".update-version");
}

TEST(Updates, ANewerVersionOnTheServerIsAnnouncedInTheBannerAtStart) {
    auto server = start_update_server();
    server->set_document(version_document(version_b, server->package_url(), "unused"));
    window_tests::TemporaryHome home;
    prepare_program_home(home);
    auto started = start_program(home, program_a);
    ASSERT_TRUE(started) << started.error();
    WebDriverSession& page = **started;

    ASSERT_TRUE(wait_until([&] { return banner_text(page) == "Version " + version_b + " available"; }, 60s))
        << "banner: " << banner_text(page) << "; toast: " << page.text(".toast-message");
    EXPECT_EQ(page.text(".update-now"), "Update Now");
    EXPECT_TRUE(page.find(".skip-version")) << "a patch release can be skipped";
    EXPECT_TRUE(page.find(".whats-new")) << "the release has notes";
    const auto screenshot = page.save_screenshot(artifact_folder() / "update-banner-real.png");
    EXPECT_TRUE(screenshot) << screenshot.error();

    // The notes open in a dialog that keeps Tab and Shift+Tab, pressed as the keyboard presses
    // them, on its two close buttons.
    ASSERT_TRUE(page.click(".whats-new"));
    const auto kept = keyboard_goes_round(page, ".notes-card", {"label Close", "Close"});
    EXPECT_TRUE(kept) << kept.error();
    ASSERT_TRUE(page.click(".notes-close"));
    ASSERT_TRUE(wait_until([&] { return !page.find(".notes-card").has_value(); }, 30s));

    // A copy that does not run from an installation says so and downloads nothing.
    ASSERT_TRUE(page.click(".update-now"));
    ASSERT_TRUE(wait_until([&] { return page.find(".toast-error").has_value(); }, 60s));
    EXPECT_EQ(page.text(".toast-error .toast-message"),
              "Failed to install update: this copy of the program does not run from an installed package");
    EXPECT_EQ(server->package_requests(), 0);
}

TEST(Updates, AnInstalledPackageIsUpdatedOnlyWithTheTrustedSignatureAndRestartsAtTheNewVersion) {
    auto server = start_update_server();
    window_tests::TemporaryHome home;
    const ProgramHome program = prepare_program_home(home);
    const auto environment = home.environment();
    test_support::ScratchFolder packages("quirevane-update-packages");
    const Package a = make_package(program_a, version_a, packages.path(), environment);
    const Package b = make_package(program_b, version_b, packages.path(), environment);
    ASSERT_FALSE(a.bytes.empty());
    ASSERT_FALSE(b.bytes.empty());
    run_or_fail({fs::path(QUIREVANE_SOURCE_DIR) / "scripts/install", a.zip.string(), "--public-key",
                 fs::path(test_secret_key).replace_extension(".pub").string()},
                environment);
    const fs::path root = home.data_dir() / "quirevane";
    ASSERT_EQ(fs::read_symlink(root / "current"), fs::path("versions") / version_a);

    // First the new version's package signed by a key the program does not trust.
    const test_support::MinisignSigner other_key;
    server->set_package(b.bytes);
    server->set_document(
        version_document(version_b, server->package_url(), other_key.signature_base64(b.bytes)));
    auto started = start_program(home, home.path() / ".local/bin/quirevane");
    ASSERT_TRUE(started) << started.error();
    WebDriverSession& page = **started;
    const fs::path installed_a = root / "versions" / version_a / "quirevane";
    const fs::path installed_b = root / "versions" / version_b / "quirevane";
    int pid = 0;
    ASSERT_TRUE(wait_until([&] { return (pid = process_running(installed_a)) != 0; }, 30s));
    ASSERT_TRUE(wait_until([&] { return banner_text(page) == "Version " + version_b + " available"; }, 60s))
        << "banner: " << banner_text(page) << "; toast: " << page.text(".toast-message");

    ASSERT_TRUE(page.click(".update-now"));
    ASSERT_TRUE(wait_until([&] { return page.find(".toast-error").has_value(); }, 90s));
    EXPECT_TRUE(page.text(".toast-error .toast-message")
                    .starts_with("Failed to install update: the package was signed with another key"))
        << page.text(".toast-error .toast-message");
    EXPECT_EQ(server->package_requests(), 1);
    EXPECT_EQ(fs::read_symlink(root / "current"), fs::path("versions") / version_a);
    EXPECT_FALSE(fs::exists(root / "versions" / version_b));
    EXPECT_EQ(running_executable(pid), installed_a);

    // Then the same package with the trusted signature: installed, switched, restarted in place.
    server->set_document(version_document(version_b, server->package_url(), b.signature));
    ASSERT_TRUE(page.click(".update-now"));
    const bool restarted = wait_until([&] { return running_executable(pid) == installed_b; }, 180s);
    EXPECT_TRUE(restarted) << "process " << pid << " runs " << running_executable(pid);
    EXPECT_EQ(fs::read_symlink(root / "current"), fs::path("versions") / version_b);
    EXPECT_EQ(quirevane::common::read_whole_file(installed_b).value_or(""),
              quirevane::common::read_whole_file(program_b).value_or("-"));
    EXPECT_TRUE(wait_for_bridge(program.http_port, 60s)) << "the restarted program has no bridge";

    const auto log =
        quirevane::common::read_whole_file(home.data_dir() / "Mossfell.Quirevane/logs/Quirevane.log")
            .value_or("");
    EXPECT_NE(log.find("Downloading and installing update: version " + version_b), std::string::npos) << log;
    EXPECT_NE(log.find("Update installed successfully, restarting..."), std::string::npos) << log;
    if (restarted) kill(pid, SIGTERM);
}

}  // namespace
}  // namespace quirevane::e2e_tests
