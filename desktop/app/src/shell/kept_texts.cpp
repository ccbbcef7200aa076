/*
 * Holds each text in a map under a fresh random address until take moves it out or forget_window
 * drops it.
 */
#include "shell/kept_texts.hpp"

#include "common/uuid.hpp"

namespace quirevane::shell {

std::string KeptTexts::keep(const std::string& window_label, Text text) {
    std::string address = base_path_ + "/" + quirevane::common::random_uuid();
    kept_.insert_or_assign(address, Kept{window_label, std::move(text)});
    return address;
}

std::optional<KeptTexts::Text> KeptTexts::take(std::string_view window_label, std::string_view address) {
    auto it = kept_.find(address);
    // An address kept for another window gets the same answer as an unknown one, and the entry
    // stays for its own window.
    if (it == kept_.end() || it->second.window_label != window_label) return std::nullopt;
    Text text = std::move(it->second.text);
    kept_.erase(it);
    return text;
}

void KeptTexts::forget_window(std::string_view window_label) {
    std::erase_if(kept_, [&](const auto& entry) { return entry.second.window_label == window_label; });
}

}  // namespace quirevane::shell
