// Sprite icons through both roads of a web book, the fetched page and the browser tab: each icon's
// picture in the book is drawn at the size its shape gives, and the book passes epubcheck.

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <re2/re2.h>

#include "book_reader.hpp"
#include "conversion_run.hpp"
#include "engine/tabs/tabs.hpp"
#include "engine/urls/url_list_conversion.hpp"
#include "epub_check.hpp"
#include "page_server.hpp"
#include "sprite_icon_shapes.hpp"

namespace converter_core {
namespace {

// A page's text: a hidden sprite sheet, then each icon labelled "icon <i>" in a paragraph of its
// own among enough words to make an article.
std::string icons_text() {
    std::string text =
        "<svg style=\"display:none\">" + testing::icon_symbols + "</svg><article><h1>Icons</h1>";
    for (int i = 0; i < 3; ++i)
        text +=
            "<p>The harbour wakes early, with gulls, nets and the smell of tar, and the boats go out one by "
            "one while the town is still asleep.</p>";
    const auto shapes = testing::sprite_icon_shapes();
    for (std::size_t i = 0; i < shapes.size(); ++i)
        text += fmt::format("<p><svg aria-label=\"icon {}\"{}><use href=\"#{}\"/></svg> Icon {}.</p>", i,
                            shapes[i].attributes, shapes[i].symbol, i);
    return text + "</article>";
}

// The book passes epubcheck, and the picture of each icon has its shape's width and height.
void expect_every_icon_sized(const std::filesystem::path& book) {
    const auto report = quirevane::test_support::run_epubcheck(book);
    ASSERT_TRUE(report.ran) << report.output;
    EXPECT_EQ(report.fatals + report.errors + report.warnings, 0) << report.output;
    const auto contents = testing::book_contents(book);
    std::string chapters;
    for (const auto& [name, content] : contents)
        if (name.find("chapter_") != std::string::npos) chapters += content;
    const auto shapes = testing::sprite_icon_shapes();
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        const testing::IconShape& shape = shapes[i];
        std::string source;
        ASSERT_TRUE(RE2::PartialMatch(
            chapters, fmt::format("<img src=\"(images/[^\"]+)\" alt=\"icon {}\"", i), &source))
            << shape.name;
        const auto picture = contents.find("OEBPS/" + source);
        ASSERT_NE(picture, contents.end()) << shape.name << ": " << source;
        std::string root;
        ASSERT_TRUE(RE2::PartialMatch(picture->second, "(<svg[^>]*>)", &root)) << shape.name;
        EXPECT_THAT(root, ::testing::HasSubstr(" width=\"" + shape.width + "\""))
            << shape.name << ": " << root;
        EXPECT_THAT(root, ::testing::HasSubstr(" height=\"" + shape.height + "\""))
            << shape.name << ": " << root;
    }
}

TEST(SpriteIconSize, AFetchedPageDrawsEachIconAtTheSizeItsShapeGives) {
    quirevane::test_support::PageServer server;
    server.page("/icons", "<!DOCTYPE html><html><head><title>Icons</title></head><body>" + icons_text() +
                              "</body></html>");
    testing::ConversionRun run(false);
    const auto output = convert_urls({server.url("/icons")}, "Icon page", nullptr, run.config);
    ASSERT_TRUE(output.has_value()) << display_converter_error(output.error());
    ASSERT_TRUE(output->url_results.at(0).success) << output->url_results.at(0).error_message.value_or("");
    expect_every_icon_sized(output->epub_path);
}

TEST(SpriteIconSize, ATabDrawsEachIconAtTheSizeItsShapeGives) {
    testing::ConversionRun run(false);
    const auto output =
        convert_tabs({{"Icons", "https://example.com/icons", icons_text(), {}}}, "Icon tab", run.config);
    ASSERT_TRUE(output.has_value()) << display_converter_error(output.error());
    expect_every_icon_sized(output->epub_path);
}

}  // namespace
}  // namespace converter_core
