// The four PDF commands end to end, against a fake service, object store and PDF bridge on
// 127.0.0.1 and an in-process renderer.

#include "commands/pdf_commands.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <mutex>

#include "auth/auth.hpp"
#include "book_text.hpp"
#include "canned_ocr.hpp"
#include "commands/dispatcher.hpp"
#include "common/file_io.hpp"
#include "engine/html/html_entities.hpp"
#include "engine/pdf/formulas.hpp"
#include "epub_check.hpp"
#include "fake_event_bus.hpp"
#include "fake_object_store.hpp"
#include "fake_service.hpp"
#include "infrastructure/config.hpp"
#include "infrastructure/logging.hpp"
#include "log_capture.hpp"
#include "ordinary_paper.hpp"
#include "pdf_files.hpp"
#include "records/invocation.hpp"
#include "storage/database.hpp"
#include "storage/tests/database_test_access.hpp"
#include "temporary_home.hpp"

namespace quirevane::pdf {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test_support::CannedReply;

// The configuration is set once per process, so the peers it names live as long.
struct Peers {
    // Answers the presign, token and error-log requests; bridge answers the OCR request, and store
    // receives the PDF bytes. Keeping them apart lets a test check which of the three was reached.
    test_support::FakeService service;
    test_support::FakeService bridge;
    test_support::FakeObjectStore store;
};

Peers& peers() {
    // The peers are made before the configuration, whose lambda reads their addresses. Both are
    // statics, so later calls reuse the same servers and the lambda body does not run again.
    static Peers shared;
    static const bool configured = [] {
        auto config = infrastructure::parse_app_config(infrastructure::DEFAULT_CONFIG_TOML);
        if (!config) return false;
        config->auth.landing_root = shared.service.base_url() + "/";
        config->pdf.ocr_bridge_url = shared.bridge.base_url();
        config->pdf.include_images = true;
        config->pdf.post_processor.enable_heading_correction = true;
        config->timeouts.file_upload_timeout = 30;
        config->timeouts.http_request_timeout = 30;
        config->storage.temp_dir = (fs::temp_directory_path() / "quirevane-pdf-tests").string();
        return store_app_config(std::move(*config)).has_value();
    }();
    // The result is kept in a static, so if the set-up fails, this check reports it in each test
    // that asks for the peers and not just in the first.
    EXPECT_TRUE(configured);
    return shared;
}

constexpr char token_reply[] =
    R"({"success":true,"data":{"token":"pdf-token","expires_at":2,"issued_at":1,"nonce":"n","algorithm":"HS256"}})";

// Renders every formula as a small PNG whose size grows with the LaTeX; the first `failing`
// formulas of a batch fail.
struct FakeRenderer {
    // Held for a whole batch, so two batches cannot mix in the list below. The tests read that
    // list without it, after the command has answered.
    std::mutex mutex;
    // One entry for each call of the renderer, so an empty list proves that it was not called at
    // all.
    std::vector<std::vector<records::ExtractedFormula>> batches;
    std::size_t failing = 0;
    // The closure points back to this object, which therefore has to outlive the commands that
    // hold it. It also reads failing when a batch runs, so a test can set that after SetUp.
    FormulaBatchRenderer renderer() {
        return [this](const std::vector<records::ExtractedFormula>& formulas) {
            std::lock_guard lock(mutex);
            batches.push_back(formulas);
            std::vector<FormulaRenderOutcome> outcomes;
            // The number of outcomes so far is the position of the current formula: with failing
            // at 2, positions 0 and 1 fail and the rest succeed. The count is not used up, so the
            // next batch fails its first 2 again. A 5-byte formula gives a picture 150 wide, and
            // 120 high as a block or 60 inline.
            for (const auto& formula : formulas)
                if (outcomes.size() < failing)
                    outcomes.push_back(
                        std::unexpected(std::string("Formula rendering timeout (60s exceeded)")));
                else
                    outcomes.push_back(RenderedFormula{test_support::pixel_png_base64,
                                                       static_cast<std::uint32_t>(30 * formula.latex.size()),
                                                       formula.is_block ? 120U : 60U});
            return outcomes;
        };
    }
};

// One picture of an OCR page, as the bridge sends it.
json picture(std::uint32_t page) {
    // The id is what the page's Markdown has to link to for the picture to appear: page 0 gives
    // img-0.jpeg. The number is the 0-based index that the bridge uses.
    return {{"id", fmt::format("img-{}.jpeg", page)},
            {"top_left_x", 10},
            {"top_left_y", 20},
            {"bottom_right_x", 110},
            {"bottom_right_y", 120},
            {"image_base64", std::string("data:image/png;base64,") + test_support::pixel_png_base64}};
}

// One page of a bridge reply, and the whole reply of such pages.
json ocr_page(std::uint32_t index, const std::string& markdown, json images = json::array()) {
    return {{"index", index}, {"markdown", markdown}, {"images", std::move(images)}};
}

std::string bridge_reply(json pages) {
    return json{{"success", true}, {"data", {{"pages", std::move(pages)}}}}.dump();
}

// Runs real commands through the dispatcher with a fresh home, database and settings for each
// test. Only the peers are shared between tests, so SetUp clears them before it puts the usual
// good answers in place; a test then changes the one answer it is about.
class PdfCommandTest : public ::testing::Test {
protected:
    // Has to stay above the paths below: members are initialised in the order they are declared,
    // and output_dir and pdf are both built from it.
    test_support::TemporaryHome home;
    Peers& fakes = peers();
    // The dispatcher holds a plain pointer to this, and the registered commands reach rendering
    // through the fixture. Both stand above the dispatcher, so they are destroyed after it.
    test_support::FakeEventBus events;
    FakeRenderer rendering;
    infrastructure::Runtime runtime{1};
    Dispatcher dispatcher{{}, {}, &runtime};
    fs::path output_dir = home.path() / "books";
    fs::path pdf = home.path() / "paper.pdf";

