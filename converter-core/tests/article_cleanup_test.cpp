#include "engine/html/article_cleanup.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace converter_core {
namespace {

struct TextCase {
    std::string input;
    std::string expected;
};

TEST(RelevelHeadings, RenumbersByTheOrderOfTheLevelsPresent) {
    const std::vector<TextCase> cases = {
        {"<h1>A</h1><h2>B</h2>", "<h3>A</h3><h4>B</h4>"},
        {"<h2>A</h2>", "<h3>A</h3>"},
        {"<h2>a</h2><h4>b</h4><h6>c</h6>", "<h3>a</h3><h4>b</h4><h5>c</h5>"},
        {"<h1>1</h1><h2>2</h2><h3>3</h3><h4>4</h4><h5>5</h5><h6>6</h6>",
         "<h3>1</h3><h4>2</h4><h5>3</h5><h6>4</h6><h6>5</h6><h6>6</h6>"},
        {"<h1 class=\"x\" id='y'>A</h1><h3>B</h3><h1>C</h1>",
         "<h3 class=\"x\" id='y'>A</h3><h4>B</h4><h3>C</h3>"},
        {"<H1>A</H1><header>h</header><hr>", "<H1>A</H1><header>h</header><hr>"},
        {"<h7>x</h7><h0>y</h0>", "<h4>x</h4><h3>y</h3>"},
        {"plain text", "plain text"},
        {"</h2><h1>a</h1>", "</h2><h3>a</h3>"},
        {"<h\u0661>arabic digit</h\u0661><h2>b</h2>", "<h\u0661>arabic digit</h\u0661><h3>b</h3>"},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(relevel_headings(input), expected) << input;
}

TEST(CleanReadabilityHtml, StripsWrappersSourceSetsAndEmptyAnchors) {
    const std::vector<TextCase> cases = {
        {"<div id=\"readability-page-1\" class=\"page\"><p>x</p></div>",
         "<div class=\"page\"><p>x</p></div>"},
        {"<main class=\"m\"><p>kept</p></main>", "<p>kept</p>"},
        {"<img srcset=\"a.jpg 1x, b.jpg 2x\" src=\"a.jpg\">", "<img src=\"a.jpg\">"},
        {"<source srcset='x.webp'>", "<source>"},
        {"<img src=\"a.jpg?w=1&amp;h=2\" alt=\"x&amp;y\">", "<img src=\"a.jpg?w=1&h=2\" alt=\"x&amp;y\">"},
        {"<a href=\"p?a=1&amp;b=2\">l</a>", "<a href=\"p?a=1&amp;b=2\">l</a>"},
        {"<a name=\"top\">  </a><p>t</p>", "<p>t</p>"},
        {"<a name=\"top\">Top</a>", "<a name=\"top\">Top</a>"},
        {"<a class=\"x\" name='n'></a>", ""},
        {"<a data-éname=\"n\"></a>", "<a data-éname=\"n\"></a>"},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(clean_readability_html(input), expected) << input;
}

}  // namespace
}  // namespace converter_core
