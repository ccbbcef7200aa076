/*
 * Declares the Brotli decompression, which returns the bytes or an error text.
 */
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace quirevane::shell {

std::expected<std::string, std::string> brotli_decompress(std::string_view compressed);

}  // namespace quirevane::shell