    void SetUp() override {
        // Requests and uploads recorded by an earlier test would otherwise be counted in this one.
        fakes.service.clear();
        fakes.bridge.clear();
        fakes.store.clear();
        commands::register_pdf_commands(dispatcher.commands,
                                        [this](const CommandCall&) { return rendering.renderer(); });
        ::testing::internal::CaptureStdout();
        // What opening the database prints is captured and dropped. The capture ends before the
        // assertion below, because a test that left with it still open would break the next
        // capture: GoogleTest allows one at a time.
        auto database = storage::DatabaseManager::open_at(home.path() / "quirevane.db");
        ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(database);
        dispatcher.states.database_manager = std::make_shared<storage::DatabaseManager>(std::move(*database));
        // The same Mossfell folder that debug_files looks in.
        auto settings = infrastructure::load_user_settings_from(home.data_dir() / "Mossfell");
        ASSERT_TRUE(settings);
        auto chosen = (*settings)->get_settings();
        // The books go to a folder inside the temporary home. The tests that read back a book take
        // its path from the answer, not from here.
        chosen.output_directory = output_dir.string();
        chosen.open_folder_after_conversion = false;
        ASSERT_TRUE((*settings)->save_settings(chosen));
        dispatcher.states.user_settings = *settings;
        dispatcher.states.auth_manager = std::make_shared<auth::AuthManager>(services::WorkerClient{
            fakes.service.base_url(), std::string(32, 'a'), services::HttpClient(std::chrono::seconds(5))});
        dispatcher.states.concurrency_controller = std::make_shared<infrastructure::ConcurrencyController>();
        dispatcher.states.event_bus = &events;
        // The PDF has 3 pages and the canned OCR reply as well, so request(1, 3) covers the whole
        // document and an end page of 4 is already out of range.
        test_files::write_pdf(pdf, 3);
        answer_happily(3);
    }

    // Presign, token, storage and bridge all succeed; the bridge reads `pages` canned pages.
    void answer_happily(std::size_t pages) {
        // The upload address points at the fake store, so the PDF bytes sent by the command can be
        // counted there. The download address is only passed along, as the fake bridge answers
        // without reading a file.
        fakes.service.reply(
            "POST", "/api/r2/presign",
            CannedReply(200, R"({"success":true,"data":{"upload_url":")" +
                                 fakes.store.url("/bucket/paper.pdf?sig=s") +
                                 R"(","download_url":"https://r2.example/paper.pdf?sig=g"}})"));
        fakes.service.reply("POST", "/api/pdf/token", CannedReply(200, token_reply));
        // Set up even for the good case, so that a test which makes one stage fail can still have
        // its error report accepted.
        fakes.service.reply("POST", "/api/pdf/error-log", CannedReply(200, "{}"));
        // With 3 pages the tests below count 6 formulas in this reply. A test that calls reply
        // again for the same path replaces this answer.
        fakes.bridge.reply("POST", "/api/ocr",
                           CannedReply(200, test_support::canned_ocr_reply({pages, 6, 2, 2})));
    }

    // Turns the callback of the dispatcher into a plain return value. The callback refers to the
    // local promise, which stays alive because get blocks until the outcome is there. There is no
    // time limit, so a command that never answers hangs the test.
    CommandOutcome invoke(std::string_view name, const json& arguments) {
        std::promise<CommandOutcome> reply;
        auto future = reply.get_future();
        dispatch_command(dispatcher, name, records::InvocationArguments::from_text(arguments.dump()).value(),
                         "main", [&](CommandOutcome outcome) { reply.set_value(std::move(outcome)); });
        return future.get();
    }
    // The title holds a colon and a point on purpose, so the file name has to differ from it. This
    // command takes one request object with snake_case keys, while the two-step commands take
    // camelCase keys at the top level.
    json request(std::uint32_t start, std::uint32_t end, bool render = true) const {
        return {{"request",
                 {{"pdf_path", pdf.string()},
                  {"ebook_title", "Canned Results: Vol. 1"},
                  {"start_page", start},
                  {"end_page", end},
                  {"render_formulas", render}}}};
    }
    // Reads rows straight from the database, past the commands. The column names are pasted into
    // the SQL and serve again as the keys of the JSON objects, so a column has to be given under
    // the name the result uses.
    std::vector<json> rows(const std::vector<std::string>& columns, const std::string& rest) {
        auto connection =
            storage::DatabaseManagerTestAccess::pool(*dispatcher.states.database_manager)->acquire();
        EXPECT_TRUE(connection);
        std::vector<json> out;
        std::string list;
        for (const auto& column : columns) list += (list.empty() ? "" : ", ") + column;
        auto result = (*connection)->query("SELECT " + list + " " + rest);
        EXPECT_TRUE(result);
        for (const auto& row : *result) {
            json object;
            for (const auto& name : columns) {
                // Text and whole numbers keep their type; NULL and any other kind of value become
                // JSON null, which is what the is_null checks rely on.
                const auto& cell = row.at(name);
                if (const auto* text = std::get_if<std::string>(&cell.value))
                    object[name] = *text;
                else if (const auto* number = std::get_if<std::int64_t>(&cell.value))
                    object[name] = *number;
                else
                    object[name] = nullptr;
            }
            out.push_back(object);
        }
        return out;
    }
    // The rowid settles the order of rows with an equal created_at, so the last element is the
    // newest row even when two conversions fall on the same timestamp.
    std::vector<json> history() {
        return rows({"status", "file_path", "filename", "error_message"},
                    "FROM conversion_history ORDER BY created_at, rowid");
    }
    // Ordered as the history is: the test of two books with one title reads the second one by its
    // position.
    std::vector<json> library() {
        return rows({"title", "original_format", "file_path", "filename", "conversion_history_id"},
                    "FROM ebooks_library ORDER BY created_at, rowid");
    }
    std::vector<std::string> stages() const {
        std::vector<std::string> found;
        for (const auto& event : events.emitted("pdf_conversion_stage"))
            found.push_back(event.payload.get<std::string>());
        return found;
    }
    // Reports arrive after the command has answered. Waiting for one request more than are already
    // there gives a late one up to 300 ms to come in; the result of the wait is ignored, since in
    // most uses no report is expected.
    std::vector<json> reports() {
        fakes.service.wait_for_requests(fakes.service.requests().size() + 1, std::chrono::milliseconds(300));
        std::vector<json> found;
        for (const auto& recorded : fakes.service.requests())
            if (recorded.path == "/api/pdf/error-log") found.push_back(json::parse(recorded.body));
        return found;
    }
    // An ASSERT here leaves this helper only, and the calling test goes on. Warnings from
    // epubcheck are accepted; fatal problems and errors are not.
    static void expect_valid_book(const fs::path& book) {
        ASSERT_TRUE(fs::is_regular_file(book)) << book;
        const auto report = test_support::run_epubcheck(book);
        ASSERT_TRUE(report.ran) << report.output;
        EXPECT_EQ(report.fatals + report.errors, 0) << report.output;
    }
    // Converts pages 1 to 3 and reads the book, which passes epubcheck.
    test_support::BookText converted_book(bool render) {
        // A function that returns a value cannot use ASSERT, so a failure is noted with EXPECT and
        // an empty book is returned; the caller's own checks then fail too.
        const auto outcome = invoke("convert_pdf_to_epub", request(1, 3, render));
        EXPECT_TRUE(outcome) << outcome.error();
        if (!outcome) return {};
        const fs::path path = json::parse(*outcome)["file_path"].get<std::string>();
        expect_valid_book(path);
        return test_support::read_book_text(path);
    }
    // The files left under the debug folder (work folders, OCR dumps).
    std::vector<fs::path> debug_files() const {
        // A debug folder that was never made counts as empty. Only regular files are listed, so an
        // empty directory left behind would not be noticed.
        std::vector<fs::path> found;
        const fs::path debug = home.data_dir() / "Mossfell" / "debug";
        if (!fs::exists(debug)) return found;
        for (const auto& entry : fs::recursive_directory_iterator(debug))
            if (entry.is_regular_file()) found.push_back(entry.path());
        return found;
    }
};

