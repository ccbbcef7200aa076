// A 300-page PDF conversion with 500 formulas from the OCR reply to the book: the program's
// two steps against loopback fakes of the service, object storage and the PDF bridge. By default
// an in-process renderer answers every formula at once (the renderer window is not measured);
// with --real-renderer the formulas go through the program's real renderer window, which needs a
// display: xvfb-run -a dbus-run-session -- build/bench/pdf_book --real-renderer
// Prints the time and the peak memory.

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "canned_ocr.hpp"
#include "commands/window_formula_renderer.hpp"
#include "fake_object_store.hpp"
#include "fake_service.hpp"
#include "infrastructure/config.hpp"
#include "pdf/pdf_step1.hpp"
#include "pdf/pdf_step2.hpp"
#include "pdf/tests/pdf_files.hpp"
#include "peak_memory.hpp"
#include "real_renderer.hpp"
#include "temporary_home.hpp"

using namespace quirevane;

namespace {

// The sum of the largest resident sets of this process's running child processes (the webview's
// processes), in KiB, from /proc; 0 where the system does not list children.
long children_peak_memory_kib() {
    long total = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream children(task.path() / "children");
        for (long child = 0; children >> child;) {
            std::ifstream status("/proc/" + std::to_string(child) + "/status");
            for (std::string line; std::getline(status, line);)
                if (line.starts_with("VmHWM:")) total += std::stol(line.substr(6));
        }
    }
    return total;
}

// Answers every formula at once with a one-pixel image sized by the length of its LaTeX.
std::vector<pdf::FormulaRenderOutcome> instant_renderer(const std::vector<records::ExtractedFormula>& list) {
    std::vector<pdf::FormulaRenderOutcome> outcomes;
    for (const auto& formula : list)
        outcomes.push_back(pdf::RenderedFormula{test_support::pixel_png_base64,
                                                static_cast<std::uint32_t>(30 * formula.latex.size()), 90});
    return outcomes;
}

}  // namespace

int main(int argc, char** argv) {
    const bool real_renderer = argc > 1 && std::string_view(argv[1]) == "--real-renderer";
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

    // Post to book: step 1 from the PDF file, then step 2 with the given renderer.
    std::size_t found = 0;
    const auto convert = [&](const pdf::FormulaBatchRenderer& renderer) -> bool {
        auto step_one = pdf::extract_markdown_and_formulas(
            nullptr, settings, {pdf.string(), "Canned Book", std::nullopt, 1, pages, std::nullopt});
        if (!step_one) {
            std::fprintf(stderr, "step 1 failed: %s\n",
                         infrastructure::app_error_message(step_one.error()).c_str());
            return false;
        }
        found = step_one->formulas.size();
        converter_core::ConversionConfig output{home.path() / "books", home.path() / "scratch", false};
        auto book = pdf::resume_pending_conversion(renderer, step_one->conversion_id, step_one->formulas,
                                                   true, output);
        if (!book) {
            std::fprintf(stderr, "step 2 failed: %s\n",
                         infrastructure::app_error_message(book.error()).c_str());
            return false;
        }
        return true;
    };

    std::chrono::duration<double> elapsed{};
    bool converted = false;
    long renderer_peak_kib = 0;
    std::size_t rendered = 0;
    if (real_renderer) {
        auto ran = window_tests::with_real_renderer(
            home.path() / "shell", services::FormulaRendererTimings{},
            [&](const services::RendererApplication& application) {
                const auto started = std::chrono::steady_clock::now();
                // The figure counts only when every formula came back as an image.
                const auto window = commands::window_formula_renderer_of(application);
                converted = convert([&](const std::vector<records::ExtractedFormula>& list) {
                    auto outcomes = window(list);
                    rendered = static_cast<std::size_t>(std::ranges::count_if(
                        outcomes, [](const auto& outcome) { return outcome.has_value(); }));
                    return outcomes;
                });
                elapsed = std::chrono::steady_clock::now() - started;
                renderer_peak_kib = children_peak_memory_kib();
            });
        if (!ran) {
            std::fprintf(stderr, "renderer window: %s\n", ran.error().c_str());
            return 1;
        }
    } else {
        const auto started = std::chrono::steady_clock::now();
        converted = convert(instant_renderer);
        elapsed = std::chrono::steady_clock::now() - started;
    }
    if (!converted) return 1;
    if (real_renderer && rendered != found) {
        std::fprintf(stderr, "only %zu of %zu formulas rendered\n", rendered, found);
        return 1;
    }
    if (real_renderer)
        fmt::print(
            "pdf_book: {} pages, {} formulas found, post to book {:.2f} s, peak memory {} MiB, web "
            "processes {} MiB (renderer window)\n",
            pages, found, elapsed.count(), peak_memory_kib() / 1024, renderer_peak_kib / 1024);
    else
        fmt::print(
            "pdf_book: {} pages, {} formulas found, post to book {:.2f} s, peak memory {} MiB (fake "
            "renderer)\n",
            pages, found, elapsed.count(), peak_memory_kib() / 1024);
    return 0;
}
