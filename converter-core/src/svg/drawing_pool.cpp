/*
 * Hands each picture a drawing process and keeps the number of processes within a limit. A call to
 * draw takes a place, starts a process there if it got none, draws outside the lock, and gives the
 * place back, which wakes one waiting picture. The mutex guards the idle list, the count of places
 * and the times that decide when another process may start. A background thread ends processes
 * that have been idle too long.
 */
#include "engine/svg/drawing_pool.hpp"

#include <algorithm>
#include <string>
#include <utility>

namespace converter_core {

// A limit of 0 is raised to 1, since with no places take_place would wait forever.
DrawingPool::DrawingPool(std::filesystem::path program, std::size_t most, DrawingPoolTimes times)
    : program_(std::move(program)),
      most_(std::max<std::size_t>(1, most)),
      times_(times),
      idle_ender_([this](std::stop_token stop) { end_idle_processes(stop); }) {}

DrawingPool::~DrawingPool() {
    idle_ender_.request_stop();
    idle_ender_.join();
    // Filled under the lock but destroyed after it, so that killing and reaping the processes
    // holds up no other thread.
    std::vector<Idle> idle;
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
        idle.swap(idle_);
    }
    freed_.notify_all();
}

std::size_t DrawingPool::running() {
    std::lock_guard lock(mutex_);
    return places_taken_;
}

std::optional<std::optional<DrawingProcess>> DrawingPool::take_place() {
    std::unique_lock lock(mutex_);
    const Clock::time_point waiting_since = Clock::now();
    for (;;) {
        if (ended_) return std::nullopt;
        while (!idle_.empty()) {
            // The process idle for the shortest time is taken, so surplus ones age at the front
            // until they are ended.
            DrawingProcess process = std::move(idle_.back().process);
            idle_.pop_back();
            if (process.waiting()) return std::optional<DrawingProcess>(std::move(process));
            --places_taken_;  // it died while it waited, and is reaped
        }
        if (places_taken_ >= most_) {
            freed_.wait(lock);
            continue;
        }
        const Clock::time_point now = Clock::now();
        // With the default times, a picture waiting since 0 ms, a process freed at 60 ms and the
        // last start long past and answered, this gives 160 ms. Further frees push it back, but
        // not past 500 ms.
        const Clock::time_point may_start =
            places_taken_ == 0
                ? now
                : std::max(
                      {last_start_ + (first_answer_awaited_ ? times_.start_anyway_after : times_.start_after),
                       std::min(std::max(waiting_since, last_freed_) + times_.start_after,
                                waiting_since + times_.start_anyway_after)});
        if (now >= may_start) {
            // Counted before the process exists, because the caller starts it without the lock.
            ++places_taken_;
            last_start_ = now;
            first_answer_awaited_ = true;
            return std::optional<DrawingProcess>();
        }
        freed_.wait_until(lock, may_start);
    }
}

void DrawingPool::give_back(std::optional<DrawingProcess> process, bool started) {
    {
        std::lock_guard lock(mutex_);
        if (started) first_answer_awaited_ = false;
        if (process && process->usable() && !ended_) {
            last_freed_ = Clock::now();
            idle_.push_back({std::move(*process), last_freed_});
            idle_added_.notify_one();
        } else {
            --places_taken_;  // one that cannot draw again ends with `process`, past the lock
        }
    }
    freed_.notify_one();
}

void DrawingPool::end_idle_processes(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
        if (idle_.empty()) {
            idle_added_.wait(lock, stop, [&] { return !idle_.empty(); });
            continue;
        }
        const Clock::time_point end_at = idle_.front().since + times_.idle_end;
        if (Clock::now() < end_at) {
            // New arrivals need not cut this sleep short, as they join the back and are due later.
            idle_added_.wait_until(lock, stop, end_at, [] { return false; });
            continue;
        }
        std::optional<DrawingProcess> longest_idle(std::move(idle_.front().process));
        idle_.erase(idle_.begin());
        --places_taken_;
        lock.unlock();
        longest_idle.reset();  // killed and reaped
        freed_.notify_one();
        lock.lock();
    }
}

std::expected<SvgDrawing, DrawingFailure> DrawingPool::draw(std::string_view svg, CanvasSize canvas,
                                                            std::uint32_t budget_microseconds) {
    std::optional<std::optional<DrawingProcess>> place = take_place();
    if (!place) return std::unexpected(DrawingFailure{"the program is ending", false});
    std::optional<DrawingProcess> process = std::move(*place);
    const bool fresh = !process;
    for (int attempt = 0;; ++attempt) {
        if (!process) {
            auto started = DrawingProcess::start(program_);
            if (!started) {
                give_back(std::nullopt, fresh);
                return std::unexpected(DrawingFailure{std::move(started.error()), false});
            }
            process.emplace(std::move(*started));
        }
        auto drawn = process->draw(svg, canvas, budget_microseconds);
        if (drawn || !process->ended_from_outside() || attempt > 0) {
            give_back(std::move(process), fresh);
            return drawn;
        }
        // The retry keeps its place and starts a new process at once, without the delays of
        // take_place.
        process.reset();
    }
}

}  // namespace converter_core
