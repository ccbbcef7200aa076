// SVG pictures that name files of the disk, or a page of the network, by external entities, DTDs
// and XInclude, on the tabs road and the URL road: no book holds a byte of those files, nothing is
// fetched, every book passes epubcheck, and a picture naming standard input does not hold the
// conversion up while standard input is a pipe that stays open.

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "book_reader.hpp"
#include "common/base64.hpp"
#include "conversion_run.hpp"
#include "engine/tabs/tabs.hpp"
#include "engine/urls/url_list_conversion.hpp"
#include "epub_check.hpp"
#include "page_server.hpp"
#include "test_files.hpp"

namespace converter_core {
namespace {

namespace fs = std::filesystem;
using quirevane::test_support::PageServer;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::string_view secret = "QV-SECRET-6c1f0e9b-never-in-a-book";
// How long a conversion of a few small pictures may take on a busy machine before it counts as
// held up.
constexpr std::chrono::minutes conversion_bound{3};

// A file holding the secret, and a DTD beside it that declares an entity reading that file; the
// page server serves the same DTD to see whether anything asks for it.
struct DiskSecret {
    testing::ScratchFolder folder;
    fs::path marker = folder.path() / "marker.txt";
    fs::path dtd = folder.path() / "leak.dtd";
    std::string dtd_text = "<!ENTITY leak SYSTEM \"file://" + marker.string() + "\">";

    DiskSecret() {
        testing::write_file(marker, secret);
        testing::write_file(dtd, dtd_text);
    }
};

struct EntityForm {
    std::string name;
    std::string svg;
};

std::vector<EntityForm> entity_forms(const DiskSecret& disk, const std::string& served_dtd) {
    const std::string file_url = "file://" + disk.marker.string();
    const std::string relative = fs::relative(disk.marker, fs::current_path()).string();
    const std::string open =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xi=\"http://www.w3.org/2001/XInclude\" "
        "width=\"4\" height=\"4\">";
    const std::string shape = "<rect width=\"4\" height=\"4\"/></svg>";
    const auto declaring = [&](const std::string& system_id) {
        return "<!DOCTYPE svg [<!ENTITY leak SYSTEM \"" + system_id + "\">]>" + open + "<text>&leak;</text>" +
               shape;
    };
    return {
        {"file URL", declaring(file_url)},
        {"plain path", declaring(disk.marker.string())},
        {"relative path", declaring(relative)},
        {"the process's working folder", declaring("file:///proc/self/cwd/" + relative)},
        {"standard input", declaring("file:///dev/stdin")},
        {"parameter entity",
         "<!DOCTYPE svg [<!ENTITY % leak SYSTEM \"" + file_url + "\"> %leak;]>" + open + shape},
        {"external DTD from a file",
         "<!DOCTYPE svg SYSTEM \"file://" + disk.dtd.string() + "\">" + open + "<text>&leak;</text>" + shape},
        {"external DTD from the network",
         "<!DOCTYPE svg SYSTEM \"" + served_dtd + "\">" + open + "<text>&leak;</text>" + shape},
        {"DTD as a parameter entity", "<!DOCTYPE svg [<!ENTITY % dtd SYSTEM \"" + served_dtd + "\"> %dtd;]>" +
                                          open + "<text>&leak;</text>" + shape},
        {"entity beside an external DTD", "<!DOCTYPE svg SYSTEM \"" + served_dtd +
                                              "\" [<!ENTITY leak SYSTEM \"" + file_url + "\">]>" + open +
                                              "<text>&leak;</text><text x=\"&leak;\">t</text>" + shape},
        {"entity inside an attribute", "<!DOCTYPE svg [<!ENTITY leak SYSTEM \"" + file_url + "\">]>" + open +
                                           "<text aria-label=\"&leak;\">t</text>" + shape},
        {"XInclude as text", open + "<xi:include href=\"" + file_url + "\" parse=\"text\"/>" + shape},
        {"XInclude as XML", open + "<xi:include href=\"" + served_dtd + "\"/>" + shape},
    };
}

// Standard input replaced by a pipe that holds the secret and stays open, as when the program is
// started from another that keeps its input end; put back at the end.
class OpenPipeOnStandardInput {
public:
    OpenPipeOnStandardInput() {
        int ends[2];
        EXPECT_EQ(pipe(ends), 0);
        EXPECT_EQ(write(ends[1], secret.data(), secret.size()), static_cast<ssize_t>(secret.size()));
        saved_ = dup(STDIN_FILENO);
        dup2(ends[0], STDIN_FILENO);
        close(ends[0]);
        write_end_ = ends[1];
    }
    ~OpenPipeOnStandardInput() {
        dup2(saved_, STDIN_FILENO);
        close(saved_);
        close_write_end();
    }
    OpenPipeOnStandardInput(const OpenPipeOnStandardInput&) = delete;
    OpenPipeOnStandardInput& operator=(const OpenPipeOnStandardInput&) = delete;

