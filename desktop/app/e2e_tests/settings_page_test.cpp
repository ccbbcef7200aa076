// The real program's settings page through WebKitWebDriver: the stored settings and the version
// are shown, a change is saved into settings.json and read back by a fresh page, which also finds
// the update checker's local storage kept. The PDF page shows its file choice. Screenshots are
// kept as test artefacts. A changed port offers a restart in a native dialog; answered with OK,
// the program comes back with its bridge on the new port.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <nlohmann/json.hpp>

#include "child_process.hpp"
#include "native_dialog.hpp"
#include "program_home.hpp"
#include "tabs_upload.hpp"
#include "webdriver_session.hpp"

namespace quirevane::e2e_tests {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Parses without exceptions: a missing or broken file gives a discarded value, for which
// `is_object` is false, so a test can report it as a plain failure.
nlohmann::json read_settings(const window_tests::TemporaryHome& home) {
    std::ifstream file(home.app_files() / "settings.json");
    return nlohmann::json::parse(file, nullptr, false);
}

// The version text is the sign that the page is filled in. It is compared whole, so this line has
// to change together with the program's version.
bool open_settings(WebDriverSession& page) {
    return page.click("button.nav-item[data-page=\"settings\"]") &&
           wait_until([&] { return page.text(".current-version") == "Current version: 1.0.3"; }, 45s);
}

// A result that is not a string comes back as an empty one, which lets the waiting conditions
// below simply try again.
std::string value_of(WebDriverSession& page, const std::string& css) {
    const auto value = page.execute("return document.querySelector(arguments[0]).value;", {css});
    return value.is_string() ? value.get<std::string>() : "";
}

// The tests read the button's state as the state of the form: disabled while there is nothing to
// save, enabled after a change, and disabled again when the save has ended.
bool save_disabled(WebDriverSession& page) {
    return page.execute("return document.querySelector('.save-button').disabled;") == true;
}

// The form shows its defaults, and takes no input, until the stored settings arrive: a step that
// reads or types into it waits for them first.
bool wait_for_stored_settings(WebDriverSession& page, int stored_port) {
    // The port is checked besides the busy mark, so a form that is ready but shows another value
    // does not pass. It must be the port in settings.json, not one typed since.
    return wait_until(
        [&] {
            return page.execute(
                       "return document.querySelector('.settings-form').getAttribute('aria-busy');") ==
                       "false" &&
                   value_of(page, "#http-port") == std::to_string(stored_port);
        },
        90s);
}

// Follows one option through its whole round: unset in the prepared settings, switched on in the
// form, saved to the file, and shown as set after a reload. The values that were not touched are
// compared as well, so a save that loses or resets them fails here.
TEST(SettingsPage, ASavedChangeIsWrittenToTheSettingsFileAndReadBack) {
    window_tests::TemporaryHome home;
    const ProgramHome program = prepare_program_home(home);
    auto started = start_program(home);
    ASSERT_TRUE(started) << started.error();
    WebDriverSession& page = **started;

    ASSERT_TRUE(open_settings(page)) << "version: " << page.text(".current-version");
    ASSERT_TRUE(wait_for_stored_settings(page, program.http_port))
        << "port field: " << value_of(page, "#http-port");
    EXPECT_EQ(value_of(page, "#output-directory"), program.output_folder.string());
    EXPECT_EQ(page.execute("return document.querySelector('.open-folder-option .check-mark')"
                           ".getAttribute('aria-checked');"),
              "false");
    // This is the starting point for the dirty check below: unless the button is disabled now, its
    // being enabled later proves nothing.
    EXPECT_TRUE(save_disabled(page));
    EXPECT_EQ(page.find(".toast-error"), std::nullopt) << page.text(".toast-message");

    ASSERT_TRUE(page.click(".open-folder-option"));
    // The click on the option reaches the button's state with a delay, so the save is clicked
    // after the button has become enabled.
    ASSERT_TRUE(wait_until([&] { return !save_disabled(page); }, 30s)) << "the form did not turn dirty";
    const auto screenshot = page.save_screenshot(artifact_folder() / "settings.png");
    EXPECT_TRUE(screenshot) << screenshot.error();
    ASSERT_TRUE(page.click(".save-button"));
    // The file is read after this wait, because a save still under way could leave the old text in
    // it.
    ASSERT_TRUE(wait_until([&] { return save_disabled(page); }, 30s)) << "the save did not end";

    const auto stored = read_settings(home);
    ASSERT_TRUE(stored.is_object());
    EXPECT_EQ(stored["open_folder_after_conversion"], true);
    EXPECT_EQ(stored["http_port"], program.http_port);
    EXPECT_EQ(stored["output_directory"], program.output_folder.string());
    EXPECT_EQ(stored["default_author"], "Quirevane User");

    // A fresh page reads back what was saved, and the webview keeps the update checker's skipped
    // version in its local storage.
    page.execute("localStorage.setItem('quirevane_skipped_version', '9.9.9');");
    page.execute("location.reload();");
    // The old document has to be gone first. Otherwise the shell check could pass on the page that
    // is about to be replaced, and the values read afterwards would prove nothing about what was
    // stored.
    ASSERT_TRUE(wait_until([&] { return page.find(".current-version") == std::nullopt; }, 30s));
    ASSERT_TRUE(wait_for_shell(page, 60s));
    ASSERT_TRUE(open_settings(page));
    ASSERT_TRUE(wait_for_stored_settings(page, program.http_port))
        << "port field: " << value_of(page, "#http-port");
    EXPECT_EQ(page.execute("return document.querySelector('.open-folder-option .check-mark')"
                           ".getAttribute('aria-checked');"),
              "true");
    // Values just loaded must not count as a change.
    EXPECT_TRUE(save_disabled(page));
    EXPECT_EQ(page.execute("return localStorage.getItem('quirevane_skipped_version');"), "9.9.9");

    ASSERT_TRUE(page.click("button.nav-item[data-page=\"pdf\"]"));
    ASSERT_TRUE(wait_until(
        [&] { return page.text(".drop-box").find("Click to select a PDF file") != std::string::npos; }, 30s));
    const auto pdf_screenshot = page.save_screenshot(artifact_folder() / "pdf-page.png");
    EXPECT_TRUE(pdf_screenshot) << pdf_screenshot.error();
}

// Without a stored folder the page shows the folder the program writes the next book to, and a
// book converted then lands there.
TEST(SettingsPage, WithoutAStoredOutputFolderThePageShowsTheFolderTheNextBookGoesTo) {
    window_tests::TemporaryHome home;
    const ProgramHome program = prepare_program_home(home);
    // Starts from the prepared settings and clears just the folder, so the port in `program` stays
    // valid for the bridge.
    auto settings = read_settings(home);
    settings["output_directory"] = nullptr;
    std::ofstream(home.app_files() / "settings.json") << settings.dump(2);
    const fs::path downloads = home.path() / "Fetched books";
    fs::create_directories(downloads);
    fs::create_directories(home.path() / ".config");
    // This is the desktop's standard file for user folders. The folder name differs from the usual
    // one and holds a blank, so a fixed default or a path cut at the blank would not match.
    std::ofstream(home.path() / ".config" / "user-dirs.dirs")
        << "XDG_DOWNLOAD_DIR=\"" << downloads.string() << "\"\n";
    // This start also waits for the bridge, since the tabs are posted to its port further down.
    auto started = start_program(home, program);
    ASSERT_TRUE(started) << started.error();
    WebDriverSession& page = **started;

    ASSERT_TRUE(open_settings(page));
    // The stored folder is null, so a filled field means the program has supplied the folder
    // itself.
    ASSERT_TRUE(wait_until([&] { return !value_of(page, "#output-directory").empty(); }, 60s))
        << page.text(".toast-message");
    EXPECT_EQ(value_of(page, "#output-directory"), downloads.string());
    EXPECT_TRUE(save_disabled(page));

    // The post runs on its own thread, so this one can work the window while the call is under
    // way. The lambda refers to `program`, which outlives the future. If an assertion leaves the
    // test early, the future's destructor still waits for the call to end.
    auto posted = std::async(std::launch::async, [&] {
        return post_tabs(
            program.http_port, "Where It Goes",
            {{.title = "Tide Table",
              .url = "https://www.example.org/tides",
              .content = "<html><body><article><h1>Tide Table</h1><p>High water came at noon and "
                         "again just after midnight, as the almanac said it would.</p>"
                         "</article></body></html>",
              .images = {}}});
    });
    ASSERT_TRUE(wait_until([&] { return page.find(".tab-row").has_value(); }, 30s)) << "the tab never showed";
    ASSERT_TRUE(page.click(".convert-button"));
    // Waits for either outcome, so a failed conversion is reported at once with its text and does
    // not use up the full minute.
    ASSERT_TRUE(wait_until([&] { return !page.find_all(".outcome-success, .outcome-error").empty(); }, 60s));
    ASSERT_EQ(page.find(".outcome-error"), std::nullopt) << page.text(".outcome-error");
    // The file takes its name from the title given to `post_tabs`, and the folder is the one the
    // form showed.
    EXPECT_TRUE(fs::exists(downloads / "Where It Goes.epub")) << page.text(".outcome-success");
    posted.wait();
}

// A build that names no update server shows no dialog about it; the manual check says so on the
// page.
TEST(SettingsPage, TheManualUpdateCheckOfABuildWithoutUpdateServerAnswersOnThePage) {
    window_tests::TemporaryHome home;
    prepare_program_home(home);
    auto started = start_program(home);
    ASSERT_TRUE(started) << started.error();
    WebDriverSession& page = **started;

    ASSERT_TRUE(open_settings(page));
    ASSERT_TRUE(page.click(".check-updates"));
    ASSERT_TRUE(
        wait_until([&] { return page.text(".update-answer") == "This build has no update server"; }, 60s))
        << "answer: " << page.text(".update-answer") << " toast: " << page.text(".toast-message");
    // Checked after the answer has appeared on the page, when the update check is over; an earlier
    // look could miss a dialog still to come.
    EXPECT_FALSE(native_dialog_showing("Update Check Failed"));
    EXPECT_EQ(page.find(".update-banner"), std::nullopt);
}

// A port some other program listens on, for as long as this lives.
class HeldPort {
public:
    // The address keeps port 0, so the kernel picks a free port and getsockname tells which one.
    // If a step fails `port_` stays 0, which the test rules out before it uses the number.
    HeldPort() : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(socket_, 1) == 0 &&
            ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port_ = ntohs(address.sin_port);
    }
    ~HeldPort() { ::close(socket_); }
    // A copy would close the same descriptor a second time.
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;
    int port() const { return port_; }

private:
    int socket_;
    int port_ = 0;
};

