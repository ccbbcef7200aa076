#include <gtest/gtest.h>

#include "services/bridge_intake.hpp"

namespace quirevane::services {
namespace {

// A title the client sent cannot write a line of its own on the console.
TEST(ConsoleLine, IsOneLineWhateverTheTextHolds) {
    ::testing::internal::CaptureStdout();
    print_console_line("✅ Received title: A\n[2026-12-16][00:00:00][quirevane][ERROR] FORGED\r\x1B[2K");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "✅ Received title: A\\n[2026-12-16][00:00:00][quirevane][ERROR] FORGED\\r\\x1B[2K\n");
}

}  // namespace
}  // namespace quirevane::services
