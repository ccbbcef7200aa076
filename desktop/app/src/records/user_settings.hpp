/*
 * Pairs a plain settings struct with a compile-time table that gives its JSON form. The struct
 * holds the values and their defaults, and the table ties each key to a member and marks it
 * required or optional. A new member needs an entry in both, since nothing in the struct refers to
 * the table.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "records/json/record_descriptor.hpp"

namespace quirevane::records {

// The user's own choices, kept in settings.json (pretty) and returned by get_user_settings (compact).
// Nine members are required when read; the values below are those of the default record only.
struct UserSettings {
    // The type sets the accepted range, 0 to 65535.
    std::uint16_t http_port = 8765;
    std::string default_author = "Quirevane User";
    std::string output_format = "epub";
    std::optional<std::string> kindle_email;
    std::optional<std::string> sender_email;
    bool auto_send_to_kindle = false;
    std::optional<std::string> output_directory;
    bool open_folder_after_conversion = true;
    bool keep_temp_files = false;
    std::uint64_t network_timeout = 60;
    bool enable_image_optimization = true;
    bool enable_debug_mode = false;

    // Compares every member, including any added later.
    bool operator==(const UserSettings&) const = default;
};

UserSettings default_user_settings();

template <>
struct RecordDescription<UserSettings> {
    // The keys are spelled apart from the C++ names, so a member can be renamed without touching
    // saved settings. Changing a required key would leave files written under the old one without
    // a required member.
    static constexpr auto descriptor = describe<UserSettings>(
        "UserSettings", required("http_port", &UserSettings::http_port),
        required("default_author", &UserSettings::default_author),
        required("output_format", &UserSettings::output_format),
        optional("kindle_email", &UserSettings::kindle_email),
        optional("sender_email", &UserSettings::sender_email),
        required("auto_send_to_kindle", &UserSettings::auto_send_to_kindle),
        optional("output_directory", &UserSettings::output_directory),
        required("open_folder_after_conversion", &UserSettings::open_folder_after_conversion),
        required("keep_temp_files", &UserSettings::keep_temp_files),
        required("network_timeout", &UserSettings::network_timeout),
        required("enable_image_optimization", &UserSettings::enable_image_optimization),
        required("enable_debug_mode", &UserSettings::enable_debug_mode));
};

}  // namespace quirevane::records
