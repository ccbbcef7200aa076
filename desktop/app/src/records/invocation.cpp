#include "records/invocation.hpp"

#include <fmt/format.h>

#include <utility>

namespace quirevane::records {

// Builds the index of an argument value that lies at [begin, end) of a text already known to be
// well-formed.
struct InvocationReading {
    static std::expected<InvocationArguments, std::string> index(std::string text, std::size_t begin,
                                                                 std::size_t end) {
        InvocationArguments arguments;
        arguments.text_ = std::move(text);
        arguments.whole_ = {begin, end};
        const std::string_view value(arguments.text_.data() + begin, end - begin);
        JsonTextReader reader(value);
        auto kind = reader.peek();
        if (!kind) return std::unexpected(std::move(kind.error().message));
        if (*kind != ValueKind::object) return arguments;
        if (auto status = reader.begin_object({}); !status)
            return std::unexpected(std::move(status.error().message));
        std::string key;
        for (;;) {
            auto more = reader.next_key(key);
            if (!more) return std::unexpected(std::move(more.error().message));
            if (!*more) break;
            const std::size_t value_begin = reader.value_offset();
            if (auto skipped = reader.skip_value(); !skipped)
                return std::unexpected(std::move(skipped.error().message));
            arguments.entries_.push_back({key, {begin + value_begin, begin + reader.offset()}});
        }
        return arguments;
    }
};

std::expected<InvocationArguments, std::string> InvocationArguments::from_text(std::string text) {
    JsonTextReader reader(text);
    if (auto skipped = reader.skip_value(); !skipped)
        return std::unexpected(std::move(skipped.error().message));
    if (auto finished = reader.finish(); !finished)
        return std::unexpected(std::move(finished.error().message));
    const std::size_t end = text.size();
    return InvocationReading::index(std::move(text), 0, end);
}

InvocationArguments InvocationArguments::bytes_payload() {
    InvocationArguments arguments;
    arguments.bytes_payload_ = true;
    return arguments;
}

std::optional<std::string_view> InvocationArguments::find(std::string_view key) const {
    for (auto entry = entries_.rbegin(); entry != entries_.rend(); ++entry) {
        if (entry->key == key)
            return std::string_view(text_).substr(entry->value.begin, entry->value.end - entry->value.begin);
    }
    return std::nullopt;
}

std::string_view InvocationArguments::text() const {
    if (whole_.end == whole_.begin) return "{}";
    return std::string_view(text_).substr(whole_.begin, whole_.end - whole_.begin);
}

std::string argument_error(std::string_view key, std::string_view command, std::string_view inner) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, inner);
}

std::expected<std::optional<std::string_view>, std::string> find_argument(
    const InvocationArguments& arguments, std::string_view command, std::string_view key) {
    if (arguments.is_bytes_payload()) {
        return std::unexpected(argument_error(
            key, command,
            fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                        command, key)));
    }
    return arguments.find(key);
}

std::expected<Invocation, std::string> parse_invocation(std::string text) {
    JsonTextReader reader(text);
    if (auto status = reader.begin_object("an invocation object"); !status)
        return std::unexpected(std::move(status.error().message));
    std::optional<std::string> command;
    std::optional<std::pair<std::size_t, std::size_t>> arguments;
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
        } else {
            const std::size_t begin = reader.value_offset();
            status = reader.skip_value();
            if (key == "args") arguments.emplace(begin, reader.offset());
        }
        if (!status) return std::unexpected(std::move(status.error().message));
    }
    if (auto finished = reader.finish(); !finished)
        return std::unexpected(std::move(finished.error().message));
    if (!command) return std::unexpected(missing_field_text("command"));
    if (bytes) return Invocation{std::move(*command), InvocationArguments::bytes_payload()};
    if (!arguments) return Invocation{std::move(*command), {}};
    auto indexed = InvocationReading::index(std::move(text), arguments->first, arguments->second);
    if (!indexed) return std::unexpected(std::move(indexed.error()));
    return Invocation{std::move(*command), std::move(*indexed)};
}

}  // namespace quirevane::records