// Follows one conversion through all it leaves behind: the answer, the stage events, the upload,
// the OCR request, the renderer's batch, the book, the history row and the library row.
TEST_F(PdfCommandTest, APdfBecomesAValidBookWithFormulaImages) {
    const auto outcome = invoke("convert_pdf_to_epub", request(1, 3));
    ASSERT_TRUE(outcome) << outcome.error();
    const json answer = json::parse(*outcome);
    EXPECT_EQ(answer["success"], true);
    EXPECT_EQ(answer["message"], "PDF converted successfully");
    // The colon and the point each became an underscore, while the library row below keeps the
    // title as it was typed.
    EXPECT_EQ(answer["filename"], "Canned Results_ Vol_ 1.epub");
    EXPECT_TRUE(answer["url_results"].is_null());
    expect_valid_book(answer["file_path"].get<std::string>());

    EXPECT_EQ(stages(), (std::vector<std::string>{"uploading", "reading"})) << "rendering emits no building";
    const auto uploads = fakes.store.uploads();
    ASSERT_EQ(uploads.size(), 1U);
    // The size must equal that of the file on disk, which shows that the whole PDF arrived.
    EXPECT_EQ(uploads[0].received_bytes, fs::file_size(pdf));
    const auto ocr = fakes.bridge.requests();
    ASSERT_EQ(ocr.size(), 1U);
    // The user counts pages from 1 and the bridge from 0, so pages 1 to 3 are asked for as 0, 1,
    // 2.
    EXPECT_EQ(json::parse(ocr[0].body)["pages"], json::parse("[0,1,2]"));
    ASSERT_EQ(rendering.batches.size(), 1U);
    EXPECT_EQ(rendering.batches[0].size(), 6U);

    const auto book = test_support::read_book_text(answer["file_path"].get<std::string>());
    // The picture's file name comes from the hash of the LaTeX, so it can be worked out from what
    // the renderer was given.
    const std::string hash = converter_core::pdf::formula_hash(rendering.batches[0][0].latex);
    EXPECT_TRUE(book.entries.contains("OEBPS/math_images/formula_" + hash + ".png"));
    EXPECT_EQ(book.shown.find("__FORMULA_"), std::string::npos);
    EXPECT_EQ(book.shown.find("Journal of Canned Results"), std::string::npos)
        << "the running header is gone";
    EXPECT_TRUE(debug_files().empty()) << "the work folder is removed with the conversion";

    const auto rows = history();
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_EQ(rows[0]["status"], "success");
    EXPECT_EQ(rows[0]["file_path"], answer["file_path"]);
    const auto books = library();
    ASSERT_EQ(books.size(), 1U);
    EXPECT_EQ(books[0]["title"], "Canned Results: Vol. 1");
    EXPECT_EQ(books[0]["original_format"], "pdf");
    EXPECT_EQ(books[0]["filename"], answer["filename"]);
    // A successful conversion sends nothing to the error log.
    EXPECT_TRUE(reports().empty());

    // A second book of the same title never replaces the first.
    const auto again = invoke("convert_pdf_to_epub", request(1, 3));
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(json::parse(*again)["filename"], "Canned Results_ Vol_ 1 (2).epub");
    EXPECT_EQ(library().at(1)["filename"], "Canned Results_ Vol_ 1 (2).epub");
}

// Failed formulas lower the quality of the book but not its status: the book is valid, the history
// says success, and only the message tells of the 2 of 6.
TEST_F(PdfCommandTest, FormulasLeftAsTextAreCountedInTheAnswer) {
    rendering.failing = 2;
    const auto outcome = invoke("convert_pdf_to_epub", request(1, 3));
    ASSERT_TRUE(outcome) << outcome.error();
    const json answer = json::parse(*outcome);
    EXPECT_EQ(answer["success"], true);
    EXPECT_EQ(answer["message"], "PDF converted; 2 of 6 formulas were left as text");
    expect_valid_book(answer["file_path"].get<std::string>());
    EXPECT_EQ(history().at(0)["status"], "success");

    // Rendering off leaves every formula as text by the user's choice: nothing to report.
    const auto plain = invoke("convert_pdf_to_epub", request(1, 3, false));
    ASSERT_TRUE(plain) << plain.error();
    EXPECT_EQ(json::parse(*plain)["message"], "PDF converted successfully");
}

// Page 2 alone is asked for, so the bridge must receive index 1. Turning rendering off also adds a
// third stage event, building, which a conversion with rendering does not emit.
TEST_F(PdfCommandTest, WithoutRenderingTheFormulasStayLatexAndBuildingIsAnnounced) {
    const auto outcome = invoke("convert_pdf_to_epub", request(2, 2, false));
    ASSERT_TRUE(outcome) << outcome.error();
    expect_valid_book(json::parse(*outcome)["file_path"].get<std::string>());
    EXPECT_EQ(stages(), (std::vector<std::string>{"uploading", "reading", "building"}));
    EXPECT_TRUE(rendering.batches.empty());
    EXPECT_EQ(json::parse(fakes.bridge.requests().at(0).body)["pages"], json::parse("[1]"));
    const auto book = test_support::read_book_text(json::parse(*outcome)["file_path"].get<std::string>());
    // The bridge answers all three pages; the book holds the one asked for, with its display formula.
    EXPECT_NE(book.shown.find("$$\\int_0^{4}"), std::string::npos) << book.shown;
    EXPECT_EQ(book.shown.find("Page 1 opens"), std::string::npos) << book.shown;
    // No picture may be packed into the book when its formulas are text.
    for (const auto& [name, bytes] : book.entries)
        EXPECT_FALSE(name.starts_with("OEBPS/math_images/")) << name;
    EXPECT_TRUE(debug_files().empty());
}

