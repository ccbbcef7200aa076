#include "engine/tabs/tabs.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "common/utf8_text.hpp"
#include "engine/book_names.hpp"
#include "engine/dom/serializer.hpp"
#include "engine/ebook_processor.hpp"
#include "engine/engine_log.hpp"
#include "engine/epub/chapter_page.hpp"
#include "engine/html/address_user_info.hpp"
#include "engine/html/article_cleanup.hpp"
#include "engine/pictures/image_processor.hpp"
#include "engine/pictures/inline_pictures.hpp"
#include "engine/pictures/judged_in_order.hpp"
#include "engine/tabs/content_language.hpp"
#include "engine/urls/article_pictures.hpp"
#include "engine/urls/drawing_parts.hpp"
#include "engine/urls/work_dirs.hpp"

namespace converter_core {
namespace {

const std::string log_target = "converter_core::tabs";

// A tab's picture address -> its saved picture.
using SavedTabPictures = std::map<std::string, SavedPicture>;

// The HTML of a tab's chapter and the language and direction its text is laid out in.
struct ChapterBody {
    std::string html;
    TextLanguage language;
};

// Whether the picture of the tab's list is saved from its uploaded bytes: they win over a data URL,
// also when they are empty (the picture is skipped) or cannot be saved.
bool from_uploaded_bytes(const ImageInfo& image) {
    return image.binary_data.has_value();
}

// Whether the picture of the tab's list has bytes or a data URL to save.
bool has_picture_to_save(const ImageInfo& image) {
    return from_uploaded_bytes(image) ? !image.binary_data->empty() : image.data && !image.data->empty();
}

// The picture of the tab's list as book_picture stores it.
std::expected<BookPicture, ConverterError> stored_tab_picture(const ImageInfo& image) {
    if (from_uploaded_bytes(image)) return binary_book_picture(*image.binary_data, image.content_type);
    return data_url_book_picture(*image.data);
}

// The stored picture written as "<UUID>_<prefix>.<ext>" in images_dir.
std::expected<SavedPicture, ConverterError> written_tab_picture(
    const ImageInfo& image, const std::expected<BookPicture, ConverterError>& picture,
    std::string_view prefix, const std::filesystem::path& images_dir) {
    if (!picture) return std::unexpected(picture.error());
    if (from_uploaded_bytes(image)) return saved_binary_picture(*picture, prefix, images_dir);
    return saved_data_url_picture(*picture, prefix, images_dir);
}

// Saves the pictures of tab `tab_number`, stored a few at once and written in order, and maps each
// saved picture's address to the saved picture. A picture that cannot be saved is left out of the
// map (one warning).
SavedTabPictures save_tab_images(const TabInfo& tab, std::size_t tab_number,
                                 const std::filesystem::path& images_dir, spdlog::logger& log) {
    std::vector<std::size_t> positions;  // of the pictures to save in the tab's list
    for (std::size_t j = 0; j < tab.images.size(); ++j)
        if (has_picture_to_save(tab.images[j])) positions.push_back(j);
    SavedTabPictures saved_pictures;
    judge_in_order(
        positions.size(), [&](std::size_t k) { return stored_tab_picture(tab.images[positions[k]]); },
        [&](std::size_t k, const std::expected<BookPicture, ConverterError>& picture) {
            const ImageInfo& image = tab.images[positions[k]];
            // The picture number counts skipped pictures too.
            const std::string prefix = fmt::format("tab_{}_img_{}", tab_number, positions[k] + 1);
            auto saved = written_tab_picture(image, picture, prefix, images_dir);
            if (!saved) {
                log.warn("Failed to save {} image {}: {}", from_uploaded_bytes(image) ? "binary" : "base64",
                         image.url, display_converter_error(saved.error()));
                return;
            }
            saved_pictures.insert_or_assign(image.url, std::move(*saved));
        });
    return saved_pictures;
}

// Every picture of the tab's page shows its saved file; one the tab's list does not hold but that
// the page carries as a data URL is kept as a file of its own, and every other leaves the chapter
// with its alt text kept, so that no address the book does not hold stays in it. Each inline
// drawing becomes a picture too. The pictures the page carries itself are numbered after the
// tab's list. Links to a saved picture point at its file.
ChapterBody chapter_body(const TabInfo& tab, std::size_t tab_number, const SavedTabPictures& saved_pictures,
                         const std::filesystem::path& images_dir, spdlog::logger& log) {
    dom::Document page = dom::Document::parse_fragment(tab.content);
    TextLanguage language = take_tab_content_language(*page.root());
    const DrawingParts drawing_parts = referenced_drawing_parts(*page.root());
    const PictureWriter write = [&](const BookPicture& picture, std::size_t index) {
        return save_picture_file(picture, fmt::format("tab_{}_img_{}", tab_number, index + 1), images_dir);
    };
    const std::vector<dom::Node*> images = page.root()->find_all("img");
    std::vector<std::optional<SavedPicture>> references(images.size());
    std::vector<InlinePicture> inline_pictures;
    for (std::size_t i = 0; i < images.size(); ++i) {
        std::string address = picture_address(*images[i]);
        if (const auto found = saved_pictures.find(address); found != saved_pictures.end()) {
            references[i] = found->second;
        } else if (is_data_url(address)) {
            inline_pictures.push_back(
                {std::move(address), tab.images.size() + inline_pictures.size(), i + 1});
        }
    }
    std::vector<std::optional<SavedPicture>> saved_inline =
        save_inline_pictures(inline_pictures, write, tab_number, log);
    for (std::size_t k = 0; k < inline_pictures.size(); ++k)
        references[inline_pictures[k].image_number - 1] = std::move(saved_inline[k]);
    for (std::size_t i = 0; i < images.size(); ++i) show_or_drop(page, *images[i], references[i]);
    save_inline_drawings(page, *page.root(), drawing_parts, write, tab.images.size() + inline_pictures.size(),
                         tab_number, log);
    drop_user_info_from_addresses(*page.root());
    std::string body = clean_readability_html(dom::inner_html(*page.root()));
    if (!saved_pictures.empty()) {
        ImageReplacements replacements;
        for (const auto& [address, saved] : saved_pictures) replacements.emplace(address, saved.reference);
        body = replace_image_references(body, replacements);
    }
    return {relevel_headings(body), std::move(language)};
}

}  // namespace

std::expected<TabsConversionOutput, ConverterError> convert_tabs(const std::vector<TabInfo>& tabs,
                                                                 const std::string& title,
                                                                 const ConversionConfig& config) {
    const auto log = engine_logger(log_target);
    log->info("Starting tabs to EPUB conversion: {} tabs, title: '{}'", tabs.size(), title);

    // The work folder removes itself with everything in it on every early return.
    auto work_dir = prepare_work_dirs(config);
    if (!work_dir) return std::unexpected(work_dir.error());
    const std::string file_name = safe_name(title) + ".epub";
    const auto images_dir = ensure_images_dir(work_dir->path());
    if (!images_dir) return std::unexpected(images_dir.error());

    std::vector<std::filesystem::path> chapter_files;
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        const TabInfo& tab = tabs[i];
        const std::size_t n = i + 1;
        log->info("Processing tab {}/{}: {}", n, tabs.size(), tab.title);
        const SavedTabPictures saved_pictures = save_tab_images(tab, n, *images_dir, *log);
        const ChapterBody body = chapter_body(tab, n, saved_pictures, *images_dir, *log);
        const std::string page = chapter_page(n, quirevane::common::trim_white_space(tab.title), tab.url,
                                              body.html, body.language);
        const auto chapter_path = work_dir->path() / fmt::format("chapter_{}.html", n);
        if (auto written = write_html_file(chapter_path, page); !written)
            return std::unexpected(written.error());
        chapter_files.push_back(chapter_path);
        log->info("Generated chapter file {}/{}: {}", n, tabs.size(), quoted_for_log(chapter_path.string()));
    }

    log->info("Generated {} chapter HTML files", chapter_files.size());
    log->info("Converting {} HTML files to EPUB...", chapter_files.size());
    auto epub_path = convert_multiple_html_to_epub(chapter_files, title, file_name, config);
    if (!epub_path) return std::unexpected(epub_path.error());

    if (config.keep_temp_files) {
        log->info("Debug mode: preserved temp files at {}", quoted_for_log(work_dir->path().string()));
        work_dir->keep();
    }
    // The writer never replaces a book: the name it wrote may carry " (2)", ... or be "ebook".
    std::string written_name = std::filesystem::path(*epub_path).filename().string();
    return TabsConversionOutput{std::move(*epub_path), std::move(written_name)};
}

}  // namespace converter_core
