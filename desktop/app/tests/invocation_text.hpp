#pragma once

#include <nlohmann/json.hpp>

#include "records/invocation.hpp"

namespace quirevane::testing {

// The argument object of an invocation as the page sends it: JSON text.
inline records::InvocationArguments invocation_arguments(const nlohmann::json& arguments) {
    return records::InvocationArguments::from_text(arguments.dump()).value();
}

}  // namespace quirevane::testing