// Runs the same work in two calls, with the formula list passing through the caller in between. It
// shows that the second step goes by the list it is handed and not by the one the first step
// found.
TEST_F(PdfCommandTest, TheTwoStepsWithTheCallersFormulaList) {
    const auto step_one = invoke("extract_pdf_formulas_step1", {{"pdfPath", pdf.string()},
                                                                {"ebookTitle", "Q&A: Part 1"},
                                                                {"ebookAuthor", nullptr},
                                                                {"startPage", 1},
                                                                {"endPage", 3}});
    ASSERT_TRUE(step_one) << step_one.error();
    // Checked on the raw text, because parsing into nlohmann::json sorts the keys and so loses the
    // order in which they were sent.
    EXPECT_TRUE(step_one->starts_with(R"({"conversion_id":")")) << *step_one;
    const json extracted = json::parse(*step_one);
    ASSERT_EQ(extracted["formulas"].size(), 6U);
    EXPECT_NE(extracted["markdown"].get<std::string>().find("__FORMULA_BLOCK_"), std::string::npos);

    // The caller hands back all but the first formula, and changes the second.
    json chosen = json::array();
    // Starts at 1, so 5 of the 6 formulas go back. Element 0 of the new list is the second formula
    // of the document, and with its LaTeX changed its hash no longer fits any placeholder.
    for (std::size_t i = 1; i < extracted["formulas"].size(); ++i) chosen.push_back(extracted["formulas"][i]);
    chosen[0]["latex"] = "changed";
    const json resume = {
        {"conversionId", extracted["conversion_id"]}, {"formulas", chosen}, {"renderFormulas", true}};
    const auto step_two = invoke("resume_pdf_conversion", resume);
    ASSERT_TRUE(step_two) << step_two.error();
    const json answer = json::parse(*step_two);
    EXPECT_EQ(answer["filename"], "Q_A_ Part 1.epub");
    expect_valid_book(answer["file_path"].get<std::string>());
    ASSERT_EQ(rendering.batches.size(), 1U);
    // The changed formula is still sent to the renderer and gets a picture; that picture just
    // finds no place in the text.
    EXPECT_EQ(rendering.batches[0].size(), 5U);

    EXPECT_EQ(
        test_support::occurrences(test_support::read_book_text(answer["file_path"].get<std::string>()).shown,
                                  "[Formula rendering failed]"),
        2U)
        << "the formula left out and the one changed match nothing";

    // Unlike convert_pdf_to_epub, the two-step commands write no history row, so the library row
    // has no history id to point to. Its title is the cleaned name and not the one that was typed.
    EXPECT_TRUE(history().empty());
    const auto books = library();
    ASSERT_EQ(books.size(), 1U);
    EXPECT_EQ(books[0]["title"], "Q_A_ Part 1");
    EXPECT_TRUE(books[0]["conversion_history_id"].is_null());

    // The first call took the pending record out of memory, so the same arguments now fail.
    const auto second = invoke("resume_pdf_conversion", resume);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "Failed to convert PDF: Processing error: Conversion ID not found: " +
                                  extracted["conversion_id"].get<std::string>());
    EXPECT_TRUE(reports().empty()) << "the two-step commands send no reports";
}

// Compares one realistic paper in both forms. The two runs share the same OCR reply, so a word
// lost in just one of them points to the formula handling and not to the reading of the pages.
TEST_F(PdfCommandTest, AnOrdinaryPaperKeepsEveryWordAndEveryFormula) {
    const auto cases = test_support::ordinary_paper_cases();
    fakes.bridge.reply("POST", "/api/ocr", CannedReply(200, test_support::ordinary_paper_reply(cases)));
    test_files::write_pdf(pdf, test_support::ordinary_paper_pages);
    for (const bool render : {false, true}) {
        SCOPED_TRACE(render ? "rendering on" : "rendering off");
        json arguments = request(1, test_support::ordinary_paper_pages, render);
        // The author holds markup characters, which must arrive escaped in content.opf or the
        // package file would not be well-formed XML.
        arguments["request"]["ebook_author"] = "Ann <Author> & Co";
        const auto outcome = invoke("convert_pdf_to_epub", arguments);
        ASSERT_TRUE(outcome) << outcome.error();
        const fs::path path = json::parse(*outcome)["file_path"].get<std::string>();
        expect_valid_book(path);
        const auto book = test_support::read_book_text(path);
        EXPECT_NE(
            book.entries.at("OEBPS/content.opf").find("<dc:creator>Ann &lt;Author&gt; &amp; Co</dc:creator>"),
            std::string::npos);
        test_support::expect_ordinary_paper_kept(
            book, cases, render ? test_support::FormulaForms::Pictures : test_support::FormulaForms::Text);
        // Checked after each run, as the work folder has to go with rendering on and off alike.
        EXPECT_TRUE(debug_files().empty()) << debug_files().front();
    }
}

// A display formula broken across a page break comes out whole, with the running foot printed
// below its first part gone from there and from every other page.
TEST_F(PdfCommandTest, AFormulaBrokenAcrossAPageBreakLeavesTheRunningFootOut) {
    // The foot stands inside the open formula on the first page and at the end of the other two.
    // Left in place, it would become part of the LaTeX: the parts "a + b =" and "c + d" must join
    // with one space and nothing between them.
    const std::string foot = "RunningFootLineOfThePress";
    fakes.bridge.reply(
        "POST", "/api/ocr",
        CannedReply(200, test_support::ocr_reply_of_pages({"# Sums\n\nWe add the terms\n$$\na + b =\n" + foot,
                                                           "c + d\n$$\nand so on.\n\n" + foot,
                                                           "The paper ends here.\n\n" + foot})));
    for (const bool render : {false, true}) {
        SCOPED_TRACE(render ? "rendering on" : "rendering off");
        const auto book = converted_book(render);
        EXPECT_EQ(book.shown.find(foot), std::string::npos) << book.shown;
        for (const std::string sentence : {"We add the terms", "and so on.", "The paper ends here."})
            EXPECT_EQ(test_support::occurrences(book.shown, sentence), 1U) << sentence;
        if (render) {
            // One picture means that the two halves were seen as one formula. Its alt text carries
            // the LaTeX, which shows how they were joined.
            ASSERT_EQ(book.pictures.size(), 1U);
            EXPECT_EQ(book.pictures[0].alt, "a + b = c + d");
        } else {
            EXPECT_NE(book.shown.find("$$a + b = c + d$$"), std::string::npos) << book.shown;
        }
    }
}

