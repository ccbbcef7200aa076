// One input, one book: a book made while other conversions run beside it, on any road, holds the
// same bytes as the book of the same input made alone. The inputs reach every library state a
// conversion goes through: Markdown extensions (struck words, tables, task lists), heading
// attributes, SVG pictures (the XML parser and the drawing child) and pages in other charsets.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <algorithm>
#include <barrier>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "book_entries.hpp"
#include "common/base64.hpp"
#include "conversion_run.hpp"
#include "engine/ebook_processor.hpp"
#include "engine/pdf/text_passes.hpp"
#include "engine/tabs/tabs.hpp"
#include "engine/urls/url_list_conversion.hpp"
#include "epub_check.hpp"
#include "page_server.hpp"

namespace converter_core {
namespace {

namespace fs = std::filesystem;
using quirevane::test_support::PageServer;

// How many conversions run at once, and how often each input stands in one book.
constexpr std::size_t conversions_at_once = 8;
constexpr int copies_per_input = 6;
// The PDF road parses its Markdown once for the whole book: a longer book keeps the parses that
// run at once longer beside each other.
constexpr int pdf_copies_per_input = 4 * copies_per_input;

// How a page in another charset says which one it is.
enum class Declared : std::uint8_t { ByHeader, ByMeta };

struct PageCharset {
    std::string name;
    Declared declared = Declared::ByHeader;
    std::string sample;  // a phrase of the page, which its book shows decoded
};

struct SharedStateInput {
    std::string name;
    std::string article;                 // the article's HTML (UTF-8), as a page or a tab holds it
    std::string markdown;                // the same content as the OCR's Markdown of one page
    std::optional<PageCharset> charset;  // a fetched page is sent in this charset
};

const std::string plain_drawing =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"60\" height=\"30\">"
    "<rect x=\"5\" y=\"5\" width=\"50\" height=\"20\" fill=\"teal\"/></svg>";
// Dashes this fine cost too much to draw in a reader: the drawing child draws it as a PNG.
const std::string costly_drawing =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"60\" height=\"30\">"
    "<path d=\"M0 15H60\" stroke=\"black\" stroke-dasharray=\"0.01\"/></svg>";

std::string svg_data_url(const std::string& svg) {
    return "data:image/svg+xml;base64," + quirevane::common::encode_base64(svg);
}

std::string repeated(int count, const std::function<std::string(int)>& piece) {
    std::string text;
    for (int i = 1; i <= count; ++i) text += piece(i);
    return text;
}

std::string table_of(const std::string& head, const std::function<std::string(int)>& row) {
    return "<table><thead>" + head + "</thead><tbody>" + repeated(12, row) + "</tbody></table>";
}

std::string markdown_table(const std::string& head, const std::function<std::string(int)>& row) {
    return head + "\n|---|---|\n" + repeated(12, row);
}

std::string language_text(const std::string& text) {
    return repeated(4, [&](int i) { return fmt::format("<p>{} ({}), <del>{}</del>.</p>", text, i, i); });
}

std::vector<SharedStateInput> inputs() {
    const std::string russian = "Съешь же ещё этих мягких французских булок, да выпей чаю";
    const std::string japanese = "日本語の文章です、東京と大阪の話";
    const std::string latin = "Crème brûlée, façade, naïve señor, über Köln";
    return {
        {"struck words",
         repeated(30,
                  [](int i) {
                      return fmt::format(
                          "<p>Word <del>gone {0}</del>, <strike>old {0}</strike> and <s>dropped {0}</s> "
                          "stay struck.</p>",
                          i);
                  }),
         repeated(
             30,
             [](int i) { return fmt::format("Word ~~gone {0}~~, ~~old {0}~~ and ~~dropped {0}~~.\n\n", i); }),
         std::nullopt},
        {"struck cells",
         table_of("<tr><th>Before</th><th>After</th></tr>",
                  [](int i) {
                      return fmt::format("<tr><td><del>old {0}</del></td><td><s>was {0}</s> now</td></tr>",
                                         i);
                  }),
         markdown_table("| Before | After |",
                        [](int i) { return fmt::format("| ~~old {0}~~ | ~~was {0}~~ now |\n", i); }),
         std::nullopt},
        {"pipes in code",
         table_of("<tr><th>Code</th><th>Meaning</th></tr>",
                  [](int i) {
                      return fmt::format(
                          "<tr><td><code>a{0} | b</code></td><td><code>x||y</code> or {0}</td></tr>", i);
                  }),
         markdown_table("| Code | Meaning |",
                        [](int i) { return fmt::format("| `a{0} \\| b` | `x\\|\\|y` or {0} |\n", i); }),
         std::nullopt},
        {"task lists",
         "<ul>" +
             repeated(12,
                      [](int i) {
                          return fmt::format(
                              "<li><input type=\"checkbox\" checked disabled> Done {0}</li>"
                              "<li><input type=\"checkbox\" disabled> Open {0}</li>",
                              i);
                      }) +
             "</ul>",
         repeated(12, [](int i) { return fmt::format("- [x] Done {0}\n- [ ] Open {0}\n", i); }),
         std::nullopt},
        {"heading attributes",
         repeated(8,
                  [](int i) {
                      return fmt::format(
                          "<h2 id=\"part-{0}\" class=\"note\">Part {0}</h2><p>Text of part {0}.</p>", i);
                  }),
         repeated(8,
                  [](int i) {
                      return fmt::format("## Part {0} {{#part-{0} .note}}\n\nText of part {0}.\n\n", i);
                  }),
         std::nullopt},
        {"svg pictures",
         "<p><img src=\"" + svg_data_url(plain_drawing) + "\" alt=\"plain drawing\"></p><figure>" +
             plain_drawing + "</figure><p><img src=\"" + svg_data_url(costly_drawing) +
             "\" alt=\"costly drawing\"></p><figure>" + costly_drawing + "</figure>",
         "![plain drawing](plain)\n\n![costly drawing](costly)\n", std::nullopt},
        {"windows-1251 by header", language_text(russian), language_text(russian),
         PageCharset{"windows-1251", Declared::ByHeader, russian}},
        {"Shift_JIS by meta", language_text(japanese), language_text(japanese),
         PageCharset{"Shift_JIS", Declared::ByMeta, japanese}},
        {"ISO-8859-1 by header", language_text(latin), language_text(latin),
         PageCharset{"ISO-8859-1", Declared::ByHeader, latin}},
    };
}

std::string article_words() {
    return repeated(3, [](int) {
        return "<p>A page told in plain words with enough sentences, commas and detail that a reader would "
               "call it an article rather than a list of links or a page footer.</p>";
    });
}

std::string tab_content(const SharedStateInput& input) {
    return article_words() + input.article + article_words();
}

std::string page_title(const SharedStateInput& input, int copy) {
    return fmt::format("{} {}", input.name, copy);
}

// The UTF-8 text in another charset.
std::string encoded_as(const std::string& charset, const std::string& text) {
    std::string out(text.size() * 4 + 16, '\0');
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length =
        ucnv_convert(charset.c_str(), "UTF-8", out.data(), static_cast<int32_t>(out.size()), text.data(),
                     static_cast<int32_t>(text.size()), &status);
    EXPECT_TRUE(U_SUCCESS(status)) << charset << ": " << u_errorName(status);
    out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
    return out;
}

struct ServedPage {
    std::string body;
    std::string content_type;
};

ServedPage served_page(const SharedStateInput& input, int copy) {
    const std::optional<PageCharset>& charset = input.charset;
    const std::string meta =
        charset && charset->declared == Declared::ByMeta ? "<meta charset=\"" + charset->name + "\">" : "";
    const std::string page = "<!DOCTYPE html><html><head>" + meta + "<title>" + page_title(input, copy) +
                             "</title></head><body><article><h1>" + page_title(input, copy) + "</h1>" +
                             tab_content(input) + "</article></body></html>";
    if (!charset) return {page, "text/html; charset=utf-8"};
    const std::string type =
        charset->declared == Declared::ByHeader ? "text/html; charset=" + charset->name : "text/html";
    return {encoded_as(charset->name, page), type};
}

// The text with every UUID (a picture's or a book's own name) masked.
std::string without_uuids(const std::string& text) {
    static const std::regex uuid(
        "[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}");
    return std::regex_replace(text, uuid, "UUID");
}

// A book written by one conversion, in its own folders.
struct MadeBook {
    std::unique_ptr<testing::ConversionRun> run = std::make_unique<testing::ConversionRun>(false);
    fs::path path;
    std::string error;        // why no book was written
    std::string text_passes;  // what the PDF text passes gave, where the road has them
};

// One conversion of a road. It calls `together` where the conversions running at once are to meet,
// before each step whose libraries they would share; every conversion calls it as often.
using Together = std::function<void()>;
using Conversion = std::function<MadeBook(const Together& together)>;

// The URL list: every copy of every input is a page of one list.
Conversion url_list_road(const std::vector<SharedStateInput>& all) {
    auto server = std::make_shared<PageServer>();
    std::vector<std::string> urls;
    for (std::size_t i = 0; i < all.size(); ++i) {
        for (int copy = 1; copy <= copies_per_input; ++copy) {
            const std::string path = fmt::format("/page-{}-{}.html", i, copy);
            ServedPage page = served_page(all[i], copy);
            server->page(path, std::move(page.body), page.content_type);
            urls.push_back(server->url(path));
        }
    }
    return [server, urls](const Together& together) {
        together();
        MadeBook book;
        const auto output = convert_urls(urls, "Shared state", nullptr, book.run->config);
        if (!output) {
            book.error = display_converter_error(output.error());
            return book;
        }
        for (const auto& result : output->url_results) {
            if (!result.success) book.error += result.url + ": " + result.error_message.value_or("") + "\n";
        }
        book.path = output->epub_path;
        return book;
    };
}

Conversion tabs_road(const std::vector<SharedStateInput>& all) {
    std::vector<TabInfo> tabs;
    for (std::size_t i = 0; i < all.size(); ++i) {
        for (int copy = 1; copy <= copies_per_input; ++copy)
            tabs.push_back({page_title(all[i], copy),
                            fmt::format("https://example.com/{}/{}", i, copy),
                            tab_content(all[i]),
                            {}});
    }
    return [tabs](const Together& together) {
        together();
        MadeBook book;
        const auto output = convert_tabs(tabs, "Shared state", book.run->config);
        if (output)
            book.path = output->epub_path;
        else
            book.error = display_converter_error(output.error());
        return book;
    };
}

// A chapter file as the web roads write it: pictures from data URLs were saved as files before,
// so only the drawings inside the markup stay.
std::string chapter_content(const SharedStateInput& input) {
    static const std::regex data_picture(R"(<p><img src="data:[^"]*" alt="[^"]*"></p>)");
    return std::regex_replace(tab_content(input), data_picture, "");
}

// The EPUB writer from chapter files, as both web roads hand it their pages.
Conversion chapter_files_road(const std::vector<SharedStateInput>& all) {
    std::vector<std::string> chapters;
    for (const auto& input : all) {
        for (int copy = 1; copy <= copies_per_input; ++copy)
            chapters.push_back("<html><head><title>" + page_title(input, copy) + "</title></head><body>" +
                               chapter_content(input) + "</body></html>");
    }
    return [chapters](const Together& together) {
        together();
        MadeBook book;
        std::vector<fs::path> files;
        const fs::path folder = book.run->scratch.path() / "chapters";
        fs::create_directories(folder);
        for (std::size_t i = 0; i < chapters.size(); ++i) {
            files.push_back(folder / fmt::format("chapter_{}.html", i + 1));
            std::ofstream(files.back(), std::ios::binary) << chapters[i];
        }
        const auto output =
            convert_multiple_html_to_epub(files, "Shared state", "Shared state.epub", book.run->config);
        if (output)
            book.path = *output;
        else
            book.error = display_converter_error(output.error());
        return book;
    };
}

// The PDF road after the OCR: the text passes over every page, then the EPUB writer from their
// Markdown.
Conversion pdf_text_road(const std::vector<SharedStateInput>& all) {
    std::vector<pdf::OcrPageInput> pages;
    for (const auto& input : all) {
        for (int copy = 1; copy <= pdf_copies_per_input; ++copy) {
            pdf::OcrPageInput page{static_cast<std::uint32_t>(pages.size()),
                                   "# " + page_title(input, copy) + "\n\n" + input.markdown,
                                   {}};
            if (page.markdown.find("](plain)") != std::string::npos) {
                const std::string plain = fmt::format("plain{}", pages.size());
                const std::string costly = fmt::format("costly{}", pages.size());
                page.markdown =
                    std::regex_replace(page.markdown, std::regex("\\]\\(plain\\)"), "](" + plain + ")");
                page.markdown =
                    std::regex_replace(page.markdown, std::regex("\\]\\(costly\\)"), "](" + costly + ")");
                page.images.push_back({plain, quirevane::common::encode_base64(plain_drawing)});
                page.images.push_back({costly, svg_data_url(costly_drawing)});
            }
            pages.push_back(std::move(page));
        }
    }
    return [pages](const Together& together) {
        together();
        MadeBook book;
        const fs::path work = book.run->scratch.path() / "work";
        const auto passes = pdf::run_pdf_text_passes(pages, work, {});
        // The text passes take their own time: the books are written at the same moment again.
        together();
        if (!passes) {
            book.error = passes.error().detail;
            return book;
        }
        book.text_passes = without_uuids(passes->markdown);
        const fs::path content = work / "content.md";
        std::ofstream(content, std::ios::binary) << passes->markdown;
        const auto output = convert_markdown_file_to_epub(content, "Shared state", "Shared state.epub", true,
                                                          book.run->config);
        if (output)
            book.path = *output;
        else
            book.error = display_converter_error(output.error());
        return book;
    };
}

// The pictures' manifest lines in one order: pictures are named by a fresh UUID, and the manifest
// lists them in the order the folder gives them.
std::string pictures_sorted(const std::string& package) {
    std::vector<std::string> lines;
    std::vector<std::size_t> picture_lines;
    std::istringstream text(package);
    for (std::string line; std::getline(text, line);) {
        if (line.find("href=\"images/") != std::string::npos) picture_lines.push_back(lines.size());
        lines.push_back(line);
    }
    std::vector<std::string> pictures;
    for (const std::size_t at : picture_lines) pictures.push_back(lines[at]);
    std::ranges::sort(pictures);
    for (std::size_t i = 0; i < picture_lines.size(); ++i) lines[picture_lines[i]] = pictures[i];
    std::string sorted;
    for (const auto& line : lines) sorted += line + "\n";
    return sorted;
}

// The book's entries with what every book has of its own masked: its identifier, the UUIDs its
// pictures are named by and the time it was written.
std::map<std::string, std::string> comparable_entries(const fs::path& book) {
    const auto entries = quirevane::test_support::read_book_entries(book);
    EXPECT_TRUE(entries.has_value()) << (entries ? "" : entries.error());
    if (!entries) return {};
    static const std::regex modified(R"(<meta property="dcterms:modified">[^<]*</meta>)");
    static const std::regex picture_id(R"(id="resource_[0-9]+")");
    std::map<std::string, std::string> comparable;
    for (const auto& [name, bytes] : *entries) {
        std::string masked = std::regex_replace(without_uuids(bytes), modified, "MODIFIED");
        if (name.ends_with(".opf"))
            masked = pictures_sorted(std::regex_replace(masked, picture_id, "id=\"PICTURE\""));
        comparable.emplace(without_uuids(name), std::move(masked));
    }
    return comparable;
}

// Where two texts part, with a little of each from there.
std::string where_they_differ(const std::string& expected, const std::string& actual) {
    const auto [at, ignored] = std::ranges::mismatch(expected, actual);
    const auto offset = static_cast<std::size_t>(at - expected.begin());
    const std::size_t from = offset > 80 ? offset - 80 : 0;
    return fmt::format("at byte {}:\n  alone:  {}\n  beside: {}", offset, expected.substr(from, 240),
                       actual.substr(from, 240));
}

// Runs the conversion `count` times on threads of their own, each step let go at the same moment.
std::vector<MadeBook> at_once(std::size_t count, const Conversion& convert) {
    std::barrier meeting(static_cast<std::ptrdiff_t>(count));
    const Together together = [&meeting] { meeting.arrive_and_wait(); };
    std::vector<std::future<MadeBook>> running;
    for (std::size_t i = 0; i < count; ++i)
        running.push_back(std::async(std::launch::async, [&] { return convert(together); }));
    std::vector<MadeBook> books;
    for (auto& book : running) books.push_back(book.get());
    return books;
}

void expect_passes_epubcheck(const std::vector<const MadeBook*>& books) {
    // A few checks at a time: each is a JVM of its own.
    constexpr std::size_t checks_at_once = 3;
    for (std::size_t first = 0; first < books.size(); first += checks_at_once) {
        std::vector<std::future<quirevane::test_support::EpubCheckReport>> checks;
        for (std::size_t i = first; i < std::min(books.size(), first + checks_at_once); ++i)
            checks.push_back(std::async(std::launch::async, [path = books[i]->path] {
                return quirevane::test_support::run_epubcheck(path);
            }));
        for (auto& check : checks) {
            const auto report = check.get();
            ASSERT_TRUE(report.ran) << report.output;
            EXPECT_EQ(report.fatals + report.errors, 0) << report.output;
        }
    }
}

struct Road {
    std::string name;
    std::function<Conversion(const std::vector<SharedStateInput>&)> prepare;
};

void PrintTo(const Road& road, std::ostream* out) {
    *out << road.name;
}

class OneInputOneBook : public ::testing::TestWithParam<Road> {};

TEST_P(OneInputOneBook, BooksMadeAtOnceEqualTheBookMadeAlone) {
    const Conversion convert = GetParam().prepare(inputs());

    const MadeBook alone = convert([] {});
    ASSERT_TRUE(alone.error.empty()) << alone.error;
    const auto expected = comparable_entries(alone.path);
    std::string chapters;
    for (const auto& [name, bytes] : expected) {
        if (!name.ends_with(".xhtml")) continue;
        EXPECT_EQ(bytes.find("~~"), std::string::npos) << name << " shows Markdown";
        chapters += bytes;
    }
    for (const auto& input : inputs()) {
        if (!input.charset) continue;
        EXPECT_NE(chapters.find(input.charset->sample), std::string::npos)
            << input.name << " is not shown decoded";
    }

    const std::vector<MadeBook> beside = at_once(conversions_at_once, convert);

    std::vector<const MadeBook*> made{&alone};
    for (std::size_t i = 0; i < beside.size(); ++i) {
        const MadeBook& book = beside[i];
        ASSERT_TRUE(book.error.empty()) << "conversion " << i << ": " << book.error;
        EXPECT_TRUE(book.text_passes == alone.text_passes)
            << "conversion " << i << ": the text passes' Markdown differs "
            << where_they_differ(alone.text_passes, book.text_passes);
        const auto entries = comparable_entries(book.path);
        EXPECT_EQ(entries.size(), expected.size()) << "conversion " << i;
        for (const auto& [name, bytes] : expected) {
            const auto found = entries.find(name);
            ASSERT_NE(found, entries.end()) << "conversion " << i << " lacks " << name;
            EXPECT_TRUE(found->second == bytes) << "conversion " << i << ": " << name << " differs "
                                                << where_they_differ(bytes, found->second);
        }
        made.push_back(&book);
    }
    expect_passes_epubcheck(made);
}

INSTANTIATE_TEST_SUITE_P(Roads, OneInputOneBook,
                         ::testing::Values(Road{"url_list", url_list_road}, Road{"tabs", tabs_road},
                                           Road{"chapter_files", chapter_files_road},
                                           Road{"pdf_text_passes", pdf_text_road}),
                         [](const ::testing::TestParamInfo<Road>& road) { return road.param.name; });

}  // namespace
}  // namespace converter_core
