// Records kept in files: the user settings, the key store record, the file store's projects and drafts.
#include <gtest/gtest.h>

#include <string>

#include "records/json/json_io.hpp"
#include "records/key_store.hpp"
#include "records/projects.hpp"
#include "records/user_settings.hpp"

namespace quirevane::records {
namespace {

// The nine settings that must be present, without the outer braces, so that a test can append
// further members before closing the object. The three keys left out, kindle_email, sender_email
// and output_directory, may be absent.
const std::string required_settings =
    R"("http_port":8765,"default_author":"A","output_format":"epub","auto_send_to_kindle":false,)"
    R"("open_folder_after_conversion":true,"keep_temp_files":false,"network_timeout":60,)"
    R"("enable_image_optimization":true,"enable_debug_mode":false)";

// Pins the exact layout: two-space indent, keys in the order of the record, and null for the three
// empty optional members instead of leaving them out.
TEST(UserSettings, DefaultRecordIsWrittenPrettyInKeyOrder) {
    EXPECT_EQ(write_pretty(default_user_settings()),
              "{\n"
              "  \"http_port\": 8765,\n"
              "  \"default_author\": \"Quirevane User\",\n"
              "  \"output_format\": \"epub\",\n"
              "  \"kindle_email\": null,\n"
              "  \"sender_email\": null,\n"
              "  \"auto_send_to_kindle\": false,\n"
              "  \"output_directory\": null,\n"
              "  \"open_folder_after_conversion\": true,\n"
              "  \"keep_temp_files\": false,\n"
              "  \"network_timeout\": 60,\n"
              "  \"enable_image_optimization\": true,\n"
              "  \"enable_debug_mode\": false\n"
              "}");
    // The written nulls must read back as empty members, or the record would not equal the default
    // one.
    EXPECT_EQ(read_from_text<UserSettings>(write_pretty(default_user_settings())).value(),
              default_user_settings());
}

// A missing required setting is an error even though default_user_settings() has a value for it.
TEST(UserSettings, ReadingTakesNoDefaults) {
    // An empty second text means that the input must be read. A missing field is told at the
    // closing brace, since only there is it known to be missing: column 2 for "{}". A bad number
    // is told at its last digit: 70000 starts at column 14 and ends at 18. In the array form the
    // elements stand for the members by position, so all 12 are needed, nulls included.
    const std::pair<std::string, std::string> cases[] = {
        {"{" + required_settings + "}", ""},
        {"{" + required_settings + R"(,"kindle_email":null,"from_a_later_version":{"x":[1]}})", ""},
        {"{}", "missing field `http_port` at line 1 column 2"},
        {R"({"http_port":8765,"default_author":"A","output_format":"epub","auto_send_to_kindle":false,)"
         R"("open_folder_after_conversion":true,"keep_temp_files":false,"enable_image_optimization":true,)"
         R"("enable_debug_mode":false})",
         "missing field `network_timeout` at line 1 column 209"},
        {R"({"http_port":8765.0})",
         "invalid type: floating point `8765.0`, expected u16 at line 1 column 19"},
        {R"({"http_port":70000})", "invalid value: integer `70000`, expected u16 at line 1 column 18"},
        {R"([0,"A","epub",null,null,false,"",true,false,60,true,false])", ""},
        {R"([0,"A","epub",null,null,false,"",true,false,60,true])",
         "invalid length 11, expected struct UserSettings with 12 elements at line 1 column 52"},
    };
    for (const auto& [input, error] : cases) {
        auto settings = read_from_text<UserSettings>(input);
        if (error.empty()) {
            EXPECT_TRUE(settings) << input << ": " << settings.error();
        } else {
            EXPECT_EQ(settings.error(), error);
        }
    }
}

// An empty string and an absent value are different states of output_directory and must stay so
// through writing and reading.
TEST(UserSettings, OptionalMembersRoundTripAndAnEmptyFolderStaysPresent) {
    auto settings = read_from_text<UserSettings>("{" + required_settings + R"(,"output_directory":""})");
    ASSERT_TRUE(settings) << settings.error();
    EXPECT_EQ(settings->output_directory, "");
    EXPECT_EQ(settings->kindle_email, std::nullopt);
    const std::string compact = write_compact(*settings);
    EXPECT_NE(compact.find(R"("kindle_email":null,"sender_email":null)"), std::string::npos) << compact;
    EXPECT_NE(compact.find(R"("output_directory":"")"), std::string::npos) << compact;
    // The same record must also survive the way through a value tree, not just through text.
    EXPECT_EQ(read_from_value<UserSettings>(to_value(*settings)).value(), *settings);
}

// Builds a JSON array of count equal numbers, with a comma before each but the first:
// salt_array(3, 7) gives "[7,7,7]", and a count of 0 gives "[]".
std::string salt_array(int count, int value = 0) {
    std::string text = "[";
    for (int i = 0; i < count; ++i) text += (i ? "," : "") + std::to_string(value);
    return text + "]";
}

TEST(SecureKeyStorage, ReadsOnlyTheObjectFormWithAThirtyTwoByteSalt) {
    // An unknown key is passed over, and an absent encrypted_email reads as empty but is written
    // as null.
    auto only_salt =
        read_from_text<SecureKeyStorage>(R"({"key_salt":)" + salt_array(32, 7) + R"(,"other":1})");
    ASSERT_TRUE(only_salt) << only_salt.error();
    EXPECT_EQ(only_salt->encrypted_email, std::nullopt);
    EXPECT_EQ(write_compact(*only_salt), R"({"encrypted_email":null,"key_salt":)" + salt_array(32, 7) + "}");

    // The columns follow from the lengths. The key and its colon end at column 12, and 31 zeros
    // with 30 commas and two brackets take 63 more, so the short array ends at 75. With 33 zeros
    // the 32nd stands at 76 and its comma at 77, and the surplus one is told at 78. A wrong
    // encrypted_email is told before the bad salt after it is reached.
    const std::pair<std::string, std::string> failures[] = {
        {R"({"encrypted_email":"x"})", "missing field `key_salt` at line 1 column 23"},
        {R"({"key_salt":)" + salt_array(31) + "}",
         "invalid length 31, expected an array of length 32 at line 1 column 75"},
        {R"({"key_salt":)" + salt_array(33) + "}", "trailing characters at line 1 column 78"},
        {R"({"encrypted_email":5,"key_salt":[]})",
         "invalid type: integer `5`, expected a string at line 1 column 20"},
        // Unlike other records, the array form is not read.
        {R"([null,)" + salt_array(32) + "]",
         "invalid type: sequence, expected struct SecureKeyStorage at line 1 column 1"},
    };
    for (const auto& [input, error] : failures)
        EXPECT_EQ(read_from_text<SecureKeyStorage>(input).error(), error);
}

TEST(Projects, ReadersCheckTheirOwnMembers) {
    // Complete as a tabs draft, yet not as a stored project: there "source" is an unknown key and
    // images_dir is missing, which the last check relies on.
    const std::string draft = R"({"id":"a","title":"T","created_at":1,"tabs":[],"source":"manual"})";
    auto tabs_draft = parse_draft_tabs_project(draft);
    ASSERT_TRUE(tabs_draft) << tabs_draft.error();
    EXPECT_TRUE(tabs_draft->tabs.empty());
    EXPECT_EQ(parse_draft_tabs_project(R"({"id":"a","title":"T","created_at":1,"tabs":[]})").error(),
              "missing field `source` at line 1 column 47");
    EXPECT_EQ(parse_stored_tabs_project(draft).error(), "missing field `images_dir` at line 1 column 65");
    // created_at is unsigned in the file store, so -1 is told as a bad value and not as a bad
    // type.
    EXPECT_EQ(
        parse_draft_urls_project(R"({"id":"a","title":"T","created_at":-1,"urls":[],"source":""})").error(),
        "invalid value: integer `-1`, expected u64 at line 1 column 37");
}

TEST(Projects, ImagesDirIsReadOnlyFromAString) {
    // The fixed part before the value is 60 characters long, so each value starts at column 61.
    // That is where 5 and the opening bracket are told, while null is told at its end, column 64.
    const auto stored = [](const std::string& images_dir) {
        return parse_stored_tabs_project(R"({"id":"a","title":"T","created_at":1,"tabs":[],"images_dir":)" +
                                         images_dir + "}");
    };
    EXPECT_EQ(stored("null").error(), "invalid type: null, expected path string at line 1 column 64");
    EXPECT_EQ(stored("5").error(), "invalid type: integer `5`, expected path string at line 1 column 61");
    EXPECT_EQ(stored("[]").error(), "invalid type: sequence, expected path string at line 1 column 61");
    // Only the type is checked: an empty path is accepted and written back as an empty string.
    auto empty = stored(R"("")");
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_EQ(serialize_stored_tabs_project(*empty),
              R"({"id":"a","title":"T","created_at":1,"tabs":[],"images_dir":""})");
}

TEST(Projects, WrittenTextReadsBackAndUnknownKeysAreDropped) {
    // The keys come in another order than the record's, with two it does not know and a URL given
    // twice. The written text must have the record's order, no unknown keys and both URLs.
    auto draft = parse_draft_urls_project(
        R"({"source":"http_api","urls":["u","u"],"draft_type":"urls","images_dir":"x","created_at":5,"title":"T","id":"d"})");
    ASSERT_TRUE(draft) << draft.error();
    const std::string written = serialize_draft_urls_project(*draft);
    EXPECT_EQ(written, R"({"id":"d","title":"T","created_at":5,"urls":["u","u"],"source":"http_api"})");
    EXPECT_EQ(parse_draft_urls_project(written).value(), *draft);
    // A database row is written with the keys of the file-store draft, its time as stored (signed).
    DraftUrlsRecord row{"r", "T", 7, parse_string_list(R"(["https://a/"])").value(), "manual"};
    EXPECT_EQ(serialize_draft_urls_record(row),
              R"({"id":"r","title":"T","created_at":7,"urls":["https://a/"],"source":"manual"})");
    // The row and the draft share their keys, so a row's text can be read as a draft as long as
    // its time is not negative.
    EXPECT_EQ(parse_draft_urls_project(serialize_draft_urls_record(row)).value(),
              (DraftUrlsProject{"r", "T", 7, {"https://a/"}, "manual"}));
    // The signed time is written as it is, with no clamping to zero.
    row.created_at = -5;
    EXPECT_EQ(serialize_draft_urls_record(row),
              R"({"id":"r","title":"T","created_at":-5,"urls":["https://a/"],"source":"manual"})");
}

TEST(Projects, StringListIsOneArrayOfStrings) {
    // An empty array is a valid list, whereas null below is an error and not taken for an empty
    // list.
    EXPECT_EQ(parse_string_list("[]").value(), std::vector<std::string>{});
    EXPECT_EQ(parse_string_list(R"( ["a","a"] )").value(), (std::vector<std::string>{"a", "a"}));
    // Null and the string are told at their last character, the map at its opening brace. In the
    // last case the first element is fine, and the number is told at its own column, 6.
    const std::pair<std::string, std::string> failures[] = {
        {"null", "invalid type: null, expected a sequence at line 1 column 4"},
        {"{}", "invalid type: map, expected a sequence at line 1 column 1"},
        {R"("a")", "invalid type: string \"a\", expected a sequence at line 1 column 3"},
        {R"(["a",1])", "invalid type: integer `1`, expected a string at line 1 column 6"},
    };
    for (const auto& [input, error] : failures) EXPECT_EQ(parse_string_list(input).error(), error);
}

}  // namespace
}  // namespace quirevane::records
