#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <map>
#include <string>

namespace quirevane::test_support {
class WebDriverSession;
}

namespace quirevane::e2e_tests {

using test_support::WebDriverSession;

// Sets a form field's value the way typing does, so the page's binding sees it.
void type_into(WebDriverSession& page, const std::string& css, const std::string& text);

// Opens the PDF page, clicks its drop box, answers the file chooser with `pdf` and waits until the
// page shows the file with its count of `pages`; the error says what the page showed instead.
std::expected<void, std::string> pick_pdf_on_page(WebDriverSession& page, const std::filesystem::path& pdf,
                                                  int pages,
                                                  const std::map<std::string, std::string>& environment);

}  // namespace quirevane::e2e_tests