// A running head of two lines, written with an escape and with the page number above it, goes
// from between the parts of a formula broken across the page break; the notes go wherever they
// stand and the body text below them stays.
TEST_F(PdfCommandTest, ARunningHeadOfTwoLinesLeavesTheBrokenFormulaWhole) {
    // In the Markdown the ampersand is written with a backslash before it. The page numbers 13, 14
    // and 15 change from page to page, so they cannot be found as a repeated line in the way the
    // head can.
    const std::string head = "JOURNAL OF APPLIED GLASS STUDIES\n\nSMITH \\& JONES ON GLASS\n\n";
    fakes.bridge.reply(
        "POST", "/api/ocr",
        CannedReply(200, test_support::ocr_reply_of_pages(
                             {"13\n\n" + head +
                                  "# Sums\n\nBody of page zero with a marker[^1].\n\n[^1]: TWO-NOTE-A.\n\n"
                                  "BODY-BELOW-NOTES this full sentence stays.\n\n$$\n\\sum_{i} x_i =",
                              "14\n\n" + head + "\\int_0^1 f\n$$\n\nand so on.",
                              "15\n\n" + head +
                                  "[^6]: A note whose marker stands on the page before.\n\n"
                                  "KEEP-PAGE-SIX text ends the paper."})));
    for (const bool render : {false, true}) {
        SCOPED_TRACE(render ? "rendering on" : "rendering off");
        const auto book = converted_book(render);
        // These are searched for in the whole text shown, so the numbers 13, 14 and 15 must not
        // occur anywhere in the sentences that are kept.
        for (const std::string gone :
             {"JOURNAL OF APPLIED", "SMITH", "TWO-NOTE-A", "note whose marker", "13", "14", "15"})
            EXPECT_EQ(book.shown.find(gone), std::string::npos) << gone << "\n" << book.shown;
        // The first sentence ends in "marker." because the reference [^1] goes along with its
        // note. Counting to exactly 1 catches a sentence that is doubled as well as one that is
        // lost.
        for (const std::string kept :
             {"Body of page zero with a marker.", "BODY-BELOW-NOTES this full sentence stays.", "and so on.",
              "KEEP-PAGE-SIX text ends the paper."})
            EXPECT_EQ(test_support::occurrences(book.shown, kept), 1U) << kept << "\n" << book.shown;
        if (render) {
            ASSERT_EQ(book.pictures.size(), 1U);
            EXPECT_EQ(book.pictures[0].alt, "\\sum_{i} x_i = \\int_0^1 f");
        } else {
            EXPECT_NE(book.shown.find("$$\\sum_{i} x_i = \\int_0^1 f$$"), std::string::npos) << book.shown;
        }
    }
}

// The generated config.toml names a placeholder service: the PDF commands that reach it answer at
// once as the account commands do, and nothing is uploaded, read, recorded or reported.
TEST_F(PdfCommandTest, APlaceholderServiceIsAnsweredAtOnceAndNothingIsSent) {
    const json step_one = {{"pdfPath", pdf.string()}, {"ebookTitle", "T"}, {"startPage", 1}, {"endPage", 3}};
    // The second address differs in case and has a slash at the end, and the third is another host
    // under .invalid; all three must be recognised as placeholders.
    for (const char* address :
         {"https://quirevane.example", "https://QUIREVANE.EXAMPLE/", "https://x.invalid"}) {
        // Replaces the manager made in SetUp, so the commands now see the placeholder address in
        // place of the fake service.
        dispatcher.states.auth_manager = std::make_shared<auth::AuthManager>(services::WorkerClient{
            address, std::string(32, 'a'), services::HttpClient(std::chrono::seconds(5))});
        for (const auto& [command, arguments] : {std::pair{"convert_pdf_to_epub", request(1, 3)},
                                                 std::pair{"extract_pdf_formulas_step1", step_one}}) {
            SCOPED_TRACE(std::string(address) + " " + command);
            const auto outcome = invoke(command, arguments);
            ASSERT_FALSE(outcome) << *outcome;
            EXPECT_EQ(outcome.error(), "No online service is configured (set it in config.toml)");
        }
    }
    EXPECT_TRUE(fakes.service.requests().empty());
    EXPECT_TRUE(fakes.bridge.requests().empty());
    EXPECT_TRUE(fakes.store.uploads().empty());
    // Not even a failed row is written, unlike the failures of a conversion that was started.
    EXPECT_TRUE(history().empty());
    EXPECT_TRUE(events.emitted("pdf_conversion_stage").empty());
}

