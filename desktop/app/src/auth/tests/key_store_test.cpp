/*
 * Drives the three e-mail commands against a store in a temporary home and inspects the files they
 * leave: modes, sizes, sealed content, and what stays untouched after a failure. The fixture's
 * helpers open the store with the same functions as the commands, so they also see what a later
 * run would see. Damaged stores are made by writing secure_keys.dat or key.dat directly. The last
 * test covers sealing by itself, without files.
 */
#include "auth/key_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "auth/stored_email.hpp"
#include "common/base64.hpp"
#include "common/file_io.hpp"
#include "records/json/json_io.hpp"
#include "temporary_home.hpp"

namespace quirevane::auth {
namespace {

namespace fs = std::filesystem;
using Answer = std::expected<std::optional<std::string>, std::string>;

class KeyStore : public ::testing::Test {
protected:
    // Must stay the first member: members are initialised in order of declaration, and the paths
    // below are built from this home.
    test_support::TemporaryHome home;
    fs::path folder = home.config_dir() / "quirevane";
    fs::path key_file = folder / "key.dat";
    fs::path store_file = folder / "secure_keys.dat";

    std::string read(const fs::path& path) const {
        // A failed read gives a marker text, so the comparison fails with something readable
        // instead of stopping the test.
        return quirevane::common::read_whole_file(path).value_or("<unreadable>");
    }
    static void write(const fs::path& path, std::string_view content) {
        // The stream is a temporary that closes at the end of the statement, so the content is in
        // the file before the next command reads it. It replaces what was there but makes no
        // folders.
        std::ofstream(path, std::ios::binary) << content;
    }
    static unsigned mode_of(const fs::path& path) {
        struct stat info {};
        EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
        // Keeps the nine permission bits and drops the file type, so the result compares directly
        // with 0600 or 0700.
        return info.st_mode & 0777U;
    }
    StoreKey store_key() const {
        // Opening the manager makes a key when there is none, so tests that expect an untouched
        // folder must look at the files before calling this.
        auto manager = open_key_manager();
        EXPECT_TRUE(manager);
        return manager ? manager->key : StoreKey{};
    }
    records::SecureKeyStorage stored_record() const {
        auto manager = open_key_manager();
        EXPECT_TRUE(manager);
        auto storage = load_key_storage(*manager);
        // error() may be called only when there is no value, hence the condition inside the
        // message.
        EXPECT_TRUE(storage) << (storage ? "" : storage.error().detail);
        return storage.value_or(records::SecureKeyStorage{});
    }
};

TEST_F(KeyStore, FirstReadMakesOnlyTheFolderAndTheKey) {
    // Comparing with Answer checks two things at once: the call succeeded, and it found no
    // address.
    EXPECT_EQ(get_stored_email(), Answer(std::optional<std::string>()));
    EXPECT_EQ(mode_of(folder), 0700U);
    EXPECT_EQ(mode_of(key_file), 0600U);
    EXPECT_EQ(read(key_file).size(), 32U);
    EXPECT_FALSE(fs::exists(store_file));
    // One entry means the key alone; a temporary file left behind by writing it would be counted
    // too.
    EXPECT_EQ(std::vector(fs::directory_iterator(folder), fs::directory_iterator()).size(), 1U);
}

TEST_F(KeyStore, AddressRoundTripsAndIsReplaced) {
    // The blanks at both ends show that the address is kept as given, without trimming.
    ASSERT_TRUE(store_email("  first@example.com "));
    EXPECT_EQ(get_stored_email(), Answer(std::optional<std::string>("  first@example.com ")));
    EXPECT_EQ(mode_of(store_file), 0600U);
    const std::string key = read(key_file);

    // An empty address is a value of its own: it comes back as "", not as nothing.
    ASSERT_TRUE(store_email(""));
    EXPECT_EQ(get_stored_email(), Answer(std::optional<std::string>("")));
    ASSERT_TRUE(store_email("second@example.com"));
    EXPECT_EQ(get_stored_email(), Answer(std::optional<std::string>("second@example.com")));
    EXPECT_EQ(read(key_file), key);  // the key is made once
}

TEST_F(KeyStore, StoredFileIsOneSealedLineAndTheSaltIsKept) {
    ASSERT_TRUE(store_email("me@example.com"));
    const std::string first = read(store_file);
    const auto salt = stored_record().key_salt;
    EXPECT_EQ(first.find('\n'), std::string::npos);

    // Nonce, the compact record, tag.
    const auto sealed = quirevane::common::decode_base64_strict(first);
    ASSERT_TRUE(sealed);
    // This opens the outer seal only. The address inside the record is sealed again, so it does
    // not appear in the plain text.
    const auto plain = decrypt_value(first, store_key());
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->starts_with(R"({"encrypted_email":")")) << *plain;
    // GCM keeps the length of the plain text. A record of 100 bytes becomes 12 + 100 + 16 = 128
    // bytes, or 172 Base64 characters.
    EXPECT_EQ(sealed->size(), 12 + plain->size() + 16);

    // The same address again: fresh nonces, the same content.
    ASSERT_TRUE(store_email("me@example.com"));
    EXPECT_NE(read(store_file), first);
    EXPECT_EQ(get_stored_email(), Answer(std::optional<std::string>("me@example.com")));
    EXPECT_EQ(stored_record().key_salt, salt);

    ASSERT_TRUE(clear_stored_email());
    EXPECT_EQ(get_stored_email(), Answer(std::optional<std::string>()));
    // Clearing a record that opens removes just the address. A new salt here would mean the record
    // had been replaced instead of edited.
    EXPECT_EQ(stored_record().key_salt, salt);
    EXPECT_EQ(stored_record().encrypted_email, std::nullopt);
}

TEST_F(KeyStore, ReadingNeverWrites) {
    ASSERT_TRUE(store_email("me@example.com"));
    const std::string before = read(store_file);
    // The time of the last write would also give away a rewrite that put back the same bytes.
    const auto written = fs::last_write_time(store_file);
    ASSERT_TRUE(get_stored_email());
    EXPECT_EQ(read(store_file), before);
    EXPECT_EQ(fs::last_write_time(store_file), written);
}

TEST_F(KeyStore, ClearingANewStoreWritesAnEmptyRecord) {
    ASSERT_TRUE(clear_stored_email());
    // Clearing does not skip a missing store: it writes a record whose address is null and which
    // has a salt.
    ASSERT_TRUE(fs::exists(store_file));
    const auto plain = decrypt_value(read(store_file), store_key());
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->starts_with(R"({"encrypted_email":null,"key_salt":[)")) << *plain;
    EXPECT_EQ(get_stored_email(), Answer(std::optional<std::string>()));
}

TEST_F(KeyStore, RecordWithOtherKeysIsRead) {
    // Reading first makes the folder and the key, which the direct write to the store file below
    // relies on.
    ASSERT_TRUE(get_stored_email());
    const StoreKey key = store_key();
    const auto email = encrypt_value("me@example.com", key);
    ASSERT_TRUE(email);
    // Unknown keys stand before and after the known ones, so the reader must skip them, a nested
    // value included.
    std::string record = R"({"version":2,"encrypted_email":")" + *email + R"(","key_salt":[)";
    // Builds 32 numbers, a 0 and then thirty-one times 255, which covers both ends of the byte
    // range.
    for (int i = 0; i < 32; ++i) record += (i ? ",255" : "0");
    record += R"(],"extra":{"a":[1]}})";
    write(store_file, *encrypt_value(record, key));
    EXPECT_EQ(get_stored_email(), Answer(std::optional<std::string>("me@example.com")));
}

// A secure_keys.dat that cannot be opened: every read and store fails with its text and leaves
// the file alone; clearing replaces it with a usable empty store.
TEST_F(KeyStore, UnreadableStoresAndTheirTexts) {
    ASSERT_TRUE(store_email("me@example.com"));
    const std::string good = read(store_file);
    const StoreKey key = store_key();
    StoreKey other_key = key;
    // One flipped bit is enough to make it a different key.
    other_key[0] ^= 1;
    const auto good_bytes = *quirevane::common::decode_base64_strict(good);
    std::string tampered(good_bytes.begin(), good_bytes.end());
    // Bytes 0 to 11 are the nonce, so index 14 is the third byte of the cipher text. Changing it
    // makes the tag check fail.
    tampered[14] ^= 0x20;

    struct Case {
        std::string name;
        std::string content;
        std::string detail;  // a detail ending in a blank is a beginning
    };
    // The cases fail at successive stages: text encoding, Base64, length, cipher, record, address.
    // Ten characters are no multiple of four, so the torn text is not strict Base64. Eleven bytes
    // are too few for a nonce, while twelve hold a nonce but no tag. An empty file decodes to no
    // bytes and so fails on length.
    const std::vector<Case> cases = {
        {"torn", good.substr(0, 10), "Base64 decode failed: "},
        {"line break added", good + "\n", "Base64 decode failed: "},
        {"not UTF-8", "\xff\xfe", "Invalid storage data encoding: invalid utf-8 sequence at byte 0"},
        {"11 bytes", quirevane::common::encode_base64(std::string(11, 'n')), "Invalid encrypted data length"},
        {"12 bytes", quirevane::common::encode_base64(std::string(12, 'n')), "Decryption failed: "},
        {"tampered", quirevane::common::encode_base64(tampered), "Decryption failed: "},
        {"another key", *encrypt_value(R"({"key_salt":[])", other_key), "Decryption failed: "},
        {"not a record", *encrypt_value("[]", key), "Failed to parse key storage: "},
        {"no salt", *encrypt_value(R"({"encrypted_email":null})", key),
         "Failed to parse key storage: missing field `key_salt` "},
        {"empty file", "", "Invalid encrypted data length"},
        {"address not UTF-8",
         *encrypt_value(R"({"encrypted_email":")" + *encrypt_value("\xc3", key) + R"(","key_salt":[)" +
                            std::string("0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0") +
                            "]}",
                        key),
         "UTF-8 decode failed: invalid utf-8 sequence at byte 0"},
    };
    for (const auto& [name, content, detail] : cases) {
        SCOPED_TRACE(name);
        // The cases share one home and one key, so each starts by overwriting the empty record
        // that clearing left in the case before.
        write(store_file, content);
        const auto expect_text = [&](const std::string& text, const std::string& wording) {
            const std::string expected = wording + ": Internal Error: " + detail;
            // Details from a library or parser are compared by their beginning only, so a change
            // in the rest of their wording does not break the test.
            if (detail.ends_with(' ')) {
                EXPECT_TRUE(text.starts_with(expected)) << text;
            } else {
                EXPECT_EQ(text, expected);
            }
        };
        const auto got = get_stored_email();
        ASSERT_FALSE(got);
        expect_text(got.error(), "Failed to get email");
        // In this case the record itself opens and only the address in it is bad. A store would
        // succeed by replacing it unread, so the refusal is not expected.
        if (name != "address not UTF-8") {
            const auto stored = store_email("new@example.com");
            ASSERT_FALSE(stored);
            expect_text(stored.error(), "Failed to store email");
            EXPECT_EQ(read(store_file), content);
        }
        ASSERT_TRUE(clear_stored_email());
        EXPECT_EQ(get_stored_email(), Answer(std::optional<std::string>()));
    }
}

TEST_F(KeyStore, KeyOfTheWrongLengthStopsEveryCommandAndStays) {
    fs::create_directories(folder);
    // Length 0 matters as well as the near misses: an empty key file counts as a wrong key, not as
    // a missing one, and is not filled in.
    for (const std::size_t length : {0U, 31U, 33U}) {
        SCOPED_TRACE(length);
        const std::string key(length, 'k');
        write(key_file, key);
        const std::string text = "Failed to init key manager: Internal Error: Invalid encryption key length";
        EXPECT_EQ(store_email("me@example.com"), std::unexpected(text));
        EXPECT_EQ(get_stored_email(), std::unexpected(text));
        EXPECT_EQ(clear_stored_email(), std::unexpected(text));
        // The commands must leave the key file as found; a new key in its place would make any
        // record sealed under the old one unreadable.
        EXPECT_EQ(read(key_file), key);
        EXPECT_FALSE(fs::exists(store_file));
    }
}

TEST_F(KeyStore, AKeyThatCannotBeReadIsNeverReplaced) {
    // Reading a folder fails for a reason other than absence, and only an absent key may be made
    // anew.
    fs::create_directories(key_file);  // a folder where the key should be
    EXPECT_EQ(get_stored_email(),
              std::unexpected(
                  std::string("Failed to init key manager: Internal Error: Failed to read encryption key: "
                              "Is a directory")));
    EXPECT_TRUE(fs::is_directory(key_file));
}

TEST_F(KeyStore, ALostKeyLeavesTheOldStoreUnreadable) {
    ASSERT_TRUE(store_email("me@example.com"));
    const std::string old_key = read(key_file);
    fs::remove(key_file);
    // This read first makes a new key in place of the removed one, then fails to open the record
    // sealed under the old key. The error is therefore the command's own, not that of opening the
    // manager.
    const auto got = get_stored_email();
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().starts_with("Failed to get email: Internal Error: Decryption failed: "))
        << got.error();
    EXPECT_EQ(read(key_file).size(), 32U);
    EXPECT_NE(read(key_file), old_key);
}

