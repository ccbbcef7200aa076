#include "engine/urls/article_fetch.hpp"

#include <string_view>
#include <thread>

#include "common/ascii_text.hpp"
#include "common/net/charset_decoding.hpp"
#include "common/net/http_client.hpp"
#include "common/utf8_text.hpp"
#include "engine/dom/dom.hpp"
#include "engine/dom/parse_stability.hpp"
#include "engine/dom/serializer.hpp"
#include "engine/engine_log.hpp"
#include "engine/html/address_user_info.hpp"
#include "engine/html/article_cleanup.hpp"
#include "engine/net/url.hpp"
#include "engine/pictures/image_processor.hpp"
#include "engine/readability/readability.hpp"
#include "engine/readability/text.hpp"
#include "engine/urls/article_pictures.hpp"
#include "engine/urls/image_download.hpp"
#include "engine/urls/log_redaction.hpp"
#include "engine/urls/page_failure.hpp"
#include "engine/urls/page_kind.hpp"
#include "engine/urls/page_utilities.hpp"

namespace converter_core {
namespace {

const std::string log_target = "converter_core::urls";

constexpr const char* kUserAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0.0.0 "
    "Safari/537.36";
constexpr const char* kAccept =
    "Accept: "
    "text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,image/apng,*/*;q=0.8";
constexpr const char* kAcceptLanguage = "Accept-Language: en-US,en;q=0.9";
constexpr int kAttempts = 2;

// The failure as the user reads it; the HTTP library's or the extractor's own text, when there
// is one, goes to the log.
ConverterError failed(spdlog::logger& log, const std::string& url, const PageFailure& failure,
                      std::string_view own_text = {}) {
    if (!own_text.empty()) log.warn("Could not use {}: {}", loggable_url(url), loggable_text(own_text, url));
    return page_failure_error(failure);
}

std::string host_of(const std::string& url) {
    auto parsed = Url::parse(url);
    return parsed ? parsed->host() : std::string();
}

// Up to two attempts; the error of the last one when both fail.
std::expected<quirevane::common::HttpResponse, ConverterError> fetch_page(
    const quirevane::common::HttpClient& client, const std::string& url, const PageFetchLimits& limits,
    spdlog::logger& log) {
    ConverterError last_error = network_error("");
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        if (attempt > 1) {
            log.info("Retrying fetch for: {} (attempt {})", loggable_url(url), attempt);
            std::this_thread::sleep_for(limits.retry_pause);
        }
        auto response = client.get(url);
        if (!response) {
            const quirevane::common::HttpError& error = response.error();
            const PageFailure failure =
                request_failure(error, host_of(url), limits.timeout, limits.max_page_bytes);
            // The answer came but its body broke off: not worth a second attempt.
            if (error.kind == quirevane::common::HttpError::Kind::Body)
                return std::unexpected(failed(log, url, failure, error.message));
            last_error = failed(log, url, failure, error.message);
            continue;
        }
        if (response->status < 200 || response->status > 299) {
            last_error = page_failure_error(status_failure(response->status));
            continue;
        }
        return std::move(*response);
    }
    return std::unexpected(last_error);
}

// The chapter's own heading shows the title: the article's first heading goes when it says the
// same.
void drop_heading_repeating_title(dom::Node& content, std::string_view title) {
    const std::string wanted =
        quirevane::common::lower_ascii(readability::collapse_spaces(readability::trim(title)));
    for (dom::Node* node = content.first_child(); node; node = node->next_in_tree(&content)) {
        if (!node->is_element()) continue;
        const std::string& tag = node->tag();
        if (tag.size() != 2 || tag[0] != 'h' || tag[1] < '1' || tag[1] > '6') continue;
        if (quirevane::common::lower_ascii(readability::inner_text(*node)) == wanted) node->remove();
        return;
    }
}

}  // namespace

std::expected<ExtractedPage, ConverterError> fetch_and_extract(const std::string& url,
                                                               const std::filesystem::path& images_dir,
                                                               std::size_t index,
                                                               std::uint64_t timeout_secs) {
    PageFetchLimits limits;
    limits.timeout = std::chrono::seconds(timeout_secs);
    return fetch_and_extract(url, images_dir, index, limits);
}