// A bridge whose port is taken says so in the window; on the settings page a port that cannot
// serve is refused with its reason beside the field, nothing is saved and no restart is offered.
TEST(SettingsPage, APortThatCannotServeIsRefusedAndABridgeThatCannotListenIsAnnounced) {
    // Two ports are needed: one is stored in the settings and blocks the bridge from the start,
    // the other is typed in later as a new value. Both objects are declared before the session, so
    // they are destroyed after it and hold their ports for the whole run.
    const HeldPort taken_at_start;
    const HeldPort taken_later;
    ASSERT_GT(taken_at_start.port(), 0);
    ASSERT_GT(taken_later.port(), 0);
    window_tests::TemporaryHome home;
    prepare_program_home(home);
    auto settings = read_settings(home);
    settings["http_port"] = taken_at_start.port();
    std::ofstream(home.app_files() / "settings.json") << settings.dump(2);
    // The overload without the bridge wait is used, because the bridge cannot listen on the taken
    // port and that wait would end in an error.
    auto started = start_program(home);
    ASSERT_TRUE(started) << started.error();
    WebDriverSession& page = **started;

    const std::string notice = "The browser extension cannot reach Quirevane: port " +
                               std::to_string(taken_at_start.port()) +
                               " is in use. Change the port in Settings.";
    EXPECT_TRUE(wait_until([&] { return page.text(".bridge-problem") == notice; }, 60s))
        << "shown: " << page.text(".bridge-problem");

    ASSERT_TRUE(open_settings(page));
    ASSERT_TRUE(wait_for_stored_settings(page, taken_at_start.port()))
        << "port field: " << value_of(page, "#http-port");
    struct Case {
        std::string typed;
        std::string reason;
    };
    // The cases cover a number below the range, one above it, a fraction that lies within the
    // range, and a whole number in range whose port is occupied.
    const std::vector<Case> cases = {
        {"500", "Port number must be between 1000-65535"},
        {"70000", "Port number must be between 1000-65535"},
        {"22261.5", "Port number must be a whole number"},
        {std::to_string(taken_later.port()), "Port " + std::to_string(taken_later.port()) + " is in use"},
    };
    for (const auto& [typed, reason] : cases) {
        SCOPED_TRACE(typed);
        // Setting a field's value from a script fires no event, so the input event is sent by hand
        // to let the form notice the change.
        page.execute(
            "const field = document.querySelector('#http-port'); field.value = arguments[0];"
            "field.dispatchEvent(new Event('input'));",
            {typed});
        ASSERT_TRUE(page.click(".save-button"));
        EXPECT_TRUE(wait_until([&] { return page.text(".port-problem") == reason; }, 60s))
            << "shown: " << page.text(".port-problem");
    }
    // Looked at once all the cases have run, so a restart offer or a write caused by one of them
    // shows up here.
    EXPECT_FALSE(native_dialog_showing("Restart Required"));
    EXPECT_EQ(read_settings(home)["http_port"], taken_at_start.port());
}

