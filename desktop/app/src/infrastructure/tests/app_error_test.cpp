/*
 * Pins the exact text shown for the listed error kinds, and the translation of converter_core
 * error kinds into AppErrorKind. The tests build errors from a kind and a detail and compare what
 * app_error_message() or fmt makes of them, so a changed prefix fails here.
 */
#include "infrastructure/app_error.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <system_error>

namespace quirevane::infrastructure {
namespace {

using Engine = converter_core::ConverterError::Kind;

TEST(AppError, EveryKindShowsItsPrefixThenTheDetail) {
    // Close neighbours are separate kinds with their own wording: Auth and Authentication, Io and
    // FileOperation, Json and Parse.
    const std::pair<AppErrorKind, const char*> cases[] = {
        {AppErrorKind::Io, "I/O error: "},
        {AppErrorKind::Request, "Request error: "},
        {AppErrorKind::Processing, "Processing error: "},
        {AppErrorKind::FileOperation, "File operation error: "},
        {AppErrorKind::S3, "S3 operation error: "},
        {AppErrorKind::Config, "Configuration error: "},
        {AppErrorKind::Base64, "Base64 decode error: "},
        {AppErrorKind::Json, "JSON serialization/deserialization error: "},
        {AppErrorKind::NotFound, "Not Found: "},
        {AppErrorKind::BadRequest, "Bad Request: "},
        {AppErrorKind::Internal, "Internal Error: "},
        {AppErrorKind::Network, "Network Error: "},
        {AppErrorKind::Authentication, "Authentication Error: "},
        {AppErrorKind::Auth, "Auth Error: "},
        {AppErrorKind::Api, "API Error: "},
        {AppErrorKind::Parse, "Parse Error: "},
    };
    for (const auto& [kind, prefix] : cases) {
        EXPECT_EQ(app_error_message({kind, "detail"}), std::string(prefix) + "detail");
        EXPECT_EQ(app_error_message({kind, ""}), prefix) << "an empty detail leaves the prefix alone";
    }
}

TEST(AppError, FormatsAsItsDisplayText) {
    // The result carries two prefixes, the caller's and the kind's, because formatting an AppError
    // inserts its full display text and not just the detail.
    const AppError error{AppErrorKind::Internal, "Cannot determine application data directory"};
    EXPECT_EQ(fmt::format("Failed to read device ID: {}", error),
              "Failed to read device ID: Internal Error: Cannot determine application data directory");
}

TEST(AppError, IoErrorCarriesTheOperatingSystemText) {
    // The expected text is taken from the code itself, since the wording for ENOENT belongs to the
    // C library and may differ between platforms.
    const std::error_code code(ENOENT, std::generic_category());
    EXPECT_EQ(app_error_message(io_error_from(code)), "I/O error: " + code.message());
}

TEST(AppError, EngineErrorsMapKindByKind) {
    struct Case {
        Engine engine;
        AppErrorKind kind;
        const char* shown;
    };
    // Zip is the one row whose detail changes: it shares FileOperation with File, so "Zip error: "
    // is put before "abc" to keep the two apart.
    const Case cases[] = {
        {Engine::Io, AppErrorKind::Io, "I/O error: abc"},
        {Engine::Processing, AppErrorKind::Processing, "Processing error: abc"},
        {Engine::File, AppErrorKind::FileOperation, "File operation error: abc"},
        {Engine::Base64, AppErrorKind::Base64, "Base64 decode error: abc"},
        {Engine::Json, AppErrorKind::Json, "JSON serialization/deserialization error: abc"},
        {Engine::Parse, AppErrorKind::Parse, "Parse Error: abc"},
        {Engine::Network, AppErrorKind::Network, "Network Error: abc"},
        {Engine::Zip, AppErrorKind::FileOperation, "File operation error: Zip error: abc"},
    };
    for (const auto& c : cases) {
        const AppError mapped = app_error_from_converter_error({c.engine, "abc"});
        // The shown text labels the row in a failure, as one assertion serves the whole table.
        EXPECT_EQ(mapped.kind, c.kind) << c.shown;
        EXPECT_EQ(app_error_message(mapped), c.shown);
    }
}

}  // namespace
}  // namespace quirevane::infrastructure