// Breaks one stage at a time and checks three places that must agree: the error given to the
// caller, the failed row in the history and the report sent to the service.
TEST_F(PdfCommandTest, EveryFailureStageIsRecordedAsFailedAndReported) {
    struct Failure {
        std::string name;
        // Runs after the good answers are in place, so it needs to change only the one thing that
        // is to fail.
        std::function<void()> arrange;
        std::string answer_start;
        std::string stage;
        // Empty means that the kind is not compared.
        std::string kind;
    };
    // The cases follow the order of the work: presign, upload, token, OCR and at last the writing
    // of the book. From the token on, faults are wrapped as "OCR bridge failed" and so have the
    // kind processing, even where the inner error is an API error.
    const std::vector<Failure> failures = {
        {"presign refused",
         [&] {
             fakes.service.reply("POST", "/api/r2/presign",
                                 CannedReply(403, R"({"success":false,"message":"no"})"));
         },
         "API Error: no", "extract", "api"},
        {"storage refused",
         [&] { fakes.store.set_behaviour(test_support::FakeObjectStore::Behaviour::Refuse); },
         "API Error: Upload via presigned URL failed with status 403 Forbidden.", "extract", "api"},
        {"token refused",
         [&] {
             fakes.service.reply("POST", "/api/pdf/token",
                                 CannedReply(401, R"({"success":false,"error":"expired"})"));
         },
         "Processing error: OCR bridge failed: API Error: expired", "extract", "processing"},
        {"bridge down",
         [&] {
             fakes.bridge.reply("POST", "/api/ocr", CannedReply(502, R"({"success":false,"error":"busy"})"));
         },
         "Processing error: OCR bridge failed: API Error: busy", "extract", "processing"},
        {"bridge read no pages",
         [&] {
             fakes.bridge.reply("POST", "/api/ocr",
                                CannedReply(200, R"({"success":true,"data":{"pages":[]}})"));
         },
         "Processing error: OCR bridge failed: the OCR service returned no pages", "extract", "processing"},
        {"bridge read pages without text",
         [&] {
             // A no-break space and an ideographic space count as blank too, so pages holding
             // nothing else are pages without text.
             const std::vector<std::string> blanks = {"", " \n\n\t", "\u00A0\u3000\r\n"};
             fakes.bridge.reply("POST", "/api/ocr",
                                CannedReply(200, test_support::ocr_reply_of_pages(blanks)));
         },
         "Processing error: OCR bridge failed: the OCR service returned no text", "extract", "processing"},
        {"bridge read blank pages whose pictures no text shows",
         [&] {
             // Each page has a picture, but no Markdown links to it, so nothing would appear in a
             // book. PagesOfPicturesAloneMakeABook is the opposite case, where the link is there.
             fakes.bridge.reply(
                 "POST", "/api/ocr",
                 CannedReply(200, bridge_reply(json::array({ocr_page(0, " \n", json::array({picture(0)})),
                                                            ocr_page(1, "", json::array({picture(1)})),
                                                            ocr_page(2, "\t", json::array({picture(2)}))}))));
         },
         "Processing error: OCR bridge failed: the OCR service returned no text", "extract", "processing"},
        {"bridge read blank asked pages, text only in later copies and pages nobody asked for",
         [&] {
             // Asked for are the indices 0, 1 and 2. Index 0 comes twice and its first copy, a
             // tab, is the one that counts; index 5 was not asked for. What remains is three blank
             // pages, so the fault is missing text and not missing pages.
             fakes.bridge.reply(
                 "POST", "/api/ocr",
                 CannedReply(
                     200, bridge_reply(json::array({ocr_page(2, ""), ocr_page(0, "\t"),
                                                    ocr_page(0, "Text of a later copy."), ocr_page(1, "\n\n"),
                                                    ocr_page(5, "Text not asked for.")}))));
         },
         "Processing error: OCR bridge failed: the OCR service returned no text", "extract", "processing"},
        {"bridge read only pages nobody asked for",
         [&] {
             // None of 3, 4 and 9 lies in the asked range 0 to 2, so nothing remains and the reply
             // counts as one without pages, although it holds three.
             json pages = json::array();
             for (const std::uint32_t index : {3U, 4U, 9U})
                 pages.push_back(ocr_page(index, "Text of a page not asked for."));
             fakes.bridge.reply("POST", "/api/ocr", CannedReply(200, bridge_reply(pages)));
         },
         "Processing error: OCR bridge failed: the OCR service returned no pages", "extract", "processing"},
        {"book not writable",
         [&] {
             // A folder cannot be made below a regular file, so writing the book fails after OCR
             // has succeeded. The changed setting stays for the rest of the test, which is why
             // this case has to be the last.
             std::ofstream(home.path() / "plain-file") << "x";
             auto settings = dispatcher.states.user_settings->get_settings();
             settings.output_directory = (home.path() / "plain-file" / "books").string();
             ASSERT_TRUE(dispatcher.states.user_settings->save_settings(settings));
         },
         "Failed to convert PDF: ", "resume", ""},
    };
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.name);
        // Must come before answer_happily. Clearing the store also ends the refusal set by the
        // storage case, which the good answers would not undo.
        fakes.service.clear();
        fakes.store.clear();
        answer_happily(3);
        failure.arrange();
        const auto before = history().size();
        const auto outcome = invoke("convert_pdf_to_epub", request(1, 3));
        ASSERT_FALSE(outcome);
        EXPECT_TRUE(outcome.error().starts_with(failure.answer_start)) << outcome.error();
        const auto rows = history();
        ASSERT_EQ(rows.size(), before + 1);
        EXPECT_EQ(rows.back()["status"], "failed");
        EXPECT_TRUE(rows.back()["file_path"].is_null());
        const std::string recorded = rows.back()["error_message"].get<std::string>();
        // The caller may see a prefix such as "Failed to convert PDF: " before the message, while
        // the history keeps the bare message; so it is compared with the end of the answer.
        EXPECT_TRUE(outcome.error().ends_with(recorded)) << recorded;

        // One request is not yet proof of a report, because the presign request counts as well.
        // The loop below therefore looks for the error-log path itself.
        ASSERT_TRUE(fakes.service.wait_for_requests(1, std::chrono::seconds(60)));
        std::vector<json> sent;
        // The report is sent on its own after the answer: up to a minute for it to come.
        for (int wait = 0; wait < 600 && sent.empty(); ++wait) {
            for (const auto& r : fakes.service.requests())
                if (r.path == "/api/pdf/error-log") sent.push_back(json::parse(r.body));
            if (sent.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // Exactly one report for one failure. Its message must equal the one in the history row.
        ASSERT_EQ(sent.size(), 1U);
        EXPECT_EQ(sent[0]["stage"], failure.stage);
        if (!failure.kind.empty()) {
            EXPECT_EQ(sent[0]["error_kind"], failure.kind);
        }
        EXPECT_EQ(sent[0]["error_message"], recorded);
        EXPECT_EQ(sent[0]["pdf_pages"], 3);
    }
    EXPECT_TRUE(library().empty());
}

