/*
 * Converts between C++ values and JSON through static codecs chosen at compile time by type.
 * Container and record codecs call the codecs of their parts, so a nested record is handled by
 * recursion over its types. Reads return the first failure at once, except that a record holds one
 * back when its reader tells failures in key order. A record follows its descriptor, whose member
 * order sets the order of writing, the meaning of array positions and the search for a missing
 * member. Nested reads push and pop the reader's path, so that an error can name its place.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/json/json_writer.hpp"
#include "records/json/read_error.hpp"
#include "records/json/record_descriptor.hpp"

// Codecs: one per member type, each with
//   template <class Reader> static ReadStatus read(Reader&, T&);   (Reader: JsonTextReader or
//   JsonValueReader) static void write(JsonWriter&, const T&); static nlohmann::json to_value(const T&);
namespace quirevane::records {

template <>
struct Codec<std::string> {
    template <class Reader>
    static ReadStatus read(Reader& reader, std::string& out) {
        return reader.read_string(out, "a string");
    }
    static void write(JsonWriter& writer, const std::string& value) { writer.string(value); }
    static nlohmann::json to_value(const std::string& value) { return value; }
};

// A file-system path held as its text; only a JSON string is accepted.
struct PathStringCodec {
    template <class Reader>
    static ReadStatus read(Reader& reader, std::string& out) {
        // Differs from Codec<std::string> just in this wording, which appears when the value has
        // another type.
        return reader.read_string(out, "path string");
    }
    static void write(JsonWriter& writer, const std::string& value) { writer.string(value); }
    static nlohmann::json to_value(const std::string& value) { return value; }
};

template <>
struct Codec<bool> {
    template <class Reader>
    static ReadStatus read(Reader& reader, bool& out) {
        return reader.read_bool(out, "a boolean");
    }
    static void write(JsonWriter& writer, bool value) { writer.boolean(value); }
    static nlohmann::json to_value(bool value) { return value; }
};

// Gives the word that a reader puts into its error for a wrong or unfitting integer. The types
// match those of RecordInteger, so a type added to one list belongs in the other too.
template <class Int>
constexpr std::string_view integer_type_word() {
    if constexpr (std::is_same_v<Int, std::uint8_t>) return "u8";
    if constexpr (std::is_same_v<Int, std::uint16_t>) return "u16";
    if constexpr (std::is_same_v<Int, std::uint32_t>) return "u32";
    if constexpr (std::is_same_v<Int, std::uint64_t>) return "u64";
    if constexpr (std::is_same_v<Int, std::int32_t>) return "i32";
    if constexpr (std::is_same_v<Int, std::int64_t>) return "i64";
}

// Exact type matches, rather than a test for integral types, keep bool and plain char out of the
// integer codec.
template <class Int>
concept RecordInteger = std::is_same_v<Int, std::uint8_t> || std::is_same_v<Int, std::uint16_t> ||
    std::is_same_v<Int, std::uint32_t> || std::is_same_v<Int, std::uint64_t> ||
    std::is_same_v<Int, std::int32_t> || std::is_same_v<Int, std::int64_t>;

template <RecordInteger Int>
struct Codec<Int> {
    template <class Reader>
    static ReadStatus read(Reader& reader, Int& out) {
        // Readers work in 64 bits and get the bounds of Int, so the cast after a successful read
        // loses nothing: for u8 the bound is 255 and 256 is already refused by the reader. On
        // failure `out` keeps its old value.
        if constexpr (std::is_signed_v<Int>) {
            std::int64_t value = 0;
            auto status = reader.read_signed(value, std::numeric_limits<Int>::min(),
                                             std::numeric_limits<Int>::max(), integer_type_word<Int>());
            if (status) out = static_cast<Int>(value);
            return status;
        } else {
            std::uint64_t value = 0;
            auto status =
                reader.read_unsigned(value, std::numeric_limits<Int>::max(), integer_type_word<Int>());
            if (status) out = static_cast<Int>(value);
            return status;
        }
    }
    static void write(JsonWriter& writer, Int value) {
        if constexpr (std::is_signed_v<Int>) {
            writer.signed_integer(value);
        } else {
            writer.unsigned_integer(value);
        }
    }
    static nlohmann::json to_value(Int value) { return value; }
};

template <class T>
struct Codec<std::optional<T>> {
    template <class Reader>
    static ReadStatus read(Reader& reader, std::optional<T>& out) {
        // A null is consumed here; another value stays unread for the codec of T.
        auto was_null = reader.take_null();
        if (!was_null) return std::unexpected(std::move(was_null.error()));
        if (*was_null) {
            out.reset();
            return {};
        }
        // emplace starts from a fresh T, so nothing of an earlier value remains. If the read
        // fails, `out` still holds that partly read T.
        return Codec<T>::read(reader, out.emplace());
    }
    static void write(JsonWriter& writer, const std::optional<T>& value) {
        if (value) {
            Codec<T>::write(writer, *value);
        } else {
            writer.null();
        }
    }
    static nlohmann::json to_value(const std::optional<T>& value) {
        return value ? Codec<T>::to_value(*value) : nlohmann::json(nullptr);
    }
};

template <class T>
struct Codec<std::vector<T>> {
    template <class Reader>
    static ReadStatus read(Reader& reader, std::vector<T>& out) {
        // Besides dropping old content, this makes out.size() the index of the next element, which
        // the path below relies on.
        out.clear();
        if (auto status = reader.begin_array("a sequence"); !status) return status;
        for (;;) {
            // Byte vectors take a fast path if the reader offers one. It returns true once it has
            // consumed the closing bracket, and false at an element it leaves to the general code.
            // In [1, 300] it stores 1 and stops before the comma; next_element then takes the
            // comma and the u8 codec refuses 300 at index 1. After one general element the loop
            // tries the fast path again.
            if constexpr (std::is_same_v<T, std::uint8_t> && requires { reader.read_plain_bytes(out); }) {
                auto closed = reader.read_plain_bytes(out);
                if (!closed) return std::unexpected(std::move(closed.error()));
                if (*closed) return {};
            }
            auto more = reader.next_element();
            if (!more) return std::unexpected(std::move(more.error()));
            if (!*more) return {};
            // The index is pushed before emplace_back raises the size, so it is this element's
            // own. The pop runs before the status is tested, which keeps the path balanced on
            // failure too.
            reader.path().push_index(out.size());
            auto status = Codec<T>::read(reader, out.emplace_back());
            reader.path().pop();
            if (!status) return status;
        }
    }
    static void write(JsonWriter& writer, const std::vector<T>& values) {
        writer.begin_array();
        for (const auto& value : values) Codec<T>::write(writer, value);
        writer.end_array();
    }
    static nlohmann::json to_value(const std::vector<T>& values) {
        auto array = nlohmann::json::array();
        for (const auto& value : values) array.push_back(Codec<T>::to_value(value));
        return array;
    }
};

template <std::size_t N>
struct Codec<std::array<std::uint8_t, N>> {
    static std::string expecting() { return "an array of length " + std::to_string(N); }

    template <class Reader>
    static ReadStatus read(Reader& reader, std::array<std::uint8_t, N>& out) {
        if (auto status = reader.begin_array(expecting()); !status) return status;
        for (std::size_t index = 0; index < N; ++index) {
            auto more = reader.next_element();
            if (!more) return std::unexpected(std::move(more.error()));
            // The array closed early, so `index` is the number of elements it had: with N = 4,
            // [1,2] is reported with length 2.
            if (!*more) return std::unexpected(reader.data_error(invalid_length_text(index, expecting())));
            reader.path().push_index(index);
            auto status = Codec<std::uint8_t>::read(reader, out[index]);
            reader.path().pop();
            if (!status) return status;
        }
        // The loop has taken N elements but not looked at what follows; this call consumes the
        // closing bracket or refuses surplus elements.
        return reader.finish_fixed_array(N);
    }
    static void write(JsonWriter& writer, const std::array<std::uint8_t, N>& values) {
        writer.begin_array();
        for (auto value : values) writer.unsigned_integer(value);
        writer.end_array();
    }
    static nlohmann::json to_value(const std::array<std::uint8_t, N>& values) {
        auto array = nlohmann::json::array();
        for (auto value : values) array.push_back(value);
        return array;
    }
};

// An untyped value, kept as a tree.
template <>
struct Codec<nlohmann::json> {
    template <class Reader>
    static ReadStatus read(Reader& reader, nlohmann::json& out) {
        return reader.read_json_value(out);
    }
    static void write(JsonWriter& writer, const nlohmann::json& value);
    static nlohmann::json to_value(const nlohmann::json& value) { return value; }
};

// A member with a fixed set of words, written as the word. Specialise WordTable<E> with
//   static constexpr std::array<std::pair<E, std::string_view>, N> words = {...};
template <class E>
struct WordTable;

// Applies to types with a WordTable specialisation. The primary template is declared without a
// body, so for other types the requirement fails quietly and this codec is not considered.
template <class E>
requires requires {
    WordTable<E>::words;
}
struct Codec<E> {
    static std::string_view word(E value) {
        for (const auto& [candidate, text] : WordTable<E>::words) {
            if (candidate == value) return text;
        }
        // A value without a row in the table gives an empty word, which is written as an empty
        // string.
        return {};
    }
    static void write(JsonWriter& writer, E value) { writer.string(word(value)); }
    static nlohmann::json to_value(E value) { return std::string(word(value)); }
};

// Records, by their descriptor.
template <DescribedRecord T>
struct Codec<T> {
    static constexpr const auto& descriptor = RecordDescription<T>::descriptor;
    // decltype gives a reference type here, and the static count cannot be named through a
    // reference, hence the stripping.
    static constexpr std::size_t member_count = std::remove_cvref_t<decltype(descriptor)>::member_count;

    template <class Reader>
    static ReadStatus read(Reader& reader, T& out) {
        // The form is chosen by peeking, which leaves the value for the chosen method. An array is
        // accepted if the descriptor allows it; otherwise it gets the same type error as a scalar.
        auto kind = reader.peek();
        if (!kind) return std::unexpected(std::move(kind.error()));
        if (*kind == ValueKind::Object) return read_object(reader, out);
        if (*kind == ValueKind::Array && descriptor.reads_array_form) return read_array(reader, out);
        return std::unexpected(reader.invalid_type(object_form_text(descriptor.name)));
    }

    static void write(JsonWriter& writer, const T& record) {
        writer.begin_object();
        // The lambda is a template because descriptor entries differ in type, and M::codec selects
        // the codec for the entry at hand.
        for_each_written_member(record, [&]<class M>(const M& member, const auto& value) {
            writer.key(member.key);
            M::codec::write(writer, value);
        });
        writer.end_object();
    }

    static nlohmann::json to_value(const T& record) {
        auto object = nlohmann::json::object();
        for_each_written_member(record, [&]<class M>(const M& member, const auto& value) {
            object[std::string(member.key)] = M::codec::to_value(value);
        });
        return object;
    }

private:
    // Calls visit(member, value) in declaration order for every member that is written.
    template <class Visit>
    static void for_each_written_member(const T& record, Visit&& visit) {
        // The fold over the comma operator runs one lambda per member, from left to right. A
        // return inside that lambda therefore leaves out one member and does not end the walk.
        std::apply(
            [&](const auto&... member) {
                (
                    [&] {
                        const auto& value = record.*member.pointer;
                        // has_value() would not compile for a plain member, so the test is made at
                        // compile time. An empty optional with one of the two presences below is
                        // left out; with another presence it goes to its codec, and
                        // Codec<std::optional<T>> writes null.
                        if constexpr (requires { value.has_value(); }) {
                            if ((member.presence == Presence::LeftOutWhenEmpty ||
                                 member.presence == Presence::OutsideArrayForm) &&
                                !value.has_value())
                                return;
                        }
                        visit(member, value);
                    }(),
                    ...);
            },
            descriptor.members);
    }

    // The first required member, in declaration order, that was not seen.
    static std::optional<std::string_view> first_missing(const std::array<bool, member_count + 1>& seen) {
        std::optional<std::string_view> missing;
        std::size_t index = 0;
        std::apply(
            [&](const auto&... member) {
                (
                    [&] {
                        // `index` advances with the fold just as it does in read_object, so both
                        // use the same slot of `seen` for a member.
                        if (!missing && !seen[index] && member.presence == Presence::Required)
                            missing = member.key;
                        ++index;
                    }(),
                    ...);
            },
            descriptor.members);
        return missing;
    }

    // Reads one value into its member with the key on the path. Errors render the path when they
    // are made, so the key must be pushed before the codec runs; it is popped on success and
    // failure alike.
    template <class Reader, class M>
    static ReadStatus read_member(Reader& reader, const M& member, T& out) {
        reader.path().push_key(member.key);
        auto status = M::codec::read(reader, out.*member.pointer);
        reader.path().pop();
        return status;
    }

    template <class Reader>
    static ReadStatus read_object(Reader& reader, T& out) {
        if (auto status = reader.begin_object({}); !status) return status;
        // One slot per member, by its place in the descriptor. The extra slot belongs to no member
        // and keeps the array non-empty for a record without members.
        std::array<bool, member_count + 1> seen{};
        std::string key;
        // With a reader that tells failures in key order: the failing key that comes first so far.
        std::optional<std::pair<std::string, ReadError>> failure;
        const auto skip_member = [&] {
            reader.path().push_key(key);
            auto skipped = reader.skip_value();
            reader.path().pop();
            return skipped;
        };
        for (;;) {
            auto more = reader.next_key(key);
            if (!more) return std::unexpected(std::move(more.error()));
            if (!*more) break;
            // Once a failure is held, just a smaller key can replace it, so other values are
            // skipped but still checked for syntax. If "b" fails and then "a" fails, "a" is read
            // because it sorts first and its error is the one returned. A repeat of the failing
            // key is skipped as well.
            if (failure && !(key < failure->first)) {
                if (auto skipped = skip_member(); !skipped) return skipped;
                continue;
            }
            // Taken after the key and before its value, so that a value whose read failed midway
            // can be skipped from its start.
            const auto value_start = reader.mark();
            std::optional<ReadStatus> outcome;
            std::size_t index = 0;
            std::apply(
                [&](const auto&... member) {
                    (
                        [&] {
                            if (!outcome && member.key == key) {
                                // A repeated key is refused before its value is read, so the first
                                // value stays in the record.
                                if (seen[index]) {
                                    outcome = std::unexpected(reader.data_error(duplicate_field_text(key)));
                                } else {
                                    seen[index] = true;
                                    outcome = read_member(reader, member, out);
                                }
                            }
                            ++index;
                        }(),
                        ...);
                },
                descriptor.members);
            // No member has this key; its value is checked and ignored.
            if (!outcome) outcome = skip_member();
            if (!*outcome) {
                // A syntax error ends the read at once, since the text after it cannot be followed
                // reliably. A data error leaves well-formed text to go on with.
                if (!reader.tells_failures_in_key_order() ||
                    outcome->error().error_class == ReadErrorClass::Syntax)
                    return *outcome;
                failure.emplace(key, std::move(outcome->error()));
                // The failed read may have stopped inside a nested value. Going back and skipping
                // the whole value puts the reader where next_key expects it.
                reader.rewind(value_start);
                if (auto skipped = skip_member(); !skipped) return skipped;
            }
        }
        // Must come before the search for missing members, because keys skipped after a failure
        // were not marked as seen.
        if (failure) return std::unexpected(std::move(failure->second));
        const auto missing = first_missing(seen);
        if (missing) return std::unexpected(reader.data_error(missing_field_text(*missing)));
        return {};
    }

    template <class Reader>
    static ReadStatus read_array(Reader& reader, T& out) {
        if (auto status = reader.begin_array({}); !status) return status;
        std::optional<ReadStatus> outcome;
        std::size_t index = 0;
        std::apply(
            [&](const auto&... member) {
                (
                    [&] {
                        // The fold cannot be broken off, so once an outcome is set the remaining
                        // members fall through here without touching the reader.
                        if (outcome) return;
                        auto more = reader.next_element();
                        if (!more) {
                            outcome = std::unexpected(std::move(more.error()));
                        } else if (!*more) {
                            // An array may stop early once it has the minimum length. With five
                            // members and a minimum of three, [1,2,3] ends at index 3 and
                            // succeeds, leaving the other members as they were, while [1,2] ends
                            // at index 2 and is refused.
                            outcome = index < descriptor.minimum_array_length()
                                          ? ReadStatus(std::unexpected(reader.data_error(invalid_length_text(
                                                index, array_form_text(descriptor.name, member_count)))))
                                          : ReadStatus();
                        } else if (auto status = read_member(reader, member, out); !status) {
                            outcome = status;
                        }
                        ++index;
                    }(),
                    ...);
            },
            descriptor.members);
        // An outcome means that the array has closed or failed. Without one, each member took an
        // element and the closing bracket is still to be read.
        if (outcome) return *outcome;
        return reader.finish_fixed_array(member_count);
    }
};

}  // namespace quirevane::records
