// The pictures a chapter carries as bytes (the tab's list, data URLs, on both roads) are judged a
// few at once and taken in order: each <img> shows the file of its own picture, under the number
// the chapter gives it, or leaves its alt text, as when they were judged one after another.

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <numeric>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "book_reader.hpp"
#include "common/base64.hpp"
#include "conversion_run.hpp"
#include "engine/engine_log.hpp"
#include "engine/pictures/judged_in_order.hpp"
#include "engine/tabs/tabs.hpp"
#include "epub_check.hpp"
#include "log_capture.hpp"
#include "test_files.hpp"
#include "web_roads.hpp"

namespace converter_core {
namespace {

using ::testing::HasSubstr;
using ::testing::Matcher;
using ::testing::Not;

TEST(JudgeInOrder, JudgesUpToItsBoundAtOnceAndTakesTheResultsInOrderOnTheCallingThread) {
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{3}, pictures_judged_at_once,
                                    pictures_judged_at_once + 1, pictures_judged_at_once * 3}) {
        const std::size_t side_by_side = std::min(count, pictures_judged_at_once);
        std::mutex mutex;
        std::condition_variable changed;
        std::size_t in_flight = 0;
        std::size_t most_in_flight = 0;
        const auto judge = [&](std::size_t i) {
            std::unique_lock lock(mutex);
            most_in_flight = std::max(most_in_flight, ++in_flight);
            changed.notify_all();
            // The first pictures wait for all that may run beside them, so that pictures judged one
            // after another show as a peak of one, whatever the machine's speed.
            changed.wait_for(lock, std::chrono::seconds(60), [&] { return most_in_flight >= side_by_side; });
            --in_flight;
            return 10 * i;
        };
        const std::thread::id caller = std::this_thread::get_id();
        std::vector<std::size_t> taken;
        judge_in_order(count, judge, [&](std::size_t i, std::size_t result) {
            EXPECT_EQ(std::this_thread::get_id(), caller);
            EXPECT_EQ(result, 10 * i);
            taken.push_back(i);
        });
        std::vector<std::size_t> every(count);
        std::iota(every.begin(), every.end(), std::size_t{0});
        EXPECT_EQ(taken, every) << count;
        EXPECT_EQ(most_in_flight, side_by_side) << count;
    }
}

std::string bytes_text(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

std::string base64_data_url(std::string_view media_type, std::string_view bytes) {
    return fmt::format("data:{};base64,{}", media_type, quirevane::common::encode_base64(bytes));
}

// A small SVG picture that a reader paints cheaply, told apart by its colour.
std::string svg_of_colour(std::string_view colour) {
    return fmt::format(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"><rect width=\"4\" height=\"4\" "
        "fill=\"{}\"/></svg>",
        colour);
}

// An SVG picture refused before it is drawn: it draws far more elements through <use> than a book holds.
std::string svg_of_endless_uses() {
    std::string chain = "<symbol id=\"s0\"><rect width=\"1\" height=\"1\"/></symbol>";
    for (int i = 1; i <= 30; ++i)
        chain +=
            fmt::format("<symbol id=\"s{0}\"><use href=\"#s{1}\"/><use href=\"#s{1}\"/></symbol>", i, i - 1);
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\">" + chain +
           "<use href=\"#s30\"/></svg>";
}

const std::string png = bytes_text(testing::fixture("pixel.png"));
const std::string jpeg = bytes_text(testing::fixture("pixel.jpg"));
// A whole one-pixel GIF.
const std::string gif{
    "GIF89a\x01\0\x01\0\x80\0\0\0\0\0\xFF\xFF\xFF,\0\0\0\0\x01\0\x01\0\0\x02\x02\x44\x01\0;", 35};
const std::string cut_png = png.substr(0, 33);  // signature and header, no image data

// What an <img> of the chapter shows: the file of picture `number` with the extension, whose
// content is `content` (raster pictures) or holds it (SVG pictures, sanitised), or, with no
// number, its alt text in its place.
struct Shown {
    std::optional<std::size_t> number;
    std::string extension;
    std::string content;
};

const Shown dropped{std::nullopt, "", ""};

// One <img> of the chapter, "<p>Case N: <img src=… alt=\"alt-N\"></p>", and what it shows.
struct PictureCase {
    std::string what;
    std::string src;
    Shown shown;
};

// The chapter of the cases, each in a paragraph of its own between plain paragraphs.
std::string chapter_of(const std::vector<PictureCase>& cases) {
    std::string piece;
    for (std::size_t i = 0; i < cases.size(); ++i)
        piece += fmt::format("<p>Case {}: <img src=\"{}\" alt=\"alt-{}\"></p>", i + 1, cases[i].src, i + 1);
    return piece;
}

// Checks each case's <img> in the book's chapter, in order: the file it points at (named by
// `file_pattern`, given the picture number and extension) and its content, or its alt text.
void expect_shown_in_order(const std::string& epub_path, const std::vector<PictureCase>& cases,
                           std::string_view file_pattern) {
    ASSERT_FALSE(epub_path.empty());
    const std::map<std::string, std::string> contents = testing::book_contents(epub_path);
    std::string chapters;
    for (const auto& [name, text] : contents)
        if (name.ends_with(".xhtml")) chapters += text;
    std::size_t at = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const PictureCase& c = cases[i];
        const std::size_t start = chapters.find(fmt::format("Case {}:", i + 1), at);
        ASSERT_NE(start, std::string::npos) << c.what << " (or an earlier case) is missing:\n" << chapters;
        const std::size_t end = chapters.find(fmt::format("Case {}:", i + 2), start);
        const std::string shown = chapters.substr(start, end == std::string::npos ? end : end - start);
        at = start;
        std::smatch file;
        const bool has_file = std::regex_search(shown, file, std::regex("<img [^>]*src=\"images/([^\"]+)\""));
        if (!c.shown.number) {
            EXPECT_FALSE(has_file) << c.what << ": " << shown;
            EXPECT_THAT(shown, HasSubstr(fmt::format("alt-{}", i + 1))) << c.what;
            continue;
        }
        ASSERT_TRUE(has_file) << c.what << ": " << shown;
        const std::string name = file[1];
        EXPECT_THAT(name, ::testing::MatchesRegex(fmt::format(fmt::runtime(file_pattern), *c.shown.number) +
                                                  "\\." + c.shown.extension))
            << c.what;
        const auto entry = contents.find("OEBPS/images/" + name);
        ASSERT_NE(entry, contents.end()) << c.what << ": " << name;
        if (c.shown.extension == "svg") {
            EXPECT_THAT(entry->second, HasSubstr(c.shown.content)) << c.what;
        } else {
            EXPECT_TRUE(entry->second == c.shown.content) << c.what;
        }
    }
    EXPECT_THAT(chapters, Not(HasSubstr("data:")));
    const auto report = quirevane::test_support::run_epubcheck(epub_path);
    ASSERT_TRUE(report.ran);
    EXPECT_EQ(report.fatals + report.errors, 0) << report.output;
}

