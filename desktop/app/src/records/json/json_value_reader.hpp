#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "records/json/read_error.hpp"
#include "records/json/read_path.hpp"

namespace quirevane::records {

// Reader over an already parsed value tree (a command's argument). Same operations as JsonTextReader; objects
// are visited in the tree's key order, errors carry no position, an over-long fixed array fails with
// "invalid length {}, expected fewer elements in array".
class JsonValueReader {
public:
    explicit JsonValueReader(const nlohmann::json& value) : current_(&value) {}

    std::expected<ValueKind, ReadError> peek();
    std::expected<bool, ReadError> take_null();

    ReadStatus read_string(std::string& out, std::string_view expecting);
    ReadStatus read_bool(bool& out, std::string_view expecting);
    ReadStatus read_signed(std::int64_t& out, std::int64_t min, std::int64_t max, std::string_view expecting);
    ReadStatus read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view expecting);
    ReadStatus read_json_value(nlohmann::json& out);

    ReadStatus begin_array(std::string_view expecting);
    std::expected<bool, ReadError> next_element();
    ReadStatus finish_fixed_array(std::size_t elements_read);

    ReadStatus begin_object(std::string_view expecting);
    std::expected<bool, ReadError> next_key(std::string& key);

    ReadStatus skip_value() { return {}; }
    ReadStatus finish() { return {}; }

    ReadError invalid_type(std::string_view expecting);
    ReadError data_error(std::string message) const;

    ReadPath& path() { return path_; }

    // The tree already visits an object's keys in ascending order: the first failure is the one told.
    bool tells_failures_in_key_order() const { return false; }
    struct Mark {};
    Mark mark() const { return {}; }
    void rewind(const Mark&) {}

private:
    struct Frame {
        const nlohmann::json* container;
        std::size_t next_index = 0;
        nlohmann::json::const_iterator next_member;
    };

    const nlohmann::json* current_;
    std::vector<Frame> frames_;
    ReadPath path_;
};

}  // namespace quirevane::records
