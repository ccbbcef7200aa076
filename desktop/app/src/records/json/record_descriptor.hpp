#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <tuple>

namespace quirevane::records {

// How a member is treated when absent on reading and when empty on writing.
enum class Presence {
    Required,          // absent: "missing field `{}`"
    Optional,          // std::optional; absent or null: empty; empty is written as null
    LeftOutWhenEmpty,  // std::optional; absent or null: empty; empty is not written at all
    Defaulted,         // absent: the value of a default-constructed record (null is not absence)
    OutsideArrayForm,  // as LeftOutWhenEmpty, and an array form may end before it
};

// The codec that reads and writes a value of type T (specialised in codec.hpp and by record headers).
template <class T>
struct Codec;

template <class Record, class Value, class ValueCodec = Codec<Value>>
struct Member {
    using record_type = Record;
    using value_type = Value;
    using codec = ValueCodec;

    std::string_view key;
    Value Record::*pointer;
    Presence presence;
};

// One record: its name (in error texts), its members in declaration order, and whether the array form is
// read.
template <class Record, class... Members>
struct RecordDescriptor {
    std::string_view name;
    bool reads_array_form;
    std::tuple<Members...> members;

    static constexpr std::size_t member_count = sizeof...(Members);

    // The fewest elements the array form may hold: every member after them has a default.
    constexpr std::size_t minimum_array_length() const {
        std::size_t minimum = 0;
        std::size_t index = 0;
        std::apply(
            [&](const auto&... member) {
                ((++index,
                  member.presence != Presence::Defaulted && member.presence != Presence::OutsideArrayForm
                      ? (minimum = index)
                      : 0),
                 ...);
            },
            members);
        return minimum;
    }
};

template <class Record, class... Members>
constexpr RecordDescriptor<Record, Members...> describe(std::string_view name, Members... members) {
    return {name, true, {members...}};
}

// A record read only in its object form.
template <class Record, class... Members>
constexpr RecordDescriptor<Record, Members...> describe_object_only(std::string_view name,
                                                                    Members... members) {
    return {name, false, {members...}};
}

template <class Record, class Value>
constexpr Member<Record, Value> required(std::string_view key, Value Record::*pointer) {
    return {key, pointer, Presence::Required};
}

// A required member read and written by a codec of its own (for example a path, told as "path string").
template <class ValueCodec, class Record, class Value>
constexpr Member<Record, Value, ValueCodec> required_with(std::string_view key, Value Record::*pointer) {
    return {key, pointer, Presence::Required};
}

template <class Record, class Value>
constexpr Member<Record, std::optional<Value>> optional(std::string_view key,
                                                        std::optional<Value> Record::*pointer) {
    return {key, pointer, Presence::Optional};
}

template <class Record, class Value>
constexpr Member<Record, std::optional<Value>> left_out_when_empty(std::string_view key,
                                                                   std::optional<Value> Record::*pointer) {
    return {key, pointer, Presence::LeftOutWhenEmpty};
}

// A member the record's array form never holds: read and written as LeftOutWhenEmpty.
template <class Record, class Value>
constexpr Member<Record, std::optional<Value>> left_out_outside_array_form(
    std::string_view key, std::optional<Value> Record::*pointer) {
    return {key, pointer, Presence::OutsideArrayForm};
}

template <class Record, class Value>
constexpr Member<Record, Value> with_default(std::string_view key, Value Record::*pointer) {
    return {key, pointer, Presence::Defaulted};
}

// Each record type declares its descriptor by specialising this template:
//   template <> struct RecordDescription<TabInfo> { static constexpr auto descriptor =
//   describe<TabInfo>(...); };
template <class T>
struct RecordDescription;

template <class T>
concept DescribedRecord = requires {
    RecordDescription<T>::descriptor;
};

}  // namespace quirevane::records
