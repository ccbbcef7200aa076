/*
 * Files each text under a fixed prefix plus a random id, for one window to take once unless
 * forget_window drops it first.
 */
#include "shell/one_time_bodies.hpp"

#include "uuid.hpp"

namespace quirevane::shell {

std::string OneTimeBodies::keep(const std::string& window_label, Text text) {
    std::string path = std::string(one_time_body_prefix) + converter_core::random_uuid();
    kept_.insert_or_assign(path, Kept{window_label, std::move(text)});
    return path;
}

std::optional<OneTimeBodies::Text> OneTimeBodies::take(std::string_view window_label, std::string_view path) {
    auto it = kept_.find(path);
    if (it == kept_.end() || it->second.window_label != window_label) return std::nullopt;
    // Moved out before the erase, which destroys the entry and would leave `it` pointing at
    // nothing.
    Text text = std::move(it->second.text);
    kept_.erase(it);
    return text;
}

void OneTimeBodies::forget_window(std::string_view window_label) {
    std::erase_if(kept_, [&](const auto& entry) { return entry.second.window_label == window_label; });
}

}  // namespace quirevane::shell
