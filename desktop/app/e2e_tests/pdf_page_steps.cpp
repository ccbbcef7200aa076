/*
 * Drives the PDF page as a user would, from the navigation button to a loaded file. Each step
 * waits for what the one before it brings up, and the first that fails returns its own error text.
 */
#include "pdf_page_steps.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "file_dialog.hpp"
#include "program_home.hpp"
#include "webdriver_session.hpp"

namespace quirevane::e2e_tests {

using namespace std::chrono_literals;

// Setting value from a script fires no event, so the input event is sent by hand, and it bubbles
// to reach listeners placed higher in the page.
void type_into(WebDriverSession& page, const std::string& css, const std::string& text) {
    page.execute(
        "const field = document.querySelector(arguments[0]); field.value = arguments[1];"
        "field.dispatchEvent(new Event('input', { bubbles: true }));",
        nlohmann::json::array({css, text}));
}

std::expected<void, std::string> pick_pdf_on_page(WebDriverSession& page, const std::filesystem::path& pdf,
                                                  int pages,
                                                  const std::map<std::string, std::string>& environment) {
    if (!page.click("button.nav-item[data-page=\"pdf\"]")) return std::unexpected("no PDF page button");
    if (!wait_until([&] { return page.find(".drop-box").has_value(); }, 30s))
        return std::unexpected("no PDF page");
    if (!page.click(".drop-box")) return std::unexpected("the drop box took no click");
    if (auto answered = answer_open_dialog(pdf, environment); !answered) return answered;
    // The bullet belongs to the match: for 3 pages the details must end in "• 3 pages", which "•
    // 13 pages" does not.
    const std::string count = fmt::format("• {} pages", pages);
    if (!wait_until([&] { return page.text(".file-details").ends_with(count); }, 45s))
        return std::unexpected(
            fmt::format("file: {} details: {}", page.text(".file-name"), page.text(".file-details")));
    return {};
}

}  // namespace quirevane::e2e_tests
