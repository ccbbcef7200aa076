/*
 * Answers folder lookups from the environment, the user database and GLib, and hands files and
 * addresses to the desktop. The data and config lookups share one fallback chain: an absolute XDG
 * variable, then a folder under home, then none. Desktop calls turn GLib errors into texts, and
 * revealing a file tries the file manager over D-Bus before launching a default application.
 * Addresses pass a scheme check before they reach the launcher.
 */
#include "infrastructure/platform.hpp"

#include <gio/gio.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <vector>

namespace quirevane::infrastructure::platform {
namespace fs = std::filesystem;

namespace {

std::optional<fs::path> absolute_from_environment(const char* name) {
    const char* value = std::getenv(name);
    // Relative values are invalid for the XDG variables and are ignored, as the standard says.
    if (value == nullptr || *value == '\0' || value[0] != '/') return std::nullopt;
    return fs::path(value);
}

// With XDG_DATA_HOME set to /data the result is /data itself; unset, with home /home/u, it is
// /home/u/.local/share. None is returned only when home is unknown as well.
std::optional<fs::path> under_home(const char* variable, const char* relative) {
    if (auto folder = absolute_from_environment(variable)) return folder;
    if (auto home = home_dir()) return *home / relative;
    return std::nullopt;
}

std::optional<fs::path> special_dir(GUserDirectory which) {
    // The user-dirs file may have changed since the last lookup.
    g_reload_user_special_dirs_cache();
    // GLib owns this string, so it is copied into the path and not freed.
    const char* folder = g_get_user_special_dir(which);
    if (folder == nullptr || *folder == '\0') return std::nullopt;
    return fs::path(folder);
}

std::string glib_error_text(const GError* error) {
    return error != nullptr && error->message != nullptr ? error->message : "unknown error";
}

std::expected<void, std::string> show_items_over_dbus(const char* uri) {
    // The g_autoptr variables release the error, connection and reply on every return path.
    g_autoptr(GError) error = nullptr;
    g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) return std::unexpected(glib_error_text(error));

    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&uris, "s", uri);
    constexpr int reply_timeout_ms = 5000;
    // Blocks the calling thread for up to 5 seconds. g_variant_new consumes the builder and the
    // call takes the resulting arguments, so neither is released here.
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, reply_timeout_ms,
        nullptr, &error);
    // A null reply covers a missing service, a timeout and an error sent back by the file manager;
    // the caller treats them alike and falls back.
    if (reply == nullptr) return std::unexpected(glib_error_text(error));
    return {};
}

std::expected<void, std::string> launch_default_for_uri(const char* uri) {
    g_autoptr(GError) error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri, nullptr, &error))
        return std::unexpected(glib_error_text(error));
    return {};
}

// g_filename_to_uri accepts only absolute paths, which the canonical paths passed in satisfy. It
// also escapes characters, so a space becomes %20.
std::expected<std::string, std::string> file_uri(const fs::path& path) {
    g_autoptr(GError) error = nullptr;
    g_autofree char* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
    if (uri == nullptr) return std::unexpected(glib_error_text(error));
    return std::string(uri);
}

}  // namespace

std::optional<fs::path> home_dir() {
    if (auto home = absolute_from_environment("HOME")) return home;
    // Holds the strings that entry points to, so it must outlive the use of pw_dir. If a record
    // did not fit, getpwuid_r would return an error and the result would be none.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        return fs::path(found->pw_dir);
    }
    return std::nullopt;
}

std::optional<fs::path> roaming_data_dir() {
    return under_home("XDG_DATA_HOME", ".local/share");
}

std::optional<fs::path> local_data_dir() {
    return roaming_data_dir();
}

std::optional<fs::path> user_config_dir() {
    return under_home("XDG_CONFIG_HOME", ".config");
}

std::optional<fs::path> downloads_dir() {
    return special_dir(G_USER_DIRECTORY_DOWNLOAD);
}

std::optional<fs::path> documents_dir() {
    return special_dir(G_USER_DIRECTORY_DOCUMENTS);
}

std::optional<fs::path> executable_path() {
    std::error_code error;
    // The kernel's link to the running binary, so the result does not depend on argv or the
    // working directory.
    fs::path path = fs::read_symlink("/proc/self/exe", error);
    if (error || path.empty()) return std::nullopt;
    return path;
}

std::optional<fs::path> app_data_dir() {
    auto roaming = roaming_data_dir();
    if (!roaming) return std::nullopt;
    return *roaming / app_data_folder_name;
}

std::optional<fs::path> log_file_path() {
    auto local = local_data_dir();
    if (!local) return std::nullopt;
    return *local / app_identifier / "logs" / (std::string(product_name) + ".log");
}

std::string path_to_utf8(const fs::path& path) {
    const std::string& bytes = path.native();
    // The length is passed explicitly because the bytes need not be valid text. The returned copy
    // is freed after the std::string has been built from it.
    g_autofree char* valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
    return valid;
}

std::expected<void, std::string> reveal_in_file_manager(const fs::path& path) {
    std::error_code error;
    // Fails for an entry that does not exist, before the desktop is asked. Symbolic links are
    // resolved, so the link's target is what gets shown.
    const fs::path canonical = fs::canonical(path, error);
    if (error) return std::unexpected(error.message());

    auto uri = file_uri(canonical);
    if (!uri) return std::unexpected(uri.error());
    auto shown = show_items_over_dbus(uri->c_str());
    if (shown) return {};

    // No file manager answers on the session bus: open the folder that holds the entry instead.
    auto folder_uri = file_uri(canonical.has_parent_path() ? canonical.parent_path() : canonical);
    if (!folder_uri) return std::unexpected(folder_uri.error());
    auto opened = launch_default_for_uri(folder_uri->c_str());
    // Both reasons are kept, since the launcher's error alone would hide why the file manager was
    // not used.
    if (!opened) return std::unexpected(shown.error() + "; " + opened.error());
    return {};
}

std::expected<void, std::string> openable_address(std::string_view address) {
    // A string_view need not end in NUL, which the GLib call requires.
    const std::string text(address);
    g_autofree char* scheme = g_uri_parse_scheme(text.c_str());
    if (scheme == nullptr) return std::unexpected("not an address: " + text);
    // Schemes are case-insensitive: "HTTPS:" passes as https, while "file:" is refused with its
    // name in the error.
    g_autofree char* lower = g_ascii_strdown(scheme, -1);
    const std::string_view name(lower);
    if (name != "http" && name != "https" && name != "mailto" && name != "tel") {
        return std::unexpected("scheme not allowed: " + std::string(name));
    }
    return {};
}

std::expected<void, std::string> open_address(std::string_view address) {
    // The launcher would accept any scheme that has a handler, so the check has to come first.
    if (auto openable = openable_address(address); !openable) return openable;
    return launch_default_for_uri(std::string(address).c_str());
}

}  // namespace quirevane::infrastructure::platform
