#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quirevane::shell {

// Texts handed between a page and the shell over the program's own scheme instead of a script
// message or a script call: the large invocations a page uploads, and the large replies a page
// fetches. Each is kept for one window under an unguessable address below the store's path and
// given out once, for that window, then dropped. Main thread only.
class KeptTexts {
public:
    using Text = std::shared_ptr<const std::string>;

    explicit KeptTexts(std::string_view base_path) : base_path_(base_path) {}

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
    std::string base_path_;
    std::map<std::string, Kept, std::less<>> kept_;  // by address
};

// Where the page uploads an invocation; the addresses of kept uploads lie below it.
inline constexpr std::string_view upload_path = "/.quirevane/upload";
// The header in which the page gives the upload's length in bytes.
inline constexpr const char* upload_length_header = "X-Quirevane-Upload-Length";
// The addresses of the replies a page fetches lie below this path.
inline constexpr std::string_view reply_path = "/.quirevane/reply";

}  // namespace quirevane::shell