// The data-URL pictures of a page, of every kind, kept or dropped; the picture number of each is
// `first_number` and up, one for each data URL, kept or not.
std::vector<PictureCase> data_url_cases(std::size_t first_number) {
    struct Kind {
        std::string what;
        std::string src;
        std::string extension;  // empty: dropped
        std::string content;
    };
    const std::string red = svg_of_colour("#d01010");
    const std::vector<Kind> kinds = {
        {"PNG", base64_data_url("image/png", png), "png", png},
        {"JPEG", base64_data_url("image/jpeg", jpeg), "jpg", jpeg},
        {"GIF", base64_data_url("image/gif", gif), "gif", gif},
        {"SVG, percent-encoded", "data:image/svg+xml," + testing::percent_encoded(red), "svg", "#d01010"},
        {"SVG, Base64", base64_data_url("image/svg+xml", svg_of_colour("#10d010")), "svg", "#10d010"},
        {"broken Base64", "data:image/png;base64,@@@@", "", ""},
        {"no comma", "data:image/png;base64", "", ""},
        {"text called a PNG", base64_data_url("image/png", "not a picture"), "", ""},
        {"PNG cut short", base64_data_url("image/png", cut_png), "", ""},
        {"SVG that does not parse", base64_data_url("image/svg+xml", "<svg><rect>"), "", ""},
        {"SVG refused before drawing", base64_data_url("image/svg+xml", svg_of_endless_uses()), "", ""},
        {"the same PNG again", base64_data_url("image/png", png), "png", png},
        {"the same SVG again", "data:image/svg+xml," + testing::percent_encoded(red), "svg", "#d01010"},
        {"a JPEG declared a PNG", base64_data_url("image/png", jpeg), "jpg", jpeg},
    };
    std::vector<PictureCase> cases;
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        const Kind& kind = kinds[k];
        const Shown shown =
            kind.extension.empty() ? dropped : Shown{first_number + k, kind.extension, kind.content};
        cases.push_back({kind.what, kind.src, shown});
    }
    return cases;
}

std::vector<std::string> warnings_of(const quirevane::test_support::LogCapture& log) {
    std::vector<std::string> warnings;
    for (const auto& record : log.records())
        if (record.level == spdlog::level::warn) warnings.push_back(record.message);
    return warnings;
}

// The warning of each data-URL case that is dropped, in order; an <img>'s place is its number.
std::vector<Matcher<std::string>> inline_picture_warnings(const std::vector<PictureCase>& cases) {
    std::vector<Matcher<std::string>> warnings;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        if (cases[i].src.starts_with("data:") && !cases[i].shown.number)
            warnings.push_back(
                ::testing::StartsWith(fmt::format("Unusable inline image {} of chapter 1: ", i + 1)));
    }
    return warnings;
}

