#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/json/record_descriptor.hpp"

namespace quirevane::records::testing {

// A record with one member of each type word, for the tables of the general reading rules.
struct Sample {
    std::string text;
    std::optional<std::string> note;
    bool flag = false;
    std::uint8_t u8 = 0;
    std::uint16_t u16 = 0;
    std::uint32_t u32 = 0;
    std::uint64_t u64 = 0;
    std::int32_t i32 = 0;
    std::int64_t i64 = 0;
    std::vector<std::string> list;
    std::uint32_t sized = 7;  // has a default
};

// A record whose last two members have defaults, so its array form may end early.
struct Tail {
    std::string head;
    std::uint32_t first = 1;
    std::uint32_t second = 2;
};

}  // namespace quirevane::records::testing

namespace quirevane::records {

template <>
struct RecordDescription<testing::Sample> {
    static constexpr auto descriptor = describe<testing::Sample>(
        "Sample", required("text", &testing::Sample::text), optional("note", &testing::Sample::note),
        required("flag", &testing::Sample::flag), required("u8", &testing::Sample::u8),
        required("u16", &testing::Sample::u16), required("u32", &testing::Sample::u32),
        required("u64", &testing::Sample::u64), required("i32", &testing::Sample::i32),
        required("i64", &testing::Sample::i64), required("list", &testing::Sample::list),
        with_default("sized", &testing::Sample::sized));
};

template <>
struct RecordDescription<testing::Tail> {
    static constexpr auto descriptor = describe<testing::Tail>(
        "Tail", required("head", &testing::Tail::head), with_default("first", &testing::Tail::first),
        with_default("second", &testing::Tail::second));
};

}  // namespace quirevane::records
