/*
 * Checks the minisign parsers and verify_file with keys and signatures made by MinisignSigner, and
 * with those of the minisign command where it is installed. The fixture writes a small package
 * before each test. The refusal tests then change one thing at a time (the key, the package bytes
 * or the trusted comment), so the expected error points to that change.
 */
#include "updates/minisign.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "common/base64.hpp"
#include "minisign_signer.hpp"
#include "scratch_folder.hpp"

namespace quirevane::updates {
namespace {

namespace fs = std::filesystem;
using test_support::MinisignSigner;

class Minisign : public ::testing::Test {
protected:
    // Declared before `package`, whose initializer calls folder.path(); members are built in this
    // order.
    test_support::ScratchFolder folder;
    MinisignSigner signer;
    fs::path package = folder.path() / "package.zip";
    std::string content = "the package's bytes";

    void SetUp() override { test_support::write_file(package, content); }

    // Returns the first error of parsing the key, parsing the signature and verifying, in that
    // order. `key_owner` need not be the signer of the signature, which lets a test pair one key
    // with another's signature.
    std::expected<void, std::string> verify(const MinisignSigner& key_owner,
                                            const std::string& signature_file) {
        const auto key = parse_public_key_file(key_owner.public_key_file());
        const auto signature = parse_signature_file(signature_file);
        if (!key) return std::unexpected(key.error());
        if (!signature) return std::unexpected(signature.error());
        return verify_file(*key, *signature, package);
    }
};

TEST_F(Minisign, BothFormsVerifyAgainstTheSigningKey) {
    for (const bool prehashed : {true, false}) {
        const auto verified = verify(signer, signer.signature_file(content, prehashed));
        // The streamed part is evaluated only when the expectation fails, which is when error()
        // holds a text.
        EXPECT_TRUE(verified) << prehashed << ": " << verified.error();
    }
}

TEST_F(Minisign, TheBase64FormsAreTheFilesEncoded) {
    const auto key = parse_public_key_base64(signer.public_key_base64());
    const auto signature = parse_signature_base64(signer.signature_base64(content));
    ASSERT_TRUE(key && signature);
    EXPECT_TRUE(verify_file(*key, *signature, package));
}

TEST_F(Minisign, AnotherKeyATamperedFileAndAForgedCommentAreRefused) {
    const MinisignSigner other;
    // The content matches here, so the key is the only mismatch.
    EXPECT_TRUE(verify(signer, other.signature_file(content))
                    .error()
                    .starts_with("the package was signed with another key ("));

    // The signatures below still cover `content`, one byte less than the file now holds.
    test_support::write_file(package, content + "!");
    for (const bool prehashed : {true, false})
        EXPECT_EQ(verify(signer, signer.signature_file(content, prehashed)).error(),
                  "the package's signature does not verify");

    // Puts the signed bytes back, so the package signature holds again and only the altered
    // comment can be refused.
    test_support::write_file(package, content);
    std::string forged = signer.signature_file(content, true, "timestamp:1");
    forged.replace(forged.find("timestamp:1"), 11, "timestamp:2");
    EXPECT_EQ(verify(signer, forged).error(), "the signature's trusted comment does not verify");
}

TEST_F(Minisign, MalformedFilesAreRefused) {
    EXPECT_FALSE(parse_public_key_file("RWQ...\n"));
    EXPECT_FALSE(parse_public_key_file("untrusted comment: x\nnot base64!\n"));
    // Valid base64, but ten bytes long where a minisign public key has 42.
    EXPECT_FALSE(parse_public_key_file("untrusted comment: x\n" +
                                       quirevane::common::encode_base64("Ed12345678") + "\n"));
    EXPECT_FALSE(parse_public_key_base64("%%%"));
    EXPECT_FALSE(parse_signature_file("untrusted comment: x\n"));
    // Both blocks have the lengths minisign uses, 74 and 64 bytes, but the first starts with "EE",
    // neither of its algorithm marks "Ed" and "ED".
    EXPECT_FALSE(parse_signature_file(
        "untrusted comment: x\n" + quirevane::common::encode_base64(std::string(74, 'E')) +
        "\ntrusted comment: t\n" + quirevane::common::encode_base64(std::string(64, 'x')) + "\n"));
}

// The minisign tool's own files, pre-hashed (its default) and legacy (-l), verify here.
TEST_F(Minisign, SignaturesOfTheMinisignToolVerify) {
    if (std::system("command -v minisign >/dev/null 2>&1") != 0) GTEST_SKIP() << "minisign is not installed";
    const std::string dir = folder.path().string();
    ASSERT_EQ(
        std::system(("cd '" + dir + "' && minisign -G -W -p key.pub -s key.sec >/dev/null 2>&1").c_str()), 0);
    // Both passes write package.minisig, so it has to be read back within the loop.
    for (const std::string legacy : {"", " -l"}) {
        ASSERT_EQ(std::system(("cd '" + dir + "' && minisign -S" + legacy +
                               " -s key.sec -m package.zip -x package.minisig >/dev/null 2>&1")
                                  .c_str()),
                  0);
        const auto key = parse_public_key_file(test_support::read_text(folder.path() / "key.pub"));
        const auto signature =
            parse_signature_file(test_support::read_text(folder.path() / "package.minisig"));
        ASSERT_TRUE(key && signature);
        EXPECT_EQ(signature->prehashed, legacy.empty());
        EXPECT_TRUE(verify_file(*key, *signature, package)) << legacy;
    }
}

}  // namespace
}  // namespace quirevane::updates
