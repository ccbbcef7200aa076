#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quirevane::storage {

using Blob = std::vector<std::uint8_t>;

// One value bound to a "?" placeholder or read from a result column.
struct SqlValue {
    std::variant<std::monostate, std::int64_t, double, std::string, Blob> value;

    SqlValue() = default;
    SqlValue(std::nullptr_t) {}
    SqlValue(std::int64_t number) : value(number) {}
    SqlValue(double number) : value(number) {}
    SqlValue(std::string text) : value(std::move(text)) {}
    SqlValue(std::string_view text) : value(std::string(text)) {}
    SqlValue(const char* text) : value(std::string(text)) {}
    SqlValue(Blob bytes) : value(std::move(bytes)) {}
    // An absent optional binds as NULL.
    SqlValue(const std::optional<std::string>& text) {
        if (text) value = *text;
    }
    SqlValue(const std::optional<std::int64_t>& number) {
        if (number) value = *number;
    }

    bool is_null() const { return std::holds_alternative<std::monostate>(value); }
};

// One result row, read by column name. NULL reads as "" or 0 where the field is not optional.
class SqlRow {
public:
    SqlRow(std::shared_ptr<const std::vector<std::string>> column_names, std::vector<SqlValue> values)
        : column_names_(std::move(column_names)), values_(std::move(values)) {}

    // An unknown column name is a programming error and throws std::out_of_range.
    const SqlValue& at(std::string_view column) const;

    std::string text(std::string_view column) const;
    std::optional<std::string> optional_text(std::string_view column) const;
    std::int64_t integer(std::string_view column) const;
    std::optional<std::int64_t> optional_integer(std::string_view column) const;
    Blob blob(std::string_view column) const;

private:
    std::shared_ptr<const std::vector<std::string>> column_names_;
    std::vector<SqlValue> values_;
};

}  // namespace quirevane::storage
