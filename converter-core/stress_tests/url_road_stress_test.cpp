// The URL road under many picture downloads that fail at once: names that never resolve,
// refused connections and missing files, beside a few pictures that arrive. Built alone under
// ThreadSanitizer and AddressSanitizer too, where a data race or a heap fault in the HTTP
// client's shared state fails the run. QUIREVANE_STRESS_RUNS sets how many conversions run
// (2 by default).

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/urls/url_list_conversion.hpp"
#include "epub_check.hpp"
#include "page_server.hpp"
#include "scratch_folder.hpp"
#include "unreachable_addresses.hpp"

namespace converter_core {
namespace {

namespace fs = std::filesystem;
using quirevane::test_support::PageServer;
using quirevane::test_support::read_text;
using quirevane::test_support::RefusingPort;
using quirevane::test_support::ScratchFolder;
using quirevane::test_support::unresolvable_host;

// Twice the default of four addresses at a time, so pages also have to wait for a free slot.
constexpr int kPages = 8;
// Applies to the three failing kinds; with the arriving pictures a page has 10 + 10 + 10 + 4 = 34,
// of which 30 fail.
constexpr int kPicturesPerKind = 10;

int stress_runs() {
    const char* runs = std::getenv("QUIREVANE_STRESS_RUNS");
    // atoi gives 0 for text that is no number, so an unset, unreadable, zero or negative setting
    // ends as 2 runs.
    const int parsed = runs ? std::atoi(runs) : 0;
    return parsed > 0 ? parsed : 2;
}

// Puts a long paragraph before each picture, so that the article extraction has enough prose to
// keep the page. The addresses go into src as they are, so they must not contain characters that
// need escaping there.
std::string article_with_pictures(int page, const std::vector<std::string>& pictures) {
    std::string body;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        body += fmt::format(
            "<p>Paragraph {} of page {} tells of rivers, bridges and the people who cross them, in plain "
            "words with enough sentences and commas that a reader calls it an article.</p>\n"
            "<p><img src=\"{}\" alt=\"Picture {}\"></p>\n",
            i + 1, page, pictures[i], i + 1);
    }
    return fmt::format(
        "<!DOCTYPE html><html><head><title>Page {0}</title></head><body><article><h1>Page {0}</h1>{1}"
        "</article></body></html>",
        page, body);
}

TEST(UrlRoadUnderFailingPictures, EveryRunWritesTheBookAndEveryPageConverts) {
    // The server and the refusing port outlive the loop below, because every run fetches the same
    // addresses again.
    PageServer server;
    const RefusingPort refusing;
    const std::string picture = read_text(fs::path(QUIREVANE_TEST_DATA) / "pixel.png");
    std::vector<std::string> urls;
    for (int page = 1; page <= kPages; ++page) {
        std::vector<std::string> pictures;
        for (int i = 0; i < kPicturesPerKind; ++i) {
            // The remainder spreads ten pictures over four hosts, so the same failing names are
            // looked up repeatedly, within a page and across pages.
            pictures.push_back(fmt::format("http://{}/p{}-{}.png", unresolvable_host(i % 4), page, i));
            pictures.push_back(fmt::format("http://127.0.0.1:{}/p{}-{}.png", refusing.port(), page, i));
            // No page is registered under this path, so the server has nothing to deliver for it.
            pictures.push_back(fmt::format("/missing/p{}-{}.png", page, i));
            // True for i = 0, 3, 6 and 9: four pictures that arrive, mixed in among the failing
            // ones.
            if (i % 3 == 0) {
                const std::string path = fmt::format("/pictures/p{}-{}.png", page, i);
                server.page(path, picture, "image/png");
                pictures.push_back(path);
            }
        }
        const std::string path = fmt::format("/page-{}.html", page);
        server.page(path, article_with_pictures(page, pictures));
        urls.push_back(server.url(path));
    }

    for (int run = 1; run <= stress_runs(); ++run) {
        // A new folder for every run, so no book or work folder of an earlier run affects names or
        // results.
        ScratchFolder scratch;
        ConversionConfig config;
        config.output_dir = scratch.path() / "out";
        config.temp_dir = scratch.path() / "temp";
        fs::create_directories(config.output_dir);

        // The null sink means no progress is reported; the default options apply.
        const auto output = convert_urls(urls, "Failing pictures", nullptr, config);
        // Stops the test here on failure, because the lines below read the output.
        ASSERT_TRUE(output) << "run " << run << ": " << display_converter_error(output.error());
        ASSERT_EQ(output->url_results.size(), urls.size());
        // A picture that cannot be fetched must not fail its page: every address has to report
        // success.
        for (const auto& result : output->url_results)
            EXPECT_TRUE(result.success)
                << "run " << run << ": " << result.url << ": " << result.error_message.value_or("");
        const auto check = quirevane::test_support::run_epubcheck(output->epub_path);
        // Without this, a checker that did not start could pass as a book with no errors.
        ASSERT_TRUE(check.ran) << check.output;
        EXPECT_EQ(check.fatals + check.errors, 0) << "run " << run << ":\n" << check.output;
    }
}

}  // namespace
}  // namespace converter_core