TEST_F(KeyStore, ConfigurationFolderThatCannotBeMade) {
    // With a plain file as its parent the configuration folder cannot be created, so the command
    // fails before there is a key to seal with.
    write(home.path() / "blocked", "x");
    home.set_variable("XDG_CONFIG_HOME", (home.path() / "blocked" / "config").string());
    const auto refused = store_email("me@example.com");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(
        refused.error().starts_with("Failed to init key manager: Internal Error: Failed to create config "
                                    "directory: "))
        << refused.error();
}

TEST(Sealing, EachSealHasItsOwnNonceAndOpensUnderItsKeyOnly) {
    // The 29 bytes not listed are zero.
    const StoreKey key{1, 2, 3};
    const auto first = encrypt_value("text é", key);
    const auto second = encrypt_value("text é", key);
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    // The 12 nonce bytes are 96 bits, exactly 16 Base64 characters, so these prefixes hold the
    // nonce and nothing of the cipher text.
    EXPECT_NE(first->substr(0, 16), second->substr(0, 16));  // the nonces
    EXPECT_EQ(decrypt_value(*first, key), std::string("text é"));
    EXPECT_EQ(decrypt_value(*second, key), std::string("text é"));
    StoreKey other = key;
    // Differing in the last byte alone shows that the whole key counts, not just its beginning.
    other[31] = 9;
    EXPECT_FALSE(decrypt_value(*first, other));
    // Empty text still seals to 28 bytes, nonce and tag, and opens to an empty string instead of
    // failing.
    EXPECT_EQ(decrypt_value(*encrypt_value("", key), key), std::string());
}

}  // namespace
}  // namespace quirevane::auth
