#include "commands/dispatcher.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <utility>

#include "infrastructure/logging.hpp"
#include "infrastructure/memory_release.hpp"

namespace quirevane {

namespace {

// An invocation from this size on gives its memory back to the system once it has been answered.
constexpr std::size_t kLargeInvocationBytes = 8 * 1'048'576;

// A library exception that escapes a handler becomes the command's error instead of ending the
// process.
CommandOutcome run_handler(const CommandHandler& handler, const CommandCall& call) {
    try {
        return handler(call);
    } catch (const std::exception& error) {
        infrastructure::log_target("quirevane")->error("Command {} failed: {}", call.name, error.what());
        return std::unexpected(std::string(error.what()));
    } catch (...) {
        infrastructure::log_target("quirevane")
            ->error("Command {} failed with an unknown exception", call.name);
        return std::unexpected(std::string("unknown error"));
    }
}

}  // namespace

void register_command(CommandTable& table, std::string name, CommandMode mode, CommandHandler handler) {
    auto [entry, inserted] = table.try_emplace(name, Command{mode, std::move(handler)});
    if (!inserted) {
        std::fprintf(stderr, "command %s registered twice\n", name.c_str());
        std::abort();
    }
}

bool dispatch_command(Dispatcher& dispatcher, std::string_view name, records::InvocationArguments arguments,
                      std::string calling_window_label, Reply reply) {
    const auto found = dispatcher.commands.find(std::string(name));
    if (found == dispatcher.commands.end()) {
        reply(std::unexpected(fmt::format("Command {} not found", name)));
        return false;
    }
    auto call = std::make_shared<CommandCall>(CommandCall{std::string(name), std::move(arguments),
                                                          std::move(calling_window_label), dispatcher.states,
                                                          *dispatcher.runtime});
    const Command& command = found->second;
    if (command.mode == CommandMode::Sync) {
        reply(run_handler(command.handler, *call));
        return true;
    }
    dispatcher.runtime->spawn_blocking([handler = command.handler, call, reply = std::move(reply)]() mutable {
        reply(run_handler(handler, *call));
        // A large invocation (tabs with their pictures) leaves the pages of its text and of the
        // records read from it with the allocator; they go back once the call is gone.
        const bool large = call->arguments.text().size() >= kLargeInvocationBytes;
        call.reset();
        if (large) infrastructure::release_free_memory();
    });
    return true;
}

CommandOutcome json_result(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace quirevane
