#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/window_operations.hpp"

namespace quirevane::test_support {

// Window operations without a display, for the tests of the desktop's components (a test that
// includes it sees the shell's headers): keeps the windows opened by label and records every
// request in order as "<step> <label>"; the step named in `fail_at` fails. Any thread.
class FakeWindowOperations : public WindowOperations {
public:
    std::string fail_at;

    std::expected<void, std::string> show(std::string_view label) override { return record("show", label); }
    std::expected<void, std::string> unminimize(std::string_view label) override {
        return record("unminimize", label);
    }
    std::expected<void, std::string> focus(std::string_view label) override { return record("focus", label); }
    std::expected<void, std::string> set_always_on_top(std::string_view label, bool on_top) override {
        return record(on_top ? "on_top" : "not_on_top", label);
    }

    std::expected<void, std::string> open_window(const WindowOpening& opening) override {
        if (auto recorded = record("open", opening.label); !recorded) return recorded;
        std::lock_guard lock(mutex_);
        if (!windows_.emplace(opening.label, opening).second)
            return std::unexpected("a window labelled " + opening.label + " already exists");
        return {};
    }
    bool has_window(std::string_view label) override {
        std::lock_guard lock(mutex_);
        return windows_.contains(std::string(label));
    }
    std::expected<void, std::string> close_window(std::string_view label) override {
        if (auto recorded = record("close", label); !recorded) return recorded;
        std::lock_guard lock(mutex_);
        if (windows_.erase(std::string(label)) == 0)
            return std::unexpected("window not found: " + std::string(label));
        return {};
    }

    // How the open window with the label was asked for.
    std::optional<WindowOpening> opened(std::string_view label) {
        std::lock_guard lock(mutex_);
        auto found = windows_.find(std::string(label));
        if (found == windows_.end()) return std::nullopt;
        return found->second;
    }
    std::vector<std::string> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // Waits (bounded) until the call `<step> <label>` has been made.
    bool wait_for(const std::string& call) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(60), [&] {
            return std::find(calls_.begin(), calls_.end(), call) != calls_.end();
        });
    }

private:
    std::expected<void, std::string> record(const std::string& step, std::string_view label) {
        std::lock_guard lock(mutex_);
        calls_.push_back(step + " " + std::string(label));
        changed_.notify_all();
        if (step == fail_at) return std::unexpected(std::string("boom"));
        return {};
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> calls_;
    std::map<std::string, WindowOpening> windows_;
};

}  // namespace quirevane::test_support
