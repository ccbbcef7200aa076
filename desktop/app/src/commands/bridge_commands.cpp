/*
 * Tells the window whether the bridge got its port and whether a given port could serve it. Both
 * handlers read the shared call.states.bridge_status, which may be null. A problem found is a
 * successful answer holding its text, while the error path is left for an unreadable argument.
 */
#include "commands/bridge_commands.hpp"

#include <chrono>
#include <cstdint>

#include "services/bridge_status.hpp"

namespace quirevane::commands {

namespace {

// The bind at start-up takes a moment; a page that asks sooner waits for it this long at most.
constexpr std::chrono::seconds kBindWait{10};

CommandOutcome get_bridge_status(const CommandCall& call) {
    const auto& status = call.states.bridge_status;
    // Without a status object there is no wait, and the answer is null just as for a bridge
    // without a problem.
    const auto problem = status ? status->problem(kBindWait) : std::nullopt;
    return problem ? json_result(*problem) : json_result(nullptr);
}

CommandOutcome check_http_port(const CommandCall& call) {
    // Read as 64 bits, so a number such as 70000 reaches http_port_problem unchanged instead of
    // being cut to 16 bits.
    auto port = read_argument<std::int64_t>(call, "port");
    if (!port) return std::unexpected(std::move(port.error()));
    const auto& status = call.states.bridge_status;
    const auto problem = services::http_port_problem(*port, status ? status->listening_port() : std::nullopt);
    return problem ? json_result(*problem) : json_result(nullptr);
}

}  // namespace

void register_bridge_commands(CommandTable& table) {
    register_command(table, "get_bridge_status", CommandMode::Async, get_bridge_status);
    register_command(table, "check_http_port", CommandMode::Async, check_http_port);
}

}  // namespace quirevane::commands