// Takes a port change all the way through: typed, announced as needing a restart, saved, confirmed
// in the native dialog, and served by the restarted program. After the dialog the test no longer
// uses `page`; it judges the result by the bridge and the settings file.
TEST(SettingsPage, AChangedPortOffersARestartThatBringsTheBridgeBackOnTheNewPort) {
    window_tests::TemporaryHome home;
    const ProgramHome program = prepare_program_home(home);
    auto started = start_program(home, program);
    ASSERT_TRUE(started) << started.error();
    WebDriverSession& page = **started;
    ASSERT_TRUE(open_settings(page));
    ASSERT_TRUE(wait_for_stored_settings(page, program.http_port))
        << "port field: " << value_of(page, "#http-port");

    // Chosen while the program is already listening on its own port, so the new number differs
    // from the old one.
    const int new_port = test_support::free_loopback_port();
    page.execute(
        "const field = document.querySelector('#http-port'); field.value = arguments[0];"
        "field.dispatchEvent(new Event('input'));",
        {std::to_string(new_port)});
    // The form's restart note shows that it has taken in the new port, so the click saves that
    // value.
    ASSERT_TRUE(wait_until([&] { return page.find(".restart-required").has_value(); }, 30s));
    ASSERT_TRUE(page.click(".save-button"));
    ASSERT_TRUE(answer_native_dialog("Restart Required", "alt+o", 45s)) << "no restart offer showed";

    // The new port is awaited first, with time for the program to close and start again. By then
    // the old bridge should be gone, so one second is enough for the check that follows, which
    // expects the wait to run out.
    EXPECT_TRUE(wait_for_bridge(new_port, 90s)) << "no bridge on the new port " << new_port;
    EXPECT_FALSE(wait_for_bridge(program.http_port, 1s)) << "the old port still answers";
    EXPECT_EQ(read_settings(home)["http_port"], new_port);
}

}  // namespace
}  // namespace quirevane::e2e_tests
