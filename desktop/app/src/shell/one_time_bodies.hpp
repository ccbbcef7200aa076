#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quirevane::shell {

// Texts too large for a script call between the shell and a page: event messages and replies the
// page fetches, invocations the page uploads. Each is kept for one window under an unguessable
// address on the program's own scheme and given out once, for that window, then dropped.
// Main thread only.
class OneTimeBodies {
public:
    using Text = std::shared_ptr<const std::string>;

    // Keeps `text` for the window and returns the path the page fetches it from.
    std::string keep(const std::string& window_label, Text text);
    // The text kept under `path` for the window, removed from the store; none when the path is
    // unknown, already taken or kept for another window.
    std::optional<Text> take(std::string_view window_label, std::string_view path);
    // A reloaded or closed page fetches nothing more.
    void forget_window(std::string_view window_label);
    std::size_t size() const { return kept_.size(); }

private:
    struct Kept {
        std::string window_label;
        Text text;
    };
    std::map<std::string, Kept, std::less<>> kept_;  // by path
};

// Texts from this size on go to the page as a one-time body instead of inside the script call.
inline constexpr std::size_t one_time_body_threshold = 64 * 1024;
// Where the bodies lie under the program's own origin; no asset of the front end is served there.
inline constexpr std::string_view one_time_body_prefix = "/.quirevane/body/";
// Where the page uploads an invocation too large for a script message.
inline constexpr std::string_view upload_path = "/.quirevane/upload";

}  // namespace quirevane::shell