    // A reader of the pipe then sees its end.
    void close_write_end() {
        if (write_end_ >= 0) close(write_end_);
        write_end_ = -1;
    }

private:
    int saved_ = -1;
    int write_end_ = -1;
};

// Runs the conversion with standard input an open pipe; a conversion still running after the
// bound fails the test and is let go by closing the pipe.
template <typename Conversion>
auto converted_beside_open_input(Conversion conversion) {
    OpenPipeOnStandardInput input;
    auto running = std::async(std::launch::async, conversion);
    if (running.wait_for(conversion_bound) != std::future_status::ready) {
        ADD_FAILURE() << "the conversion waited on standard input";
        input.close_write_end();
    }
    return running.get();
}

// The book holds nothing of the secret and passes epubcheck; nothing asked for the served DTD.
void expect_book_without_secret(const fs::path& book, const PageServer& server) {
    const auto contents = testing::book_contents(book);
    EXPECT_FALSE(contents.empty());
    for (const auto& [name, content] : contents) {
        EXPECT_THAT(content, Not(HasSubstr(std::string(secret)))) << name;
        EXPECT_THAT(content, Not(HasSubstr("ENTITY"))) << name;
    }
    EXPECT_TRUE(server.requests("/leak.dtd").empty());
    const auto report = quirevane::test_support::run_epubcheck(book);
    ASSERT_TRUE(report.ran) << report.output;
    EXPECT_EQ(report.fatals + report.errors, 0) << report.output;
}

TEST(SvgOutsideReads, PicturesOfTabsCopyNothingOfTheDiskIntoTheBook) {
    const DiskSecret disk;
    PageServer server;
    server.page("/leak.dtd", disk.dtd_text, "application/xml-dtd");
    const auto forms = entity_forms(disk, server.url("/leak.dtd"));
    std::vector<TabInfo> tabs;
    for (std::size_t i = 0; i < forms.size(); ++i) {
        const std::string& svg = forms[i].svg;
        const std::vector<std::uint8_t> bytes(svg.begin(), svg.end());
        const std::vector<ImageInfo> images = {
            {"https://img.example/labelled.svg", std::nullopt, bytes, "image/svg+xml"},
            {"https://img.example/unlabelled", std::nullopt, bytes, std::nullopt},
            {"https://img.example/base64.svg",
             "data:image/svg+xml;base64," + quirevane::common::encode_base64(svg), std::nullopt,
             std::nullopt},
            {"https://img.example/percent.svg", "data:image/svg+xml," + testing::percent_encoded(svg),
             std::nullopt, std::nullopt},
        };
        std::string content = "<p>Pictures.</p>";
        for (const auto& image : images) content += "<p><img src=\"" + image.url + "\" alt=\"picture\"></p>";
        tabs.push_back({forms[i].name, fmt::format("https://example.com/{}", i), content, images});
    }
    testing::ConversionRun run(false);

    const auto output =
        converted_beside_open_input([&] { return convert_tabs(tabs, "Entities", run.config); });

    ASSERT_TRUE(output.has_value()) << display_converter_error(output.error());
    expect_book_without_secret(output->epub_path, server);
}

TEST(SvgOutsideReads, PicturesOfFetchedPagesCopyNothingOfTheDiskIntoTheBook) {
    const DiskSecret disk;
    PageServer server;
    server.page("/leak.dtd", disk.dtd_text, "application/xml-dtd");
    const auto forms = entity_forms(disk, server.url("/leak.dtd"));
    std::string pictures;
    for (std::size_t i = 0; i < forms.size(); ++i) {
        const std::string& svg = forms[i].svg;
        server.page(fmt::format("/pictures/{}.svg", i), svg, "image/svg+xml");
        server.page(fmt::format("/pictures/{}", i), svg, "application/octet-stream");
        for (const std::string& source :
             {fmt::format("/pictures/{}.svg", i), fmt::format("/pictures/{}", i),
              "data:image/svg+xml;base64," + quirevane::common::encode_base64(svg),
              "data:image/svg+xml," + testing::percent_encoded(svg)})
            pictures += "<p><img src=\"" + source + "\" alt=\"" + forms[i].name + "\"></p>";
    }
    std::string words;
    for (int i = 0; i < 4; ++i) {
        words +=
            "<p>A page of drawings, told in plain words with enough sentences, commas and detail that a "
            "reader would call it an article rather than a list of links or a page footer.</p>";
    }
    server.page("/drawings",
                "<!DOCTYPE html><html><head><title>Drawings</title></head><body><article>"
                "<h1>Drawings</h1>" +
                    words + pictures + words + "</article></body></html>");
    testing::ConversionRun run(false);

    const auto output = converted_beside_open_input(
        [&] { return convert_urls({server.url("/drawings")}, "Entities", nullptr, run.config); });

    ASSERT_TRUE(output.has_value()) << display_converter_error(output.error());
    ASSERT_EQ(output->url_results.size(), 1u);
    EXPECT_TRUE(output->url_results.front().success);
    for (std::size_t i = 0; i < forms.size(); ++i) {
        EXPECT_EQ(server.requests(fmt::format("/pictures/{}.svg", i)).size(), 1u) << forms[i].name;
        EXPECT_EQ(server.requests(fmt::format("/pictures/{}", i)).size(), 1u) << forms[i].name;
    }
    expect_book_without_secret(output->epub_path, server);
}

}  // namespace
}  // namespace converter_core
