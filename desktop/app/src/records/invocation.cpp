/*
 * Turns the JSON text of one call into a command name and an index of argument slices, without
 * copying the argument values. parse_invocation walks the outer object once with a JsonTextReader
 * and hands that same reader to InvocationReading::read at the arguments, which notes where each
 * value lies. The slices are views into the text, so the shared owner of its bytes is moved into
 * the arguments once parsing has succeeded. Later lookups go through find_argument, which turns a
 * bytes payload into an error before it consults the index.
 */
#include "records/invocation.hpp"

#include <fmt/format.h>

#include <utility>

namespace quirevane::records {

InvocationText InvocationText::of(std::string text) {
    auto owned = std::make_shared<const std::string>(std::move(text));
    // The view is taken from the string inside the shared allocation, because moving a short
    // string can put its characters at a new address. Moving the pointer afterwards leaves that
    // string in place.
    const std::string_view view = *owned;
    return {std::move(owned), view};
}

// Reads the argument value at the reader's position and indexes its members when it is an object;
// any other value is checked and holds no arguments. A lone surrogate in a string is left for the
// command to refuse as a bad argument.
struct InvocationReading {
    static ReadStatus read(JsonTextReader& reader, std::string_view text, InvocationArguments& arguments) {
        // A second "args" key reads into the same object, so the entries of the first are dropped
        // here and the later value replaces the earlier one.
        arguments.entries_.clear();
        const std::size_t begin = reader.value_offset();
        auto kind = reader.peek();
        if (!kind) return std::unexpected(std::move(kind.error()));
        if (*kind != ValueKind::Object) {
            if (auto skipped = reader.skip_value_with_lone_surrogates(); !skipped) return skipped;
        } else {
            if (auto status = reader.begin_object({}); !status) return status;
            std::string key;
            for (;;) {
                auto more = reader.next_key(key);
                if (!more) return std::unexpected(std::move(more.error()));
                if (!*more) break;
                const std::size_t value_begin = reader.value_offset();
                if (auto skipped = reader.skip_value_with_lone_surrogates(); !skipped) return skipped;
                // After the skip the reader stands right behind the value: in {"a":12} the value
                // begins at offset 5, the reader is at 7, and the slice is the two characters
                // "12". Repeated keys are appended as well.
                arguments.entries_.push_back({key, text.substr(value_begin, reader.offset() - value_begin)});
            }
        }
        arguments.whole_ = text.substr(begin, reader.offset() - begin);
        return {};
    }
    static void keep_alive(InvocationArguments& arguments, std::shared_ptr<const void> owner) {
        arguments.owner_ = std::move(owner);
    }
};

std::expected<InvocationArguments, std::string> InvocationArguments::from_text(std::string text) {
    auto owned = InvocationText::of(std::move(text));
    InvocationArguments arguments;
    JsonTextReader reader(owned.text);
    if (auto status = InvocationReading::read(reader, owned.text, arguments); !status)
        return std::unexpected(std::move(status.error().message));
    if (auto finished = reader.finish(); !finished)
        return std::unexpected(std::move(finished.error().message));
    // Until this move the local `owned` holds the bytes; the error returns above drop the
    // arguments together with it.
    InvocationReading::keep_alive(arguments, std::move(owned.owner));
    return arguments;
}

InvocationArguments InvocationArguments::bytes_payload() {
    InvocationArguments arguments;
    arguments.bytes_payload_ = true;
    return arguments;
}

std::optional<std::string_view> InvocationArguments::find(std::string_view key) const {
    // Entries lie in text order, so searching backwards meets the last of several equal keys
    // first.
    for (auto entry = entries_.rbegin(); entry != entries_.rend(); ++entry) {
        if (entry->key == key) return entry->value;
    }
    return std::nullopt;
}

std::string_view InvocationArguments::text() const {
    // A JSON value has at least one character, so an empty view means that no arguments were read.
    // That also holds for a bytes payload, which sets its flag alone.
    if (whole_.empty()) return "{}";
    return whole_;
}

std::string argument_error(std::string_view key, std::string_view command, std::string_view inner) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, inner);
}

std::expected<std::optional<std::string_view>, std::string> find_argument(
    const InvocationArguments& arguments, std::string_view command, std::string_view key) {
    // A bytes payload has no entries, so without this test its keys would look absent and an
    // optional argument would quietly read as none.
    if (arguments.is_bytes_payload()) {
        return std::unexpected(argument_error(
            key, command,
            fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                        command, key)));
    }
    return arguments.find(key);
}

std::expected<Invocation, std::string> parse_invocation(InvocationText text) {
    JsonTextReader reader(text.text);
    if (auto status = reader.begin_object("an invocation object"); !status)
        return std::unexpected(std::move(status.error().message));
    std::optional<std::string> command;
    InvocationArguments arguments;
    bool bytes = false;
    std::string key;
    for (;;) {
        auto more = reader.next_key(key);
        if (!more) return std::unexpected(std::move(more.error().message));
        if (!*more) break;
        ReadStatus status;
        if (key == "command") {
            status = reader.read_string(command.emplace(), "a string");
        } else if (key == "bytes") {
            status = reader.read_bool(bytes, "a boolean");
        } else if (key == "args") {
            status = InvocationReading::read(reader, text.text, arguments);
        } else {
            // Unknown keys are checked and dropped. Unlike the arguments, they are refused when a
            // string holds a lone surrogate.
            status = reader.skip_value();
        }
        if (!status) return std::unexpected(std::move(status.error().message));
    }
    if (auto finished = reader.finish(); !finished)
        return std::unexpected(std::move(finished.error().message));
    if (!command) return std::unexpected(missing_field_text("command"));
    // The flag wins over "args" whatever their order in the text, and the index built from "args"
    // is discarded.
    if (bytes) return Invocation{std::move(*command), InvocationArguments::bytes_payload()};
    InvocationReading::keep_alive(arguments, std::move(text.owner));
    return Invocation{std::move(*command), std::move(arguments)};
}

std::expected<Invocation, std::string> parse_invocation(std::string text) {
    return parse_invocation(InvocationText::of(std::move(text)));
}

}  // namespace quirevane::records
