#pragma once

// The drawing processes that draw a program's pictures, started as pictures wait for them: the
// first picture starts one, and another only when a picture waits and none has come free for a
// while, up to a most. A process that waits for a picture too long ends,
// so that idle processes hold no memory once the pictures are drawn.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/svg/drawing.hpp"
#include "engine/svg/drawing_process.hpp"

namespace converter_core {

struct DrawingPoolTimes {
    // A picture that waits starts another process when no process has come free for this long,
    // about what a start costs, or when it has waited `start_anyway_after` in all: a page of quick
    // pictures keeps to one process, while slow ones soon have as many as may draw at once. One
    // such start comes at most every `start_after`, and none while the last one started has not
    // answered its first picture (it may still be setting itself up), unless that took
    // `start_anyway_after`.
    std::chrono::milliseconds start_after{100};
    std::chrono::milliseconds start_anyway_after{500};
    // How long a process may wait for a picture before it is ended.
    std::chrono::milliseconds idle_end{5000};
};

class DrawingPool {
public:
    DrawingPool(std::filesystem::path program, std::size_t most, DrawingPoolTimes times = {});
    DrawingPool(const DrawingPool&) = delete;
    DrawingPool& operator=(const DrawingPool&) = delete;
    // Ends the processes waiting for a picture; drawings still under way end their own.
    ~DrawingPool();

    // The picture drawn on one of the pool's processes (see draw_svg). A picture whose process was
    // ended in a way it did not cause is drawn once more on a fresh process.
    std::expected<SvgDrawing, DrawingFailure> draw(std::string_view svg, CanvasSize canvas,
                                                   std::uint32_t budget_microseconds);

    // How many processes run, busy or waiting, for the tests of how many start.
    std::size_t running();

private:
    using Clock = std::chrono::steady_clock;

    struct Idle {
        DrawingProcess process;
        Clock::time_point since;
    };

    // A place among the processes for the next picture: a process waiting for one, or none when
    // the caller is to start one there; nothing once the program ends.
    std::optional<std::optional<DrawingProcess>> take_place();
    // Gives the place back, with its process when that can take another picture; `started` when
    // the process was started for the picture it just drew.
    void give_back(std::optional<DrawingProcess> process, bool started);
    void end_idle_processes(std::stop_token stop);

    const std::filesystem::path program_;
    const std::size_t most_;
    const DrawingPoolTimes times_;
    std::mutex mutex_;
    std::condition_variable freed_;           // a process came free, or a place
    std::condition_variable_any idle_added_;  // a process began to wait for a picture
    std::vector<Idle> idle_;                  // the longest idle first
    std::size_t places_taken_ = 0;            // processes busy or waiting, and those starting
    Clock::time_point last_start_{};
    Clock::time_point last_freed_{};
    bool first_answer_awaited_ = false;  // from the process started last
    bool ended_ = false;
    std::jthread idle_ender_;
};

}  // namespace converter_core
