#pragma once

#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "commands/managed_states.hpp"
#include "infrastructure/runtime.hpp"
#include "records/invocation.hpp"
#include "records/json/json_io.hpp"

namespace quirevane {

// A command's reply: the success value as compact JSON text, or the error text.
using CommandOutcome = std::expected<std::string, std::string>;
// Answered exactly once per invocation.
using Reply = std::function<void(CommandOutcome)>;

// One invocation as a handler sees it. The arguments stay the text the page sent; each is read
// from it when the handler asks for it.
struct CommandCall {
    std::string name;
    records::InvocationArguments arguments;
    std::string calling_window_label;
    ManagedStates& states;
    infrastructure::Runtime& runtime;
};

using CommandHandler = std::function<CommandOutcome(const CommandCall& call)>;

enum class CommandMode {
    Sync,   // runs inside dispatch_command on the caller's (main) thread: short local work only
    Async,  // runs as a task of the run time that may block; dispatch_command returns at once
};

struct Command {
    CommandMode mode;
    CommandHandler handler;
};

// Command name -> handler, matched exactly (case-sensitive, no trimming).
using CommandTable = std::unordered_map<std::string, Command>;

// Registering a name twice is a programming error and aborts.
void register_command(CommandTable& table, std::string name, CommandMode mode, CommandHandler handler);

struct Dispatcher {
    CommandTable commands;
    ManagedStates states;
    infrastructure::Runtime* runtime = nullptr;  // &infrastructure::runtime() in the program
};

// Routes one invocation. An unknown name is answered "Command {} not found" at once and gives
// false; a known one gives true and replies once (synchronous commands before returning).
bool dispatch_command(Dispatcher& dispatcher, std::string_view name, records::InvocationArguments arguments,
                      std::string calling_window_label, Reply reply);

// A required argument read as T by the record rules.
template <typename T>
std::expected<T, std::string> read_argument(const CommandCall& call, std::string_view key) {
    return records::read_required_argument<T>(call.arguments, call.name, key);
}

// An optional argument: absent or null gives none.
template <typename T>
std::expected<std::optional<T>, std::string> read_optional_argument(const CommandCall& call,
                                                                    std::string_view key) {
    return records::read_optional_argument<T>(call.arguments, call.name, key);
}

// A success value of a plain JSON value (string, null, number, array of them) as compact text.
CommandOutcome json_result(const nlohmann::json& value);

}  // namespace quirevane