TEST(PicturesJudgedAtOnce, EachDataUrlPictureOfAFetchedPageShowsItsOwnFileInOrder) {
    // On the fetched road a picture's number is its place among the chapter's <img> elements.
    const std::vector<PictureCase> cases = data_url_cases(1);
    testing::ConversionRun run(false);
    quirevane::test_support::LogCapture log(engine_logger("converter_core::urls"));
    expect_shown_in_order(testing::book_of_page(chapter_of(cases), run), cases, "url_1_img_{}");
    EXPECT_THAT(warnings_of(log), ::testing::ElementsAreArray(inline_picture_warnings(cases)));
}

TEST(PicturesJudgedAtOnce, EachPictureOfATabShowsItsOwnFileInOrder) {
    // The tab's list: a picture number is the record's place in it, skipped records counted too;
    // the data URLs of the page it does not name are numbered after it.
    struct Listed {
        std::string what;
        ImageInfo record;
        Shown shown;  // what the record's address shows
    };
    const std::vector<std::uint8_t> png_bytes(png.begin(), png.end());
    const std::vector<std::uint8_t> jpeg_bytes(jpeg.begin(), jpeg.end());
    const std::string blue = svg_of_colour("#1010d0");
    const std::string good_data_url = base64_data_url("image/gif", gif);
    const Shown later_record{10, "jpg", jpeg};
    const Shown listed_gif{5, "gif", gif};
    const std::vector<Listed> listed = {
        {"uploaded bytes, named again by a later record",
         {"https://img.example/1.png", std::nullopt, png_bytes, "image/png"},
         later_record},
        {"uploaded bytes beside a broken data URL",
         {"https://img.example/2.jpg", "data:image/png;base64,@@@@", jpeg_bytes, std::nullopt},
         {2, "jpg", jpeg}},
        {"refused uploaded bytes beside a good data URL",
         {"https://img.example/3.gif", good_data_url, std::vector<std::uint8_t>{'t', 'e', 'x', 't'},
          "image/png"},
         dropped},
        {"an empty upload beside a good data URL",
         {"https://img.example/4.gif", good_data_url, std::vector<std::uint8_t>{}, std::nullopt},
         dropped},
        {"a data URL", {"https://img.example/5.gif", good_data_url, std::nullopt, std::nullopt}, listed_gif},
        {"a broken data URL",
         {"https://img.example/6.png", "data:image/png;base64,!!!", std::nullopt, std::nullopt},
         dropped},
        {"neither bytes nor a data URL",
         {"https://img.example/7.png", std::nullopt, std::nullopt, std::nullopt},
         dropped},
        {"bare Base64",
         {"https://img.example/8.png", quirevane::common::encode_base64(png), std::nullopt, std::nullopt},
         {8, "png", png}},
        {"an uploaded SVG",
         {"https://img.example/9", std::nullopt, std::vector<std::uint8_t>(blue.begin(), blue.end()),
          "image/svg+xml"},
         {9, "svg", "#1010d0"}},
        {"a later record for the same address wins",
         {"https://img.example/1.png", std::nullopt, jpeg_bytes, std::nullopt},
         later_record},
        {"a later record for the same address that is refused leaves the earlier",
         {"https://img.example/5.gif", "data:image/gif;base64,@@@@", std::nullopt, std::nullopt},
         listed_gif},
    };
    std::vector<ImageInfo> records;
    std::vector<PictureCase> cases;
    for (const auto& l : listed) {
        records.push_back(l.record);
        cases.push_back({l.what, l.record.url, l.shown});
    }
    cases.push_back({"an address shown twice", "https://img.example/2.jpg", cases[1].shown});
    for (PictureCase& c : data_url_cases(records.size() + 1)) cases.push_back(std::move(c));
    testing::ConversionRun run(false);
    quirevane::test_support::LogCapture log(engine_logger("converter_core::tabs"));

    const auto output = convert_tabs(
        {{"Pictures", "https://example.com/p", testing::in_article_paragraphs(chapter_of(cases)), records}},
        "Pictures", run.config);

    ASSERT_TRUE(output.has_value()) << display_converter_error(output.error());
    expect_shown_in_order(output->epub_path, cases, "[0-9a-f-]+_tab_1_img_{}");
    std::vector<Matcher<std::string>> warnings = {
        ::testing::StartsWith("Failed to save binary image https://img.example/3.gif: Processing error: "
                              "Picture not saved: "),
        ::testing::StartsWith("Failed to save base64 image https://img.example/6.png: Processing error: "
                              "Failed to decode base64 image: "),
        ::testing::StartsWith("Failed to save base64 image https://img.example/5.gif: Processing error: "
                              "Failed to decode base64 image: ")};
    for (auto& warning : inline_picture_warnings(cases)) warnings.push_back(std::move(warning));
    EXPECT_THAT(warnings_of(log), ::testing::ElementsAreArray(warnings));
}

}  // namespace
}  // namespace converter_core
