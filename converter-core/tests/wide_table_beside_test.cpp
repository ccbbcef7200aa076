// A wide table holds no other conversion: while a tab with a wide table is held inside its
// Markdown step, right after the Markdown library parsed it, a small tab and a small Markdown book
// are converted to the end. Only the library's inline pass runs one document at a time.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/sink.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "conversion_run.hpp"
#include "engine/ebook_processor.hpp"
#include "engine/engine_log.hpp"
#include "engine/tabs/tabs.hpp"
#include "epub_check.hpp"
#include "wait_until.hpp"
#include "wide_table.hpp"

namespace converter_core {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Holds the conversion that reports a parse of at least `bytes` bytes of Markdown inside its
// report, until released.
class HoldingSink final : public spdlog::sinks::sink {
public:
    explicit HoldingSink(std::size_t bytes) : bytes_(bytes) {}

    void log(const spdlog::details::log_msg& message) override {
        const std::string text(message.payload.data(), message.payload.size());
        std::size_t parsed = 0;
        if (std::sscanf(text.c_str(), "Markdown of %zu bytes parsed", &parsed) != 1 || parsed < bytes_)
            return;
        std::unique_lock lock(mutex_);
        held_ = true;
        changed_.notify_all();
        changed_.wait_for(lock, 300s, [this] { return released_; });
    }
    void flush() override {}
    void set_pattern(const std::string&) override {}
    void set_formatter(std::unique_ptr<spdlog::formatter>) override {}

    bool wait_until_held(std::chrono::seconds bound) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, bound, [this] { return held_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::size_t bytes_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool released_ = false;
};

std::string converted_tab(const std::string& title, const std::string& content, testing::ConversionRun& run) {
    const auto output =
        convert_tabs({{title, "https://example.com/" + title, content, {}}}, title, run.config);
    return output ? output->epub_path : "";
}

TEST(WideTableBeside, SmallConversionsFinishWhileTheWideTableIsInsideItsMarkdownStep) {
    const auto logger = engine_logger("converter_core::markdown_renderer");
    const auto previous_level = logger->level();
    // The wide tab's Markdown is a few kilobytes, the small ones' a few hundred bytes.
    const auto sink = std::make_shared<HoldingSink>(2000);
    logger->sinks().push_back(sink);
    logger->set_level(spdlog::level::debug);

    testing::ConversionRun wide_run(false);
    auto wide = std::async(std::launch::async, [&] {
        return converted_tab("Wide", quirevane::test_support::wide_table_html(), wide_run);
    });
    const bool held = sink->wait_until_held(120s);

    testing::ConversionRun small_run(false);
    testing::ConversionRun markdown_run(false);
    auto small = std::async(std::launch::async, [&] {
        return converted_tab("Small", "<p>One paragraph of a small tab beside the wide one.</p>", small_run);
    });
    auto markdown = std::async(std::launch::async, [&]() -> std::string {
        const fs::path file = markdown_run.scratch.path() / "content.md";
        std::ofstream(file, std::ios::binary) << "# Small\n\nA small book, ~~struck~~ and | a | b |\n";
        const auto output =
            convert_markdown_file_to_epub(file, "Small", "Small.epub", true, markdown_run.config);
        return output ? *output : "";
    });
    const bool small_finished = quirevane::test_support::wait_until(
        [&] {
            return small.wait_for(0s) == std::future_status::ready &&
                   markdown.wait_for(0s) == std::future_status::ready;
        },
        120s);
    sink->release();

    EXPECT_TRUE(held) << "the wide tab never reached its Markdown parse";
    EXPECT_TRUE(small_finished) << "a small conversion waited for the wide table";
    const std::vector<std::string> books = {wide.get(), small.get(), markdown.get()};
    logger->set_level(previous_level);
    logger->sinks().pop_back();
    for (const std::string& book : books) {
        ASSERT_FALSE(book.empty());
        const auto check = quirevane::test_support::run_epubcheck(book);
        ASSERT_TRUE(check.ran);
        EXPECT_EQ(check.fatals + check.errors, 0) << check.output;
    }
}

}  // namespace
}  // namespace converter_core
