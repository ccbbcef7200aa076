#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/net/charset_decoding.hpp"
#include "common/net/encoding_labels.hpp"
#include "common/net/standard_decoding.hpp"
#include "scratch_folder.hpp"

namespace quirevane::common {
namespace {

namespace fs = std::filesystem;

const fs::path kFolder = fs::path(QUIREVANE_TEST_DATA) / "undeclared_pages";

struct UndeclaredPage {
    std::string name;
    std::string written_in;  // the encoding the page's text was written in
    std::string chromium;    // what headless Chromium took the page for
};

// chromium.tsv, as make_fixture.py beside the pages wrote it.
std::vector<UndeclaredPage> undeclared_pages() {
    std::ifstream table(kFolder / "chromium.tsv");
    std::vector<UndeclaredPage> pages;
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        UndeclaredPage page;
        std::getline(fields, page.name, '\t');
        std::getline(fields, page.written_in, '\t');
        std::getline(fields, page.chromium, '\t');
        pages.push_back(page);
    }
    return pages;
}

std::string in_encoding(const std::string& bytes, const std::string& label) {
    return decode_in_encoding(bytes, encoding_for_label(label).value_or("UTF-8"));
}

// Pages in each legacy encoding, short and long, with and without long inline scripts, served
// without a charset, read as the text they were written in. That is Chromium's text for all but
// a few short pages, which Chromium takes for a neighbouring encoding with other letters.
TEST(UndeclaredPages, ReadAsChromiumReadsThem) {
    const auto pages = undeclared_pages();
    ASSERT_GE(pages.size(), 100U);
    for (const UndeclaredPage& page : pages) {
        SCOPED_TRACE(page.name + " (Chromium: " + page.chromium + ")");
        const std::string bytes = test_support::read_text(kFolder / page.name);
        EXPECT_EQ(decode_page_text(bytes, "text/html"), in_encoding(bytes, page.written_in));
    }
}

}  // namespace
}  // namespace quirevane::common