std::expected<ExtractedPage, ConverterError> fetch_and_extract(const std::string& url,
                                                               const std::filesystem::path& images_dir,
                                                               std::size_t index,
                                                               const PageFetchLimits& limits) {
    auto log = engine_logger(log_target);
    log->info("Fetching content from: {}", loggable_url(url));

    quirevane::common::HttpClientOptions page_options;
    page_options.timeout = limits.timeout;
    page_options.user_agent = kUserAgent;
    page_options.headers = {kAccept, kAcceptLanguage};
    page_options.cookie_store = true;
    page_options.max_body_bytes = limits.max_page_bytes;
    auto page_client = quirevane::common::HttpClient::create(page_options);
    if (!page_client)
        return std::unexpected(
            failed(*log, url, {PageFailure::Kind::DownloadNotStarted, {}}, page_client.error()));

    auto response = fetch_page(*page_client, url, limits, *log);
    if (!response) return std::unexpected(response.error());
    if (auto other = not_a_web_page(response->body, response->content_type))
        return std::unexpected(page_failure_error({PageFailure::Kind::NotAWebPage, *other}));
    // Decoded as a browser decodes it: byte-order mark, the answer's charset, the page's own
    // declaration, UTF-8, a detected legacy encoding, windows-1252.
    const std::string html = quirevane::common::decode_page_text(response->body, response->content_type);
    log->info("Successfully fetched HTML content from: {}", loggable_url(url));

    // The page is parsed here, so that the drawing parts its icons use are copied out before the
    // extractor drops the sprite sheets that hold them. The page's size is capped far below what
    // the parser can take.
    dom::Document page = dom::Document::parse(html);
    const DrawingParts drawing_parts = referenced_drawing_parts(*page.root());
    auto extracted = readability::extract_article_tree(std::move(page), url);
    if (!extracted) {
        const auto& error = extracted.error();
        const auto kind = error.stage == readability::ReadabilityError::Stage::Setup
                              ? PageFailure::Kind::PageTooComplex
                              : PageFailure::Kind::NoReadableArticle;
        return std::unexpected(failed(*log, url, {kind, {}}, error.message));
    }
    const readability::Article* article = &extracted->article;

    std::string title;
    if (!quirevane::common::trim_white_space(article->title).empty()) {
        title = article->title;
    } else if (auto page_title = extract_html_title(html)) {
        title = *page_title;
    }
    log->info("Successfully extracted content from: {} (title: '{}')", loggable_url(url), title);

    auto base = Url::parse(url);
    if (!base)
        return std::unexpected(failed(*log, url, {PageFailure::Kind::InvalidAddress, {}}, base.error()));
    // The pictures are read from the extractor's tree and rewritten there, element by element. A
    // tree the extractor left in a shape the parser would not build is parsed again from its HTML,
    // so that the chapter holds what the page's article text says.
    dom::Document reparsed;
    const bool parsed_again = !dom::parses_back_unchanged(*extracted->content);
    if (parsed_again) reparsed = dom::Document::parse_fragment(dom::inner_html(*extracted->content));
    dom::Document& document = parsed_again ? reparsed : extracted->document;
    dom::Node& content_root = parsed_again ? *reparsed.root() : *extracted->content;
    std::optional<ConverterError> client_error;
    const PictureDownloader download = [&](const std::vector<ImageToDownload>& images) {
        quirevane::common::HttpClientOptions image_options;
        image_options.timeout = limits.timeout;
        image_options.max_body_bytes = limits.max_image_bytes;
        auto client = quirevane::common::HttpClient::create(image_options);
        if (!client) {
            client_error = failed(*log, url, {PageFailure::Kind::DownloadNotStarted, {}}, client.error());
            return std::vector<ImageTaskResult>(images.size());
        }
        return run_image_tasks(images, *client, images_dir, index, image_downloads_per_page);
    };
    localise_pictures(document, content_root, *base, drawing_parts, images_dir, index, download);
    if (client_error) return std::unexpected(*client_error);
    // Links made absolute against the page's address carry its user information; the pictures
    // were fetched with it, the chapter keeps none.
    drop_user_info_from_addresses(content_root);
    if (title.empty()) title = url_label(url);
    drop_heading_repeating_title(content_root, title);
    std::string content = clean_readability_html(dom::inner_html(content_root));

    return ExtractedPage{
        std::move(title), relevel_headings(content),
        TextLanguage{article->lang.value_or(""), quirevane::common::lower_ascii(article->dir.value_or(""))}};
}

}  // namespace converter_core
