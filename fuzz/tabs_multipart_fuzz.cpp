// The bridge's tabs intake on any sequence of multipart parts. The input is split at each "\n\n--"
// into parts; a part's first line is its name, the rest its bytes, handed over in pieces of at
// most 7 bytes as the HTTP server would. The intake must answer without crashing, and a hand-over
// payload must be JSON.

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fake_event_bus.hpp"
#include "oracles.hpp"
#include "services/bridge_intake.hpp"

namespace {

struct Part {
    std::string name;
    std::string_view bytes;
};

std::vector<Part> parts_of(std::string_view input) {
    std::vector<Part> parts;
    while (!input.empty()) {
        const std::size_t end = input.find("\n\n--");
        const std::string_view piece = input.substr(0, end);
        const std::size_t line_end = piece.find('\n');
        parts.push_back({std::string(piece.substr(0, line_end)), line_end == std::string_view::npos
                                                                     ? std::string_view()
                                                                     : piece.substr(line_end + 1)});
        if (end == std::string_view::npos) break;
        input.remove_prefix(end + 4);
    }
    return parts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quirevane::services;
    const auto parts = parts_of(std::string_view(reinterpret_cast<const char*>(data), size));
    quirevane::test_support::FakeEventBus events;
    BridgeOptions options;
    options.ready_wait = std::chrono::milliseconds(0);
    options.console = [](std::string_view) {};
    const HttpServerState state{events, options};

    httplib::Request request;
    request.set_header("Content-Type", "multipart/form-data; boundary=fuzz");
    httplib::Response response;
    const httplib::ContentReader reader(
        [](const httplib::ContentReceiver&) { return false; },
        [&](const httplib::MultipartContentHeader& header, const httplib::ContentReceiver& receiver) {
            for (const auto& part : parts) {
                httplib::MultipartFormData form;
                form.name = part.name;
                if (!header(form)) return false;
                for (std::size_t at = 0; at < part.bytes.size(); at += 7) {
                    const std::string_view piece = part.bytes.substr(at, 7);
                    if (!receiver(piece.data(), piece.size())) return false;
                }
            }
            return true;
        });
    receive_tabs(state, request, response, reader);
    for (const auto& emitted : events.emitted()) {
        if (!nlohmann::json::accept(emitted.text))
            quirevane::fuzz::fail("a hand-over payload is not JSON", emitted.text);
    }
    return 0;
}
