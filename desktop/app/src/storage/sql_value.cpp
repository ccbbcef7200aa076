/*
 * Gives typed access to a result row: the column's position is looked up by name, and a visitor
 * then converts whatever SQLite stored there. The optional readers do the work and keep NULL
 * apart; the plain ones call them and replace NULL by "" or 0.
 */
#include "storage/sql_value.hpp"

#include <fmt/core.h>

#include <stdexcept>

namespace quirevane::storage {

namespace {

// SQLite keeps values loosely typed; a column read as text or as a number converts what it finds.
struct AsText {
    std::optional<std::string> operator()(std::monostate) const { return std::nullopt; }
    std::optional<std::string> operator()(std::int64_t number) const { return std::to_string(number); }
    std::optional<std::string> operator()(double number) const { return fmt::format("{}", number); }
    std::optional<std::string> operator()(const std::string& text) const { return text; }
    // The bytes are taken over unchanged, zero bytes included, with no check that they are valid
    // text.
    std::optional<std::string> operator()(const Blob& bytes) const {
        return std::string(bytes.begin(), bytes.end());
    }
};

// Fractions are cut towards zero, so 2.9 gives 2 and -2.9 gives -2. Text and blobs give 0 whatever
// they hold; only NULL gives no value.
struct AsInteger {
    std::optional<std::int64_t> operator()(std::monostate) const { return std::nullopt; }
    std::optional<std::int64_t> operator()(std::int64_t number) const { return number; }
    std::optional<std::int64_t> operator()(double number) const { return static_cast<std::int64_t>(number); }
    std::optional<std::int64_t> operator()(const std::string&) const { return 0; }
    std::optional<std::int64_t> operator()(const Blob&) const { return 0; }
};

}  // namespace

const SqlValue& SqlRow::at(std::string_view column) const {
    // Names are compared exactly, case included, and the first match wins if a join returns the
    // same name twice.
    for (std::size_t i = 0; i < column_names_->size(); ++i) {
        if ((*column_names_)[i] == column) return values_[i];
    }
    throw std::out_of_range(fmt::format("no column named {} in the result", column));
}

std::string SqlRow::text(std::string_view column) const {
    return optional_text(column).value_or("");
}

std::optional<std::string> SqlRow::optional_text(std::string_view column) const {
    return std::visit(AsText{}, at(column).value);
}

std::int64_t SqlRow::integer(std::string_view column) const {
    return optional_integer(column).value_or(0);
}

std::optional<std::int64_t> SqlRow::optional_integer(std::string_view column) const {
    return std::visit(AsInteger{}, at(column).value);
}

Blob SqlRow::blob(std::string_view column) const {
    const auto& value = at(column).value;
    // Text yields its bytes; NULL and numbers yield an empty blob.
    if (const auto* bytes = std::get_if<Blob>(&value)) return *bytes;
    if (const auto* text = std::get_if<std::string>(&value)) return Blob(text->begin(), text->end());
    return {};
}

}  // namespace quirevane::storage
