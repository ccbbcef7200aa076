#pragma once

// One drawing process (quirevane-svg-draw) that serves many pictures, one at a time, over a
// socket. It sets its memory bound on itself at start and the CPU bound of each picture before
// that picture; here each picture is bounded in wall time and in the size of its answer, and a
// process that ran out of a bound, died or grew is no longer usable and ends with its owner.

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/owned_descriptor.hpp"

namespace converter_core {

struct CanvasSize;

class DrawingProcess {
public:
    static std::expected<DrawingProcess, std::string> start(const std::filesystem::path& program);

    DrawingProcess(DrawingProcess&& other) noexcept;
    DrawingProcess& operator=(DrawingProcess&& other) noexcept;
    DrawingProcess(const DrawingProcess&) = delete;
    DrawingProcess& operator=(const DrawingProcess&) = delete;
    // Kills the process, if it still runs, and reaps it.
    ~DrawingProcess();

    // The PNG bytes of the picture drawn fitted into `canvas`, or why it could not be drawn.
    std::expected<std::vector<std::uint8_t>, std::string> draw(std::string_view svg, CanvasSize canvas);

    // Whether the process can take another picture: it has not died, overrun or grown too large.
    bool usable() const { return usable_; }

    // Whether the process still waits for a picture: an idle process writes nothing, so anything
    // to read on its socket, or its end, means it died (its reason is then reaped with it).
    bool waiting();

    // Whether the last picture was lost to the process being killed from outside before it
    // answered (SIGKILL that this side did not send): a death the picture did not cause, unlike
    // running out of a bound of its own.
    bool killed_from_outside() const { return killed_from_outside_; }

private:
    DrawingProcess(pid_t pid, quirevane::common::OwnedDescriptor channel);
    std::string end_with_reason(bool killed_for_time, bool closed = false);
    void retire_when_grown();

    pid_t pid_ = -1;
    quirevane::common::OwnedDescriptor channel_;
    bool usable_ = true;
    bool killed_from_outside_ = false;
};

// Ends every drawing process the program started, busy or idle, and reaps it; a drawing busy on
// another thread then fails, and no process is started afterwards. For the program's exit.
void end_drawing_processes();

// How many drawing processes this program has started, for the tests of their reuse.
std::size_t drawing_processes_started();

}  // namespace converter_core
