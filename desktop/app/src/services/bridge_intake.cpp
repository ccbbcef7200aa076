#include "services/bridge_intake.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <optional>

#include "common/ascii_text.hpp"
#include "common/net/charset_decoding.hpp"
#include "common/utf8_text.hpp"
#include "infrastructure/memory_release.hpp"
#include "records/command_results.hpp"
#include "records/conversion_requests.hpp"
#include "records/json/json_io.hpp"
#include "records/tab_info.hpp"
#include "services/hand_over_payloads.hpp"
#include "services/image_attachment.hpp"

namespace quirevane::services {

namespace {

constexpr int kOk = 200;
constexpr int kBadRequest = 400;
constexpr int kRequestTimeout = 408;
constexpr int kPayloadTooLarge = 413;
constexpr int kServiceUnavailable = 503;
// A tabs request from this size on gives its memory back to the system once handed over.
constexpr std::size_t kLargeHandOverBytes = 8 * 1'048'576;

void reply_with(httplib::Response& response, int status, bool success, std::string message) {
    response.status = status;
    response.set_content(records::write_compact(records::HttpApiResponse{.success = success,
                                                                         .message = std::move(message),
                                                                         .filename = std::nullopt,
                                                                         .draft_id = std::nullopt}),
                         "application/json");
}

void reply_success(httplib::Response& response, std::string message) {
    reply_with(response, kOk, true, std::move(message));
}

// The input could not reach any window: the extension may send it again.
void reply_unavailable(httplib::Response& response, std::string message) {
    reply_with(response, kServiceUnavailable, false, std::move(message));
}

// The rest of the body will not be read: the connection closes after the answer.
void refuse_unfinished_upload(httplib::Response& response, std::string message) {
    reply_with(response, kRequestTimeout, false, std::move(message));
    response.headers.erase("Connection");
    response.set_header("Connection", "close");
}

void refuse(httplib::Response& response) {
    response.status = kBadRequest;
    response.body.clear();
}

void refuse_with_reason(httplib::Response& response, int status, const std::string& reason) {
    response.status = status;
    response.set_content(reason, "text/plain; charset=utf-8");
}

// The rest of a body that was not read stays in the connection: the client must not reuse it.
void refuse_unread_body(httplib::Response& response, int status, const std::string& reason) {
    refuse_with_reason(response, status, reason);
    response.set_header("Connection", "close");
}

bool has_multipart_boundary(std::string_view content_type) {
    const std::string lowered = quirevane::common::lower_ascii(content_type);
    if (!lowered.starts_with("multipart/form-data")) return false;
    const auto boundary = lowered.find("boundary=");
    return boundary != std::string::npos && boundary + 9 < lowered.size();
}

// One part of a tabs upload, kept only when its name is one the route uses.
struct ReceivedPart {
    enum class Use { Tabs, Title, Mapping, Image, Skipped };
    std::string name;
    Use use;
    std::string text;                   // tabs, title, mapping
    std::vector<std::uint8_t> picture;  // image: read straight into the form the tabs hold it in
};

ReceivedPart::Use use_of(std::string_view name) {
    if (name == "tabs") return ReceivedPart::Use::Tabs;
    if (name == "ebook_title") return ReceivedPart::Use::Title;
    if (name == "image_mapping") return ReceivedPart::Use::Mapping;
    if (name.starts_with("image_")) return ReceivedPart::Use::Image;
    return ReceivedPart::Use::Skipped;
}

// What the parts of a tabs upload gave; a field that came twice counts with its last occurrence.
struct TabsIntake {
    std::optional<std::string> tabs_text;
    std::optional<std::string> title;
    std::optional<ImageMapping> mapping;
    UploadedImages images;
};

struct ReadySlot {
    std::mutex mutex;
    std::optional<std::promise<void>> sender;
};

}  // namespace

void print_console_line(std::string_view line) {
    // Lines carry titles and texts of the client: a line break in one cannot begin a line of its own.
    fmt::print("{}\n", quirevane::common::escape_control_characters(line));
    std::fflush(stdout);
}

HandOverOutcome hand_over(const HttpServerState& state, std::string_view ready_event,
                          std::string_view received_event, std::string payload) {
    const ConsoleWriter& console = state.options.console;
    // A window that is still starting has no listener yet: what it would miss is held for it.
    if (!state.events.wait_for_page_listener(received_event, state.options.page_wait)) {
        console(fmt::format("❌ No window listens for {}, the request is refused", received_event));
        return HandOverOutcome::NoWindow;
    }
    // Only the listener holds the slot, so a listener dropped without running drops the sender.
    auto slot = std::make_shared<ReadySlot>();
    std::future<void> ready = slot->sender.emplace().get_future();
    const shell::ListenerId listener =
        state.events.once(ready_event, [slot = std::move(slot), console,
                                        confirmation = fmt::format("✅ Received {} confirmation from frontend",
                                                                   ready_event)](const std::string&) {
            console(confirmation);
            std::optional<std::promise<void>> sender;
            {
                std::lock_guard lock(slot->mutex);
                sender.swap(slot->sender);
            }
            if (sender) sender->set_value();
        });
    // Registered before the emit, so a ready reply cannot be missed.
    if (auto emitted = state.events.emit_all(received_event, std::move(payload)); !emitted) {
        state.events.unlisten(listener);
        console(fmt::format("❌ Failed to hand {} to the window: {}", received_event, emitted.error()));
        return HandOverOutcome::NoWindow;
    }

    if (ready.wait_for(state.options.ready_wait) == std::future_status::ready) {
        try {
            ready.get();
            console("✅ Frontend UI ready, returning HTTP response");
        } catch (const std::future_error&) {
            console(fmt::format("⚠️ {} sender dropped, proceeding anyway", ready_event));
        }
        return HandOverOutcome::Delivered;
    }
    console(fmt::format("⚠️ Timeout waiting for {}, proceeding anyway", ready_event));
    state.events.unlisten(listener);
    return HandOverOutcome::Delivered;
}

std::string body_too_large_text(std::size_t limit) {
    return fmt::format("Request body is larger than the limit of {} bytes", limit);
}

void refuse_busy_upload(httplib::Response& response) {
    reply_unavailable(response,
                      "Quirevane is receiving other uploads. Please send this again in a few seconds.");
    response.set_header("Retry-After", "5");
    response.set_header("Connection", "close");
}

void refuse_late_upload(httplib::Response& response, std::chrono::milliseconds deadline) {
    refuse_unfinished_upload(
        response,
        fmt::format("The upload did not arrive within {} seconds and was cut off. Please send it again.",
                    std::chrono::duration_cast<std::chrono::seconds>(deadline).count()));
}

void refuse_cut_upload(httplib::Response& response) {
    refuse_unfinished_upload(
        response,
        "The upload came too slowly and was cut off to make room for others. Please send it again.");
}

void handle_health(httplib::Response& response) {
    reply_success(response, "Quirevane Desktop HTTP server is running");
}

void receive_tabs(const HttpServerState& state, const httplib::Request& request, httplib::Response& response,
                  const httplib::ContentReader& content) {
    if (!has_multipart_boundary(request.get_header_value("Content-Type"))) {
        refuse_unread_body(response, kBadRequest, "Invalid `boundary` for `multipart/form-data` request");
        return;
    }
    const ConsoleWriter& console = state.options.console;
    console("🔄 Received tabs conversion request");

    std::vector<ReceivedPart> parts;
    std::size_t received_bytes = 0;
    bool over_limit = false;
    const bool complete = content(
        [&](const httplib::MultipartFormData& part) {
            console(fmt::format("📝 Processing field: {}", part.name));
            parts.push_back({part.name, use_of(part.name), {}, {}});
            return true;
        },
        [&](const char* data, std::size_t length) {
            received_bytes += length;
            if (received_bytes > kLargeBodyLimit) {
                over_limit = true;
                return false;
            }
            if (parts.empty()) return false;
            ReceivedPart& part = parts.back();
            if (part.use == ReceivedPart::Use::Image) {
                part.picture.insert(part.picture.end(), data, data + length);
            } else if (part.use != ReceivedPart::Use::Skipped) {
                part.text.append(data, length);
            }
            return true;
        });
    if (!complete) {
        over_limit = over_limit || response.status == kPayloadTooLarge;
        console(fmt::format("❌ Error reading multipart field: {}",
                            over_limit ? fmt::format("request body is larger than {} bytes", kLargeBodyLimit)
                                       : std::string("malformed multipart body or broken connection")));
        refuse(response);
        return;
    }

    TabsIntake intake;
    for (auto& part : parts) {
        switch (part.use) {
            case ReceivedPart::Use::Tabs:
                intake.tabs_text = quirevane::common::decode_to_utf8(part.text, "utf-8");
                break;
            case ReceivedPart::Use::Title:
                intake.title = quirevane::common::decode_to_utf8(part.text, "utf-8");
                break;
            case ReceivedPart::Use::Mapping:
                intake.mapping = parse_image_mapping(quirevane::common::decode_to_utf8(part.text, "utf-8"));
                break;
            case ReceivedPart::Use::Image:
                intake.images[part.name] = std::move(part.picture);
                break;
            case ReceivedPart::Use::Skipped:
                break;
        }
    }
    if (!intake.title) {
        console("❌ Missing ebook_title field");
        refuse(response);
        return;
    }
    if (!intake.tabs_text) {
        console("❌ Missing tabs field");
        refuse(response);
        return;
    }
    console(
        fmt::format("✅ Received title: {}, tabs JSON length: {}", *intake.title, intake.tabs_text->size()));
    auto tabs = records::parse_tab_list(*intake.tabs_text);
    if (!tabs) {
        console(fmt::format("❌ JSON parsing error: {}", tabs.error()));
        refuse(response);
        return;
    }
    console(fmt::format("✅ Resolve {} tabs info successfully", tabs->size()));
    // Without a mapping the uploaded images are dropped. The pictures' bytes move into the tabs
    // and from there into the picture store when there is one; the parts go before the payload
    // text is written, and the tabs, moved into the payload record, as soon as it is.
    if (intake.mapping) attach_uploaded_images(*tabs, *intake.mapping, std::move(intake.images));
    parts = {};
    intake.images = {};
    // The window needs the pictures only to hand them back: it gets their references.
    if (state.options.pictures)
        if (auto held = state.options.pictures->hold(*tabs); !held)
            console(fmt::format("⚠️ The pictures go to the window with the tabs: {}", held.error()));
    std::string payload = records::write_compact(TabsReceived{std::move(*tabs), std::move(*intake.title)});
    const HandOverOutcome outcome = hand_over(state, "tabs_ui_ready", "tabs_received", std::move(payload));
    // The body, the tabs and the payload text were each about as large as the request.
    if (received_bytes >= kLargeHandOverBytes) infrastructure::release_free_memory();
    if (outcome == HandOverOutcome::NoWindow) {
        reply_unavailable(response, "The Quirevane window is not ready to take the tabs. Please try again.");
        return;
    }
    reply_success(response, "Tabs received. Please convert them in the desktop application.");
}

void receive_urls(const HttpServerState& state, const httplib::Request& request, httplib::Response& response,
                  const httplib::ContentReader& content) {
    const std::string content_type = request.get_header_value("Content-Type");
    // The media type is judged before any of the body is read.
    if (auto probe = records::parse_urls_request_body(content_type, "");
        !probe && probe.error().status == 415) {
        refuse_unread_body(response, probe.error().status, probe.error().text);
        return;
    }
    // A declared length over the limit was refused before the route ran; a body sent in chunks
    // is held to the limit here.
    std::string body;
    bool over_limit = false;
    const bool complete = content([&](const char* data, std::size_t length) {
        if (body.size() + length > kUrlsBodyLimit) {
            over_limit = true;
            return false;
        }
        body.append(data, length);
        return true;
    });
    if (over_limit) {
        refuse_unread_body(response, kPayloadTooLarge, body_too_large_text(kUrlsBodyLimit));
        return;
    }
    if (!complete) {
        refuse_unread_body(response, kBadRequest, "Failed to read the request body");
        return;
    }
    auto urls_request = records::parse_urls_request_body(content_type, body);
    if (!urls_request) {
        refuse_with_reason(response, urls_request.error().status, urls_request.error().text);
        return;
    }

    const ConsoleWriter& console = state.options.console;
    console("🔄 Received URLs conversion request");
    console(fmt::format("✅ Received title: {}, URLs count: {}", urls_request->ebook_title,
                        urls_request->urls.size()));
    const HandOverOutcome outcome =
        hand_over(state, "urls_ui_ready", "urls_received",
                  records::write_compact(
                      UrlsReceived{std::move(urls_request->ebook_title), std::move(urls_request->urls)}));
    if (outcome == HandOverOutcome::NoWindow) {
        reply_unavailable(response, "The Quirevane window is not ready to take the URLs. Please try again.");
        return;
    }
    reply_success(response, "URLs received. Please convert them in the desktop application.");
}

}  // namespace quirevane::services
