/*
 * Turns the update server's JSON text into a VersionDocument, handing back an error text when the
 * input is malformed. parse_version_document checks the outer object, then reads version, notes,
 * date and package in that order, and the first failure ends the reading. The small readers name
 * only the field at fault; the top function puts the common prefix before their text.
 */
#include "updates/version_document.hpp"

#include <nlohmann/json.hpp>

#include "updates/release_date.hpp"

namespace quirevane::updates {

namespace {

using nlohmann::json;

// A text member that may be absent or null.
std::expected<std::optional<std::string>, std::string> optional_text(const json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::nullopt;
    if (!found->is_string()) return std::unexpected(std::string("`") + key + "` is not a text");
    return found->get<std::string>();
}

// Absent and null both come back from optional_text as an empty optional, so both count as
// missing. An empty string is present and passes.
std::expected<std::string, std::string> required_text(const json& object, const char* key) {
    auto text = optional_text(object, key);
    if (!text) return std::unexpected(std::move(text.error()));
    if (!*text) return std::unexpected(std::string("missing field `") + key + "`");
    return std::move(**text);
}

std::expected<std::optional<PlatformPackage>, std::string> read_package(const json& document) {
    const auto platforms = document.find("platforms");
    if (platforms == document.end()) return std::unexpected("missing field `platforms`");
    if (!platforms->is_object()) return std::unexpected("`platforms` is not an object");
    const auto entry = platforms->find(std::string(platform_key));
    // A document that lists only other platforms is still valid: the result then carries no
    // package, which is not an error.
    if (entry == platforms->end()) return std::nullopt;
    if (!entry->is_object())
        return std::unexpected("the `" + std::string(platform_key) + "` entry is not an object");
    auto url = required_text(*entry, "url");
    if (!url) return std::unexpected(std::move(url.error()));
    auto signature = required_text(*entry, "signature");
    if (!signature) return std::unexpected(std::move(signature.error()));
    return PlatformPackage{std::move(*url), std::move(*signature)};
}

}  // namespace

std::expected<VersionDocument, std::string> parse_version_document(std::string_view text) {
    // With exceptions switched off, bad syntax gives a discarded value instead of a throw. The
    // next check catches that together with well-formed JSON of another kind, such as an array.
    const json document = json::parse(text, nullptr, false);
    if (document.is_discarded() || !document.is_object())
        return std::unexpected("the version document is not a JSON object");
    const auto invalid = [](std::string detail) {
        return std::unexpected("invalid version document: " + detail);
    };

    VersionDocument result;
    auto version = required_text(document, "version");
    if (!version) return invalid(version.error());
    result.version = std::move(*version);
    auto number = parse_version(result.version);
    if (!number) return invalid(number.error());
    result.number = std::move(*number);

    auto notes = optional_text(document, "notes");
    if (!notes) return invalid(notes.error());
    result.notes = std::move(*notes);

    auto date_text = optional_text(document, "pub_date");
    if (!date_text) return invalid(date_text.error());
    if (*date_text) {
        auto date = parse_release_date(**date_text);
        if (!date) return invalid(date.error());
        result.pub_date = *date;
    }

    auto package = read_package(document);
    if (!package) return invalid(package.error());
    result.package = std::move(*package);
    return result;
}

}  // namespace quirevane::updates
