#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/json/codec.hpp"
#include "records/json/json_text_reader.hpp"

namespace quirevane::records {

// The text of one invocation and what keeps its bytes alive: a std::string, or a buffer another
// library allocated (the webview's message), so that the text is never copied on its way in.
struct InvocationText {
    std::shared_ptr<const void> owner;
    std::string_view text;

    static InvocationText of(std::string text);
};

// The argument object of one invocation, kept as the JSON text the page sent, with where each
// argument's value lies in it. No value tree is built: a command reads each argument it takes
// straight from its text (read_argument_text), however large the rest of the object is.
class InvocationArguments {
public:
    InvocationArguments() = default;
    // Fails with the reader's error when the text is not one well-formed JSON value. A value that
    // is not an object holds no arguments.
    static std::expected<InvocationArguments, std::string> from_text(std::string text);
    // An invocation that carried raw bytes instead of a JSON object.
    static InvocationArguments bytes_payload();

    bool is_bytes_payload() const { return bytes_payload_; }
    // The text of the argument's value; none when the key is absent. A key given twice counts with
    // its last value.
    std::optional<std::string_view> find(std::string_view key) const;
    // The text of the whole argument value ("{}" when the invocation gave none).
    std::string_view text() const;

private:
    friend struct InvocationReading;
    struct Entry {
        std::string key;
        std::string_view value;
    };

    std::shared_ptr<const void> owner_;  // keeps `whole_` and the entries' values alive
    std::string_view whole_;
    std::vector<Entry> entries_;
    bool bytes_payload_ = false;
};

// One invocation from a page: the JSON text {"command": name, "args": {...}}, or
// {"command": name, "bytes": true} for raw bytes.
struct Invocation {
    std::string command;
    InvocationArguments arguments;
};

// Fails with the reader's error when the text is malformed or names no command. The text is read
// once: the argument index is made while it is checked.
std::expected<Invocation, std::string> parse_invocation(InvocationText text);
std::expected<Invocation, std::string> parse_invocation(std::string text);

// Reads one argument's value as T by the rules for argument values: errors carry no position.
template <class T>
std::expected<T, std::string> read_argument_text(std::string_view value_text) {
    JsonTextReader reader(value_text, TextOrigin::Argument);
    T out{};
    if (auto status = Codec<T>::read(reader, out); !status)
        return std::unexpected(std::move(status.error().message));
    return out;
}

// "invalid args `{key}` for command `{command}`: {inner}"
std::string argument_error(std::string_view key, std::string_view command, std::string_view inner);

// The text of the argument's value, or the wrapped error for a bytes payload; none when the key
// is absent (or the arguments are not an object).
std::expected<std::optional<std::string_view>, std::string> find_argument(
    const InvocationArguments& arguments, std::string_view command, std::string_view key);

// A required argument of `command`, read as T; every failure is wrapped by argument_error.
template <class T>
std::expected<T, std::string> read_required_argument(const InvocationArguments& arguments,
                                                     std::string_view command, std::string_view key) {
    auto found = find_argument(arguments, command, key);
    if (!found) return std::unexpected(std::move(found.error()));
    if (!*found) {
        return std::unexpected(argument_error(
            key, command, "command " + std::string(command) + " missing required key " + std::string(key)));
    }
    auto value = read_argument_text<T>(**found);
    if (!value) return std::unexpected(argument_error(key, command, value.error()));
    return std::move(*value);
}

// An optional argument: absent or null gives none.
template <class T>
std::expected<std::optional<T>, std::string> read_optional_argument(const InvocationArguments& arguments,
                                                                    std::string_view command,
                                                                    std::string_view key) {
    auto found = find_argument(arguments, command, key);
    if (!found) return std::unexpected(std::move(found.error()));
    if (!*found || **found == "null") return std::optional<T>{};
    auto value = read_argument_text<T>(**found);
    if (!value) return std::unexpected(argument_error(key, command, value.error()));
    return std::optional<T>{std::move(*value)};
}

}  // namespace quirevane::records
