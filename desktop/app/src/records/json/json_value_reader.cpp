/*
 * Hands out the values of an already parsed JSON tree one at a time, through calls shaped like
 * those of a pull parser. A cursor, current_, points at the value that the next read looks at, and
 * a stack, frames_, holds one entry per open array or object with the place reached in it.
 * Beginning a container pushes an entry, stepping through it moves the cursor to a child, and the
 * step that finds no more children pops the entry. Reads leave the cursor where it is, and
 * failures carry the path as it stands when the error is made.
 */
#include "records/json/json_value_reader.hpp"

#include "records/json/integer_fit.hpp"

namespace quirevane::records {
namespace {

// An integer as sign and magnitude, so that one form covers both the signed and the unsigned
// 64-bit range.
struct IntegerNode {
    bool negative = false;
    std::uint64_t magnitude = 0;
};

IntegerNode integer_node(const nlohmann::json& node) {
    // Unsigned nodes go first: read as int64_t, a value above 9223372036854775807 would come out
    // negative.
    if (node.is_number_unsigned()) return {false, node.get<std::uint64_t>()};
    const auto value = node.get<std::int64_t>();
    // Negating in unsigned arithmetic avoids overflow for the lowest int64_t: -5 gives 5, and
    // -9223372036854775808 gives 9223372036854775808, which int64_t can't hold.
    return value < 0 ? IntegerNode{true, 0 - static_cast<std::uint64_t>(value)}
                     : IntegerNode{false, static_cast<std::uint64_t>(value)};
}

std::string integer_node_text(const nlohmann::json& node) {
    return node.is_number_unsigned() ? std::to_string(node.get<std::uint64_t>())
                                     : std::to_string(node.get<std::int64_t>());
}

}  // namespace

ReadError JsonValueReader::data_error(std::string message) const {
    return {std::move(message), ReadErrorClass::Data, path_.render()};
}

std::expected<ValueKind, ReadError> JsonValueReader::peek() {
    switch (current_->type()) {
        case nlohmann::json::value_t::boolean:
            return ValueKind::Boolean;
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
        case nlohmann::json::value_t::number_float:
            return ValueKind::Number;
        case nlohmann::json::value_t::string:
            return ValueKind::String;
        case nlohmann::json::value_t::array:
            return ValueKind::Array;
        case nlohmann::json::value_t::object:
            return ValueKind::Object;
        default:  // null; binary and discarded values never come from parsed JSON
            return ValueKind::Null;
    }
}

// Nothing has to be consumed here: the cursor moves on only with the next element or key of the
// enclosing container.
std::expected<bool, ReadError> JsonValueReader::take_null() {
    return current_->is_null();
}

ReadError JsonValueReader::invalid_type(std::string_view expecting) {
    std::string found;
    switch (current_->type()) {
        case nlohmann::json::value_t::boolean:
            found = found_boolean_text(current_->get<bool>());
            break;
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
            found = found_integer_text(integer_node_text(*current_));
            break;
        case nlohmann::json::value_t::number_float:
            found = found_float_text(current_->get<double>());
            break;
        case nlohmann::json::value_t::string:
            found = found_string_text(current_->get_ref<const std::string&>());
            break;
        case nlohmann::json::value_t::array:
            found = "sequence";
            break;
        case nlohmann::json::value_t::object:
            found = "map";
            break;
        default:
            found = "null";
            break;
    }
    return data_error(invalid_type_text(found, expecting));
}

ReadStatus JsonValueReader::read_string(std::string& out, std::string_view expecting) {
    if (!current_->is_string()) return std::unexpected(invalid_type(expecting));
    out = current_->get_ref<const std::string&>();
    return {};
}

ReadStatus JsonValueReader::read_bool(bool& out, std::string_view expecting) {
    if (!current_->is_boolean()) return std::unexpected(invalid_type(expecting));
    out = current_->get<bool>();
    return {};
}

ReadStatus JsonValueReader::read_signed(std::int64_t& out, std::int64_t min, std::int64_t max,
                                        std::string_view expecting) {
    // True for signed and unsigned nodes but not for floats, so 2.0 fails as a wrong type, while
    // an integer out of range fails below as a wrong value. On either failure out keeps its old
    // value.
    if (!current_->is_number_integer()) return std::unexpected(invalid_type(expecting));
    const auto node = integer_node(*current_);
    const auto value = fit_signed(node.negative, node.magnitude, min, max);
    if (!value) {
        return std::unexpected(
            data_error(invalid_value_text(found_integer_text(integer_node_text(*current_)), expecting)));
    }
    out = *value;
    return {};
}

ReadStatus JsonValueReader::read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view expecting) {
    if (!current_->is_number_integer()) return std::unexpected(invalid_type(expecting));
    const auto node = integer_node(*current_);
    const auto value = fit_unsigned(node.negative, node.magnitude, max);
    if (!value) {
        return std::unexpected(
            data_error(invalid_value_text(found_integer_text(integer_node_text(*current_)), expecting)));
    }
    out = *value;
    return {};
}

ReadStatus JsonValueReader::read_json_value(nlohmann::json& out) {
    // Copies the whole subtree, so the result doesn't depend on the tree being read.
    out = *current_;
    return {};
}

ReadStatus JsonValueReader::begin_array(std::string_view expecting) {
    if (!current_->is_array()) return std::unexpected(invalid_type(expecting));
    // The member iterator stays empty for an array, so this entry may be advanced by next_element
    // only, not by next_key.
    frames_.push_back({current_, 0, {}});
    return {};
}

std::expected<bool, ReadError> JsonValueReader::next_element() {
    auto& frame = frames_.back();
    if (frame.next_index < frame.container->size()) {
        // The index moves past the element before it is read, so next_index equals the number of
        // elements handed out, which finish_fixed_array relies on.
        current_ = &(*frame.container)[frame.next_index++];
        return true;
    }
    // The cursor still points at the last child after this; the enclosing container's next step
    // sets it anew.
    frames_.pop_back();
    return false;
}

// The count passed in isn't needed, as the entry's own index holds it. With three elements read
// from an array of five, 3 < 5 fails and the error tells the whole length, 5. On failure the entry
// stays on the stack.
ReadStatus JsonValueReader::finish_fixed_array(std::size_t) {
    const auto& frame = frames_.back();
    if (frame.next_index < frame.container->size()) {
        return std::unexpected(
            data_error(invalid_length_text(frame.container->size(), "fewer elements in array")));
    }
    frames_.pop_back();
    return {};
}

ReadStatus JsonValueReader::begin_object(std::string_view expecting) {
    if (!current_->is_object()) return std::unexpected(invalid_type(expecting));
    frames_.push_back({current_, 0, current_->cbegin()});
    return {};
}

std::expected<bool, ReadError> JsonValueReader::next_key(std::string& key) {
    auto& frame = frames_.back();
    // Members come in the tree's own order, which for nlohmann::json is ascending by key, and a
    // member whose value was left unread is simply passed over.
    if (frame.next_member != frame.container->cend()) {
        key = frame.next_member.key();
        current_ = &frame.next_member.value();
        ++frame.next_member;
        return true;
    }
    frames_.pop_back();
    return false;
}

}  // namespace quirevane::records
