#pragma once

#include <httplib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "services/hand_over_pictures.hpp"
#include "shell/event_bus.hpp"

namespace quirevane::services {

inline constexpr std::size_t kLargeBodyLimit = 209'715'200;  // /, /health and /api/tabs
inline constexpr std::size_t kUrlsBodyLimit = 2'097'152;     // /api/urls

// Writes one console line (the line break is added by the writer).
using ConsoleWriter = std::function<void(std::string_view line)>;

// One line on standard output, its control characters escaped.
void print_console_line(std::string_view line);

struct BridgeOptions {
    // How long an intake request waits for the window's ready reply.
    std::chrono::milliseconds ready_wait{10'000};
    // How long received input is held for a window whose page does not listen yet (one that is
    // still starting) before the request is refused.
    std::chrono::milliseconds page_wait{30'000};
    ConsoleWriter console = print_console_line;
    // Where the pictures of received tabs are held while the window shows them; without it, the
    // tabs carry their picture bytes to the window.
    std::shared_ptr<HandOverPictures> pictures = nullptr;
};

// What every route receives: the event bus to the windows and the bridge's options.
struct HttpServerState {
    shell::EventBus& events;
    BridgeOptions options;
};

enum class HandOverOutcome { Delivered, NoWindow };

// The hand-over of received input to the window: held until a window's page listens to
// `received_event` (at most options.page_wait, else NoWindow), then a one-time listener for
// `ready_event`, then `received_event` with `payload` to every window, then a wait of at most
// options.ready_wait for the listener. A listener whose wait ran out is removed. The payload (JSON
// text) is moved on, not copied.
HandOverOutcome hand_over(const HttpServerState& state, std::string_view ready_event,
                          std::string_view received_event, std::string payload);

// The reason of a 413: "Request body is larger than the limit of {limit} bytes".
std::string body_too_large_text(std::size_t limit);

// 503 for an intake request whose body finds no room among the bodies being received: a JSON
// reply that asks to send it again, with Retry-After. The body was not read.
void refuse_busy_upload(httplib::Response& response);

// 408 for an intake request whose body did not arrive within `deadline`: a JSON reply that says
// so; the rest of the body was not read.
void refuse_late_upload(httplib::Response& response, std::chrono::milliseconds deadline);

// 408 for an intake request whose body came so slowly that it was cut to make room for others.
void refuse_cut_upload(httplib::Response& response);

// GET / and /health.
void handle_health(httplib::Response& response);

// POST /api/tabs: multipart fields tabs, ebook_title, image_mapping and image_* parts.
void receive_tabs(const HttpServerState& state, const httplib::Request& request, httplib::Response& response,
                  const httplib::ContentReader& content);

// POST /api/urls: a JSON UrlsRequest of at most kUrlsBodyLimit bytes.
void receive_urls(const HttpServerState& state, const httplib::Request& request, httplib::Response& response,
                  const httplib::ContentReader& content);

}  // namespace quirevane::services
