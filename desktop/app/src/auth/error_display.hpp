#pragma once

#include <fmt/format.h>

#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "infrastructure/app_error.hpp"

namespace quirevane::auth {

// The result with its error turned into "{wording}: {display}", or the bare display when the
// wording is empty.
template <class Value>
std::expected<Value, std::string> with_error_text(std::expected<Value, infrastructure::AppError> result,
                                                  std::string_view wording = {}) {
    if (!result) {
        if (wording.empty()) return std::unexpected(fmt::format("{}", result.error()));
        return std::unexpected(fmt::format("{}: {}", wording, result.error()));
    }
    if constexpr (std::is_void_v<Value>) {
        return {};
    } else {
        return std::move(*result);
    }
}

}  // namespace quirevane::auth
