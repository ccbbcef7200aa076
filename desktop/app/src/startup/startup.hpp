#pragma once

#include <memory>
#include <span>

#include "commands/managed_states.hpp"
#include "shell/asset_table.hpp"

namespace quirevane::shell {
class WindowShell;
}

namespace quirevane {

// The program's start-up: configuration, the instance lock of the data folder, the two stores,
// the service client, the user settings, the command table, the application context (on a thread
// with an 8 MiB stack), then the window shell with its log outputs, the setup hook and the event
// loop. Gives the exit code: 1 when one of the first six steps fails, 101 when the context cannot
// be built or the shell cannot run, 0 when the last window has closed. When another program holds
// the data folder it is asked to bring its window to the front instead: 0 when it did, 1 when it
// did not answer.
int run_application(int argc, char** argv, std::span<const shell::EmbeddedAsset> assets);

// The setup hook: run once by start-up after the shell's log outputs are set up and before the
// event loop. Logs the start and spawns the local HTTP server as a task that lives until exit.
void setup_app(shell::WindowShell& shell, const ManagedStates& states);

}  // namespace quirevane
