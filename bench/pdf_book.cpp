// A 300-page PDF conversion with 500 formulas from the OCR reply to the book: the program's
// two steps against loopback fakes of the service, object storage and the PDF bridge, with an
// in-process renderer that answers every formula at once (the renderer window is not measured).
// Prints the time and the peak memory.

#include <fmt/format.h>

#include <chrono>
#include <cstdio>

#include "canned_ocr.hpp"
#include "fake_object_store.hpp"
#include "fake_service.hpp"
#include "infrastructure/config.hpp"
#include "pdf/pdf_step1.hpp"
#include "pdf/pdf_step2.hpp"
#include "pdf/tests/pdf_files.hpp"
#include "peak_memory.hpp"
#include "temporary_home.hpp"

using namespace quirevane;

int main() {
    constexpr std::size_t pages = 300;
    constexpr std::size_t formulas = 500;
    test_support::TemporaryHome home;
    test_support::FakeService service;
    test_support::FakeService bridge;
    test_support::FakeObjectStore store;
    service.reply("POST", "/api/r2/presign",
                  test_support::CannedReply(200, R"({"success":true,"data":{"upload_url":")" +
                                                     store.url("/bucket/book.pdf?sig=s") +
                                                     R"(","download_url":"https://r2.example/book.pdf"}})"));
    service.reply(
        "POST", "/api/pdf/token",
        test_support::CannedReply(
            200,
            R"({"success":true,"data":{"token":"t","expires_at":2,"issued_at":1,"nonce":"n","algorithm":"a"}})"));
    bridge.reply("POST", "/api/ocr",
                 test_support::CannedReply(200, test_support::canned_ocr_reply({pages, formulas, 10, 5})));

    auto config = infrastructure::parse_app_config(infrastructure::DEFAULT_CONFIG_TOML);
    if (!config) return 1;
    config->auth.landing_root = service.base_url();
    config->pdf.ocr_bridge_url = bridge.base_url();
    config->storage.temp_dir = (home.path() / "scratch").string();
    const infrastructure::AppConfig settings = *config;
    if (!infrastructure::store_app_config(std::move(*config))) return 1;
    const auto pdf = home.path() / "book.pdf";
    pdf::test_files::write_pdf(pdf, static_cast<int>(pages));

    const auto started = std::chrono::steady_clock::now();
    auto step_one = pdf::extract_markdown_and_formulas(
        nullptr, settings, {pdf.string(), "Canned Book", std::nullopt, 1, pages, std::nullopt});
    if (!step_one) {
        std::fprintf(stderr, "step 1 failed: %s\n",
                     infrastructure::app_error_message(step_one.error()).c_str());
        return 1;
    }
    const auto renderer = [](const std::vector<records::ExtractedFormula>& list) {
        std::vector<pdf::FormulaRenderOutcome> outcomes;
        for (const auto& formula : list)
            outcomes.push_back(pdf::RenderedFormula{
                test_support::pixel_png_base64, static_cast<std::uint32_t>(30 * formula.latex.size()), 90});
        return outcomes;
    };
    converter_core::ConversionConfig output{home.path() / "books", home.path() / "scratch", false};
    auto book =
        pdf::resume_pending_conversion(renderer, step_one->conversion_id, step_one->formulas, true, output);
    if (!book) {
        std::fprintf(stderr, "step 2 failed: %s\n", infrastructure::app_error_message(book.error()).c_str());
        return 1;
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    fmt::print(
        "pdf_book: {} pages, {} formulas found, post to book {:.2f} s, peak memory {} MiB (fake renderer)\n",
        pages, step_one->formulas.size(), elapsed.count(), peak_memory_kib() / 1024);
    return 0;
}
