#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quirevane::shell {

// Invocation texts too large for a script message, which a page uploads to the program's own
// scheme before it names them in a small one. Each is kept for the window that uploaded it under
// an unguessable address and given out once, for that window, then dropped. Main thread only.
class Uploads {
public:
    using Text = std::shared_ptr<const std::string>;

    // Keeps `text` for the window and returns the address that names it.
    std::string keep(const std::string& window_label, Text text);
    // The text kept under `address` for the window, removed from the store; none when the address
    // is unknown, already taken or kept for another window.
    std::optional<Text> take(std::string_view window_label, std::string_view address);
    // A reloaded or closed page names nothing more.
    void forget_window(std::string_view window_label);
    std::size_t size() const { return kept_.size(); }

private:
    struct Kept {
        std::string window_label;
        Text text;
    };
    std::map<std::string, Kept, std::less<>> kept_;  // by address
};

// Where the page uploads an invocation; the addresses of kept texts lie below it.
inline constexpr std::string_view upload_path = "/.quirevane/upload";
// The header in which the page gives the upload's length in bytes.
inline constexpr const char* upload_length_header = "X-Quirevane-Upload-Length";

}  // namespace quirevane::shell
