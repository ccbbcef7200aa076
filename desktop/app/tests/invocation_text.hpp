#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "commands/dispatcher.hpp"
#include "records/invocation.hpp"

namespace quirevane::testing {

// The argument object of an invocation as the page sends it: JSON text.
inline records::InvocationArguments invocation_arguments(const nlohmann::json& arguments) {
    return records::InvocationArguments::from_text(arguments.dump()).value();
}

// Dispatches the command from the main window as the page does and waits (at most a minute) for
// its reply; a command that never answers fails the call with "no reply".
inline CommandOutcome invoke_command(Dispatcher& dispatcher, std::string_view name,
                                     const nlohmann::json& arguments = nlohmann::json::object()) {
    auto reply = std::make_shared<std::promise<CommandOutcome>>();
    auto answered = reply->get_future();
    dispatch_command(dispatcher, name, invocation_arguments(arguments), "main",
                     [reply](CommandOutcome outcome) { reply->set_value(std::move(outcome)); });
    if (answered.wait_for(std::chrono::minutes(1)) != std::future_status::ready)
        return std::unexpected("no reply to " + std::string(name));
    return answered.get();
}

}  // namespace quirevane::testing
