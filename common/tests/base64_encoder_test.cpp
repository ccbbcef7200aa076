/*
 * Checks the encoder against fixed pairs and then against the strict decoder on a large input.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/base64.hpp"

namespace quirevane::common {
namespace {

TEST(EncodeBase64, StandardAlphabetWithPadding) {
    // The lengths cover each padding: two signs, one and none. The last bytes split into the
    // values 62, 63, 62, 63, the two symbols that differ between Base64 alphabets.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xfb\xff\xbf", "+/+/"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(encode_base64(bytes), text) << text;
}

TEST(EncodeBase64, LargeInputIsOneLineThatDecodesBack) {
    // 7 MiB and one byte leaves two over a multiple of three, so the long text ends in padding.
    std::string bytes(7U << 20 | 1U, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 % 251);
    const std::string text = encode_base64(bytes);
    EXPECT_EQ(text.size(), (bytes.size() + 2) / 3 * 4);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    const auto decoded = decode_base64_strict(text);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(std::string(decoded->begin(), decoded->end()), bytes);
}

}  // namespace
}  // namespace quirevane::common