// A reply that lacks pages asked for makes the book of the pages it holds; the answer and the
// history row name the pages the book lacks as the user counts them. A reply of no pages makes no
// book at all.
TEST_F(PdfCommandTest, PagesMissingFromTheReplyAreNamed) {
    // Takes the indices as the bridge counts them but writes the page number of the user into the
    // text: index 0 gives "The text of page 1 ends here."
    const auto reply_of = [](const std::vector<std::uint32_t>& indices) {
        json pages = json::array();
        for (const std::uint32_t index : indices)
            pages.push_back({{"index", index},
                             {"markdown", fmt::format("The text of page {} ends here.", index + 1)},
                             {"images", json::array()}});
        return json{{"success", true}, {"data", {{"pages", pages}}}}.dump();
    };
    // Long enough for the widest range below, 1 to 7; with the 3 pages from SetUp that range would
    // be refused before OCR.
    test_files::write_pdf(pdf, 7);
    struct Case {
        std::vector<std::uint32_t> returned;  // 0-based, as the bridge answers
        std::uint32_t start, end;
        std::string message;
    };
    // In the second case pages 4 to 6 are the indices 3, 4 and 5; the reply holds 3 and 5, so
    // index 4 is missing and is named as page 5. In the third the reply holds pages 2 and 5 of 1
    // to 7, which leaves 1, 3-4 and 6-7.
    const std::vector<Case> cases = {
        {{0}, 1, 3, "PDF converted; the OCR service did not return pages 2-3"},
        {{3, 5}, 4, 6, "PDF converted; the OCR service did not return page 5"},
        {{1, 4}, 1, 7, "PDF converted; the OCR service did not return pages 1, 3-4, 6-7"},
        {{0, 1, 2}, 1, 3, "PDF converted successfully"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        fakes.bridge.reply("POST", "/api/ocr", CannedReply(200, reply_of(c.returned)));
        const auto outcome = invoke("convert_pdf_to_epub", request(c.start, c.end, false));
        ASSERT_TRUE(outcome) << outcome.error();
        const json answer = json::parse(*outcome);
        EXPECT_EQ(answer["success"], true);
        EXPECT_EQ(answer["message"], c.message);
        const fs::path path = answer["file_path"].get<std::string>();
        expect_valid_book(path);
        const auto book = test_support::read_book_text(path);
        for (const std::uint32_t index : c.returned)
            EXPECT_NE(book.shown.find(fmt::format("page {} ends", index + 1)), std::string::npos)
                << book.shown;
        const auto row = history().back();
        EXPECT_EQ(row["status"], "success");
        EXPECT_EQ(row["file_path"], answer["file_path"]);
        // The error_message column is filled for a book that lacks pages even though its status is
        // success; it is null only for a complete one.
        if (c.message == "PDF converted successfully") {
            EXPECT_TRUE(row["error_message"].is_null());
        } else {
            EXPECT_EQ(row["error_message"], c.message);
        }
    }
    EXPECT_EQ(library().size(), cases.size());

    // The two steps: the second one's answer names the pages.
    fakes.bridge.reply("POST", "/api/ocr", CannedReply(200, reply_of({0})));
    // Asks for pages 1 and 2 while the reply holds only the first. The missing page is found in
    // step one but reported by step two, so it has to travel in the pending conversion.
    const json step_one = {{"pdfPath", pdf.string()}, {"ebookTitle", "T"}, {"startPage", 1}, {"endPage", 2}};
    const auto extracted = invoke("extract_pdf_formulas_step1", step_one);
    ASSERT_TRUE(extracted) << extracted.error();
    const auto resumed =
        invoke("resume_pdf_conversion", {{"conversionId", json::parse(*extracted)["conversion_id"]},
                                         {"formulas", json::array()},
                                         {"renderFormulas", false}});
    ASSERT_TRUE(resumed) << resumed.error();
    EXPECT_EQ(json::parse(*resumed)["message"], "PDF converted; the OCR service did not return page 2");

    // No pages at all: no book, and the first step fails as for the other OCR faults.
    fakes.bridge.reply("POST", "/api/ocr", CannedReply(200, reply_of({})));
    // Counts the entries of the output folder; a default-made directory_iterator is the end. The
    // count is compared before and after, as the books of the cases above are still there.
    const auto books_in = [&] {
        return std::distance(fs::directory_iterator(output_dir), fs::directory_iterator());
    };
    const auto books = books_in();
    const auto empty = invoke("extract_pdf_formulas_step1", step_one);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(),
              "Failed to extract formulas: Processing error: OCR bridge failed: the OCR service "
              "returned no pages");
    EXPECT_EQ(books_in(), books);
    EXPECT_TRUE(debug_files().empty()) << "no work folder is left";
}

// The reply is judged by the pages asked for: one page per asked index, the first copy the reply
// gives; indices nobody asked for are left out; the missing pages are named from the asked ones.
TEST_F(PdfCommandTest, TheReplyKeepsOnePagePerAskedIndex) {
    // One page of the fake reply. The index may repeat or lie outside the range asked for, which
    // the cases below make use of.
    struct Page {
        std::uint32_t index;
        std::string markdown;
    };
    const auto reply_of = [](const std::vector<Page>& pages) {
        json list = json::array();
        for (const auto& page : pages)
            list.push_back({{"index", page.index}, {"markdown", page.markdown}, {"images", json::array()}});
        return json{{"success", true}, {"data", {{"pages", list}}}}.dump();
    };
    // The first page ends without a full stop and the second goes on in lower case, so the two
    // must be joined into one sentence with a space. Finding that sentence whole also proves that
    // the pages stand in the right order.
    const std::string first = "The sentence of the first page goes";
    const std::string second = "on across the break to the second page.";
    const std::string third = "The third page stands alone.";
    struct Case {
        std::string name;
        std::vector<Page> reply;
        std::uint32_t start, end;
        std::string message;
        std::vector<std::string> shown;  // each once
        std::vector<std::string> absent;
        // One warning is expected for each page of the reply that is dropped, whether it is a
        // later copy or was not asked for.
        std::size_t warnings;
    };
    // The last case asks for pages 2 to 4, the indices 1, 2 and 3. Index 2 comes before 1 in the
    // reply, yet the book has them in page order. Dropped are index 0, index 5 and the second
    // copies of 2 and 1, which makes 4 warnings; index 3 never came, so page 4 is named as
    // missing.
    const std::vector<Case> cases = {
        {"a page sent twice",
         {{0, first}, {1, second}, {0, "A LATER COPY of the first page."}, {2, third}},
         1,
         3,
         "PDF converted successfully",
         {first + " " + second, third},
         {"A LATER COPY"},
         1},
        {"a page nobody asked for",
         {{0, first}, {1, second}, {2, third}, {7, "A PAGE NOBODY ASKED FOR."}},
         1,
         3,
         "PDF converted successfully",
         {first + " " + second, third},
         {"A PAGE NOBODY ASKED FOR"},
         1},
        {"two pages claiming one index",
         {{0, first}, {0, second}, {2, third}},
         1,
         3,
         "PDF converted; the OCR service did not return page 2",
         {first, third},
         {second},
         1},
        {"asked pages among unasked ones and copies",
         {{0, "AN UNASKED FIRST PAGE."},
          {2, second},
          {1, first},
          {2, "A SECOND COPY."},
          {1, "A THIRD COPY."},
          {5, third}},
         2,
         4,
         "PDF converted; the OCR service did not return page 4",
         {first + " " + second},
         {"AN UNASKED FIRST PAGE", "A SECOND COPY", "A THIRD COPY", third},
         4},
    };
    test_files::write_pdf(pdf, 7);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fakes.bridge.reply("POST", "/api/ocr", CannedReply(200, reply_of(c.reply)));
        // Made anew for each case and before the command runs, so the count below covers this
        // conversion alone.
        test_support::LogCapture log(infrastructure::log_target("quirevane::pdf::pdf"));
        const auto outcome = invoke("convert_pdf_to_epub", request(c.start, c.end, false));
        ASSERT_TRUE(outcome) << outcome.error();
        const json answer = json::parse(*outcome);
        EXPECT_EQ(answer["message"], c.message);
        const fs::path path = answer["file_path"].get<std::string>();
        expect_valid_book(path);
        const auto book = test_support::read_book_text(path);
        for (const auto& text : c.shown)
            EXPECT_EQ(test_support::occurrences(book.shown, text), 1U) << text << "\n" << book.shown;
        for (const auto& text : c.absent) EXPECT_EQ(book.shown.find(text), std::string::npos) << text;
        // Other warnings may be logged too, so only those that begin with this text are counted.
        std::size_t warnings = 0;
        for (const auto& record : log.records())
            if (record.level == spdlog::level::warn &&
                record.message.starts_with("The OCR reply holds page index"))
                ++warnings;
        EXPECT_EQ(warnings, c.warnings);
        EXPECT_EQ(history().back()["status"], "success");
    }
}

