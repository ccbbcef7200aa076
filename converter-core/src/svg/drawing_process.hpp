#pragma once

// One drawing process (quirevane-svg-draw) that serves many pictures, one at a time, over a
// socket. It sets its memory bound on itself at start and the CPU bound of each picture before
// that picture; here each answer is bounded in size, and a process that stopped, or hung without
// using CPU time for svg_drawing_stall_seconds, is ended. A process that ran out of a bound, died
// or grew is no longer usable and ends with its owner.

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
struct SvgDrawing;
struct DrawingFailure;

class DrawingProcess {
public:
    static std::expected<DrawingProcess, std::string> start(const std::filesystem::path& program);

    DrawingProcess(DrawingProcess&& other) noexcept;
    DrawingProcess& operator=(DrawingProcess&& other) noexcept;
    DrawingProcess(const DrawingProcess&) = delete;
    DrawingProcess& operator=(const DrawingProcess&) = delete;
    // Kills the process, if it still runs, and reaps it.
    ~DrawingProcess();

    // The picture drawn fitted into `canvas`: the CPU time that took, and its PNG bytes when that
    // was over `budget_microseconds`; or why it could not be drawn.
    std::expected<SvgDrawing, DrawingFailure> draw(std::string_view svg, CanvasSize canvas,
                                                   std::uint32_t budget_microseconds);

    // Whether the process can take another picture: it has not died, overrun or grown too large.
    bool usable() const { return usable_; }

    // Whether the process still waits for a picture: an idle process writes nothing, so anything
    // to read on its socket, or its end, means it died (its reason is then reaped with it). One
    // stopped from outside while idle is found stalled at its next picture, which is then drawn
    // on a fresh process.
    bool waiting();

    // Whether the last picture was lost to an end of the process it did not cause: a signal from
    // outside (any but running out of CPU time or memory and the faults these bring), a stop, or
    // a hang without CPU time; unlike running out of a bound of its own.
    bool ended_from_outside() const { return ended_from_outside_; }

private:
    enum class Ending { asked, stalled, closed };

    DrawingProcess(pid_t pid, quirevane::common::OwnedDescriptor channel);
    DrawingFailure end_with_reason(Ending ending);

    pid_t pid_ = -1;
    quirevane::common::OwnedDescriptor channel_;
    bool usable_ = true;
    bool ended_from_outside_ = false;
};

// Ends every drawing process the program started, busy or idle, and reaps it; a drawing busy on
// another thread then fails, and no process is started afterwards. For the program's exit.
void end_drawing_processes();

// How many drawing processes this program has started, for the tests of their reuse.
std::size_t drawing_processes_started();

}  // namespace converter_core
