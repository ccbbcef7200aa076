/*
 * Drives Tab and then Shift+Tab through a dialog and compares the places the focus reached with
 * the order computed from the list of controls. After each key press the page is asked what has
 * the focus, and a direction is judged once its whole run is over, so the error can show the
 * complete path. A listener in the page logs the keydowns for that same message.
 */
#include "dialog_keys.hpp"

#include <chrono>
#include <nlohmann/json.hpp>

#include "wait_until.hpp"
#include "webdriver_session.hpp"

namespace quirevane::e2e_tests {

namespace {

using nlohmann::json;

// WebDriver gives special keys code points in Unicode's private use area, so they are sent like
// ordinary characters.
constexpr char tab_key[] = "\uE004";
constexpr char shift_key[] = "\uE008";

// Keeps every keydown the document sees from now on, before the page's own handlers act on it.
constexpr char record_keys[] = R"(
  window.__keysSeen = [];
  if (!window.__keysRecorded) {
    window.__keysRecorded = true;
    window.addEventListener('keydown', (event) => {
      window.__keysSeen.push(`${event.key}/${event.code}/${event.keyCode}`);
    }, true);
  })";

// What has the keyboard: a control inside the dialog by its accessible label or else its text,
// anything else as "outside the dialog: <tag> <class>".
std::string keyboard_place(test_support::WebDriverSession& page, const std::string& dialog_css) {
    const json place = page.execute(R"(
        const element = document.activeElement;
        const label = element.getAttribute('aria-label');
        const name = label ? `label ${label}` : element.textContent.trim();
        return element.closest(arguments[0]) ? name
                                             : `outside the dialog: ${element.tagName} ${element.className}`;)",
                                    json::array({dialog_css}));
    // An answer that is not a string turns into text that should match no control, so it ends up
    // in the error instead of throwing.
    return place.is_string() ? place.get<std::string>() : "no answer: " + place.dump();
}

}  // namespace

std::expected<void, std::string> keyboard_goes_round(test_support::WebDriverSession& page,
                                                     const std::string& dialog_css,
                                                     const std::vector<std::string>& controls) {
    using namespace std::chrono_literals;
    // The list must hold at least one name, since front() and the remainder below both need it.
    // The first control has to have the focus before any key is pressed, because the expected
    // places are counted from index 0.
    if (!test_support::wait_until([&] { return keyboard_place(page, dialog_css) == controls.front(); }, 30s))
        return std::unexpected("the dialog does not take the keyboard: " + keyboard_place(page, dialog_css));
    // The script empties the log on each call but adds its listener once per page; a second
    // listener would log each key twice.
    page.execute(record_keys);
    const std::size_t count = controls.size();
    for (const bool backwards : {false, true}) {
        const std::vector<std::string> held =
            backwards ? std::vector<std::string>{shift_key} : std::vector<std::string>{};
        // One step back equals count - 1 steps forward, which keeps the unsigned arithmetic from
        // going below zero. With three controls the step is 2, and the presses expect indexes 2,
        // 1, 0, 2, 1, 0.
        const std::size_t step = backwards ? count - 1 : 1;
        json expected = json::array();
        json reached = json::array();
        // Two full rounds end on index 0 again, so the Shift+Tab pass starts from the same control
        // as the Tab pass.
        for (std::size_t press = 1; press <= 2 * count; ++press) {
            if (!page.press_keys(held, tab_key)) return std::unexpected("the driver refused a key action");
            expected.push_back(controls[(press * step) % count]);
            reached.push_back(keyboard_place(page, dialog_css));
        }
        if (reached != expected)
            return std::unexpected(std::string(backwards ? "Shift+Tab" : "Tab") + " reached " +
                                   reached.dump() + " instead of " + expected.dump() +
                                   "; keydowns seen: " + page.execute("return window.__keysSeen;").dump());
    }
    return {};
}

}  // namespace quirevane::e2e_tests