// Pages that hold only a picture, linked from their text, make a book of the pictures.
TEST_F(PdfCommandTest, PagesOfPicturesAloneMakeABook) {
    // The link target in the Markdown is the same as the id that picture gives, img-0.jpeg for
    // index 0. With that link a page counts as having content, although it holds no words.
    json pages = json::array();
    for (const std::uint32_t index : {0U, 1U, 2U})
        pages.push_back(ocr_page(index, fmt::format("![img-{0}.jpeg](img-{0}.jpeg)", index),
                                 json::array({picture(index)})));
    fakes.bridge.reply("POST", "/api/ocr", CannedReply(200, bridge_reply(pages)));
    const auto outcome = invoke("convert_pdf_to_epub", request(1, 3, false));
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(json::parse(*outcome)["message"], "PDF converted successfully");
    const fs::path path = json::parse(*outcome)["file_path"].get<std::string>();
    expect_valid_book(path);
    EXPECT_EQ(test_support::read_book_text(path).pictures.size(), 3U);
}

// Range errors must be found before the upload starts. The commands differ in the trace they
// leave: convert_pdf_to_epub records some of them, the first step none.
TEST_F(PdfCommandTest, PageRangesAreRefusedBeforeAnyWork) {
    struct Case {
        std::string command;
        json arguments;
        std::string answer;
        // How many history rows the call adds: 0 for an end before the start, which is refused
        // before a row is made, and 1 for the ranges that are refused later.
        std::size_t history_rows;
    };
    const auto step_one = [&](std::uint32_t start, std::uint32_t end) {
        return json{{"pdfPath", pdf.string()}, {"ebookTitle", "T"}, {"startPage", start}, {"endPage", end}};
    };
    const std::vector<Case> cases = {
        {"convert_pdf_to_epub", request(3, 2), "End page must be greater than or equal to start page", 0},
        {"convert_pdf_to_epub", request(0, 2), "Page numbers must start at 1.", 1},
        {"convert_pdf_to_epub", request(2, 4), "End page (4) is beyond the last page of the document (3).",
         1},
        {"extract_pdf_formulas_step1", step_one(0, 3), "Page numbers must start at 1.", 0},
        {"extract_pdf_formulas_step1", step_one(5, 3), "Start page (5) cannot be greater than end page (3).",
         0},
        {"extract_pdf_formulas_step1", step_one(1, 9),
         "End page (9) is beyond the last page of the document (3).", 0},
    };
    for (const auto& c : cases) {
        const auto before = history().size();
        const auto outcome = invoke(c.command, c.arguments);
        ASSERT_FALSE(outcome) << c.answer;
        EXPECT_EQ(outcome.error(), c.answer);
        const auto rows = history();
        ASSERT_EQ(rows.size(), before + c.history_rows) << c.answer;
        if (c.history_rows == 1) {
            EXPECT_EQ(rows.back()["status"], "failed");
        }
    }
    // Even the refusals that left a failed row sent no report, so a wrong range stays on the
    // user's machine.
    EXPECT_TRUE(fakes.service.requests().empty()) << "nothing was uploaded or reported";
    EXPECT_TRUE(fakes.bridge.requests().empty());
    EXPECT_TRUE(events.emitted("pdf_conversion_stage").empty());

    // A missing file is treated differently from a wrong range: it is reported to the service,
    // though nothing is uploaded.
    const auto missing = invoke("convert_pdf_to_epub", {{"request",
                                                         {{"pdf_path", (home.path() / "absent.pdf").string()},
                                                          {"ebook_title", "T"},
                                                          {"start_page", 1},
                                                          {"end_page", 1},
                                                          {"render_formulas", false}}}});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(),
              "File operation error: PDF file not found: " + (home.path() / "absent.pdf").string());
    EXPECT_TRUE(fakes.store.uploads().empty());
    // Up to here the service has received nothing, so the first request to arrive can be taken as
    // the report.
    ASSERT_TRUE(fakes.service.wait_for_requests(1, std::chrono::seconds(30)));
    const auto sent = reports();
    ASSERT_EQ(sent.size(), 1U);
    // The caller's message has the full path, whereas the report has it cut to the file name.
    EXPECT_EQ(sent[0]["error_message"], "File operation error: PDF file not found: absent.pdf")
        << "the service learns the file name, not where it lies";
}

// The answer is the count as JSON text, so it is compared with "7" and not with a number. A failed
// call falls back to an empty string and fails the comparison.
TEST_F(PdfCommandTest, PageCounts) {
    std::ofstream(home.path() / "notes.pdf") << "not a document";
    test_files::write_pdf(home.path() / "seven.pdf", 7);
    EXPECT_EQ(invoke("get_pdf_page_count", {{"pdfPath", (home.path() / "seven.pdf").string()}}).value_or(""),
              "7");
    EXPECT_EQ(invoke("get_pdf_page_count", {{"pdfPath", pdf.string()}}).value_or(""), "3");
    // A file that is no PDF and one that does not exist give the same kind of error, with the
    // command's own prefix before that of count_pdf_pages.
    for (const char* name : {"notes.pdf", "absent.pdf"}) {
        const auto outcome = invoke("get_pdf_page_count", {{"pdfPath", (home.path() / name).string()}});
        ASSERT_FALSE(outcome) << name;
        EXPECT_TRUE(
            outcome.error().starts_with("Failed to get PDF page count: Processing error: 读取 PDF 失败: "))
            << outcome.error();
    }
}

}  // namespace
}  // namespace quirevane::pdf
