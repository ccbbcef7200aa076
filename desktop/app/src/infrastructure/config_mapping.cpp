// Maps a config.toml document onto AppConfig with the reader's error texts: the tables are
// visited in declaration order, errors inside a present table come before any missing member,
// and a table may also be given as an array of its values in member order.
#include <fmt/format.h>
#include <toml++/toml.h>

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "infrastructure/config.hpp"

namespace quirevane::infrastructure {

namespace {

using ReadResult = std::expected<void, std::string>;

// One member of a record: its TOML key and the function that converts a node and assigns it. A
// plain function pointer, rather than std::function, lets the field lists be constexpr arrays.
template <typename Record>
struct Field {
    std::string_view key;
    ReadResult (*read)(const toml::node& value, Record& record, const std::string& path);
};

// Builds the dotted key shown in errors. The root has an empty path, so its members get no leading
// dot: "" and "pdf" give "pdf", then "post_processor" gives "pdf.post_processor".
std::string join_key(const std::string& path, std::string_view key) {
    return path.empty() ? std::string(key) : path + "." + std::string(key);
}

// fmt prints 2.0 as "2", which would read like an integer in an error, so ".0" is added. The
// searched letters leave other forms alone: "0.5" has a dot, "1e+30" an exponent, and "inf" and
// "nan" contain an "n".
std::string describe_float(double value) {
    std::string text = fmt::format("{}", value);
    if (text.find_first_of(".eEn") == std::string::npos) text += ".0";  // a whole value keeps ".0"
    return text;
}

// Switching on the type first guarantees that the matching as_ call returns a non-null pointer.
// Dates, times and date-times share the default branch.
std::string describe(const toml::node& value) {
    switch (value.type()) {
        case toml::node_type::string:
            return fmt::format("string \"{}\"", value.as_string()->get());
        case toml::node_type::integer:
            return fmt::format("integer `{}`", value.as_integer()->get());
        case toml::node_type::floating_point:
            return fmt::format("floating point `{}`", describe_float(value.as_floating_point()->get()));
        case toml::node_type::boolean:
            return fmt::format("boolean `{}`", value.as_boolean()->get());
        case toml::node_type::array:
            return "sequence";
        case toml::node_type::table:
            return "map";
        default:
            return "datetime";
    }
}

// For toc_depth = "3" in the epub table this gives: invalid type: string "3", expected an unsigned
// 8 bit integer for key `epub.toc_depth`.
std::string invalid_type(const toml::node& value, std::string_view expected, const std::string& path) {
    return fmt::format("invalid type: {}, expected {} for key `{}`", describe(value), expected, path);
}

// TOML integers arrive as signed 64-bit numbers, so the largest value that can be read is 2^63 - 1
// even for a 64-bit member. A node of another type is a type error; an integer outside the range
// is a value error that quotes the number.
template <typename Unsigned>
std::expected<Unsigned, std::string> read_unsigned(const toml::node& value, std::string_view words,
                                                   const std::string& path) {
    const auto* integer = value.as_integer();
    if (integer == nullptr) return std::unexpected(invalid_type(value, words, path));
    const std::int64_t number = integer->get();
    // The sign is tested first because -1 cast to unsigned would become a huge number. For an
    // 8-bit member 255 passes and 256 is refused, so the narrowing cast below cannot lose digits.
    if (number < 0 || static_cast<std::uint64_t>(number) > std::numeric_limits<Unsigned>::max()) {
        return std::unexpected(
            fmt::format("invalid value: integer `{}`, expected {} for key `{}`", number, words, path));
    }
    return static_cast<Unsigned>(number);
}

// Declared without a general definition: each member type needs its own specialisation, and a type
// without one fails the build instead of being read in some default way.
template <typename T>
std::expected<T, std::string> read_value(const toml::node& value, const std::string& path);

// There is no conversion from other types: 1 and "true" are both refused.
template <>
std::expected<bool, std::string> read_value<bool>(const toml::node& value, const std::string& path) {
    if (const auto* boolean = value.as_boolean()) return boolean->get();
    return std::unexpected(invalid_type(value, "a boolean", path));
}

template <>
std::expected<std::string, std::string> read_value<std::string>(const toml::node& value,
                                                                const std::string& path) {
    if (const auto* text = value.as_string()) return text->get();
    return std::unexpected(invalid_type(value, "a string", path));
}

template <>
std::expected<std::uint8_t, std::string> read_value<std::uint8_t>(const toml::node& value,
                                                                  const std::string& path) {
    return read_unsigned<std::uint8_t>(value, "an unsigned 8 bit integer", path);
}

template <>
std::expected<std::uint32_t, std::string> read_value<std::uint32_t>(const toml::node& value,
                                                                    const std::string& path) {
    return read_unsigned<std::uint32_t>(value, "an unsigned 32 bit integer", path);
}

template <>
std::expected<std::uint64_t, std::string> read_value<std::uint64_t>(const toml::node& value,
                                                                    const std::string& path) {
    return read_unsigned<std::uint64_t>(value, "an unsigned 64 bit or less integer", path);
}

// Read as a 64-bit number (a whole number is accepted) and narrowed to 32 bits.
template <>
std::expected<float, std::string> read_value<float>(const toml::node& value, const std::string& path) {
    if (const auto* number = value.as_floating_point()) return static_cast<float>(number->get());
    // TOML parses temperature = 1 as an integer, not as a floating point number; without this
    // branch such a line would be a type error.
    if (const auto* integer = value.as_integer()) return static_cast<float>(integer->get());
    return std::unexpected(invalid_type(value, "a floating point", path));
}

// Splits a pointer to a data member into its record and its value type: &EpubConfig::toc_depth
// gives EpubConfig and std::uint8_t. The general template stays undefined, so passing something
// else does not compile.
template <typename T>
struct MemberOf;
template <typename Record, typename T>
struct MemberOf<T Record::*> {
    using RecordType = Record;
    using Type = T;
};

// Builds the table entry for one member. The member pointer is a template argument, so the lambda
// has nothing to capture and converts to the function pointer that Field holds. The value type
// selects the read_value specialisation, which for a nested record leads back into read_record and
// so walks the whole document.
template <auto Member>
constexpr Field<typename MemberOf<decltype(Member)>::RecordType> field(std::string_view key) {
    using Traits = MemberOf<decltype(Member)>;
    return {key,
            [](const toml::node& value, typename Traits::RecordType& record,
               const std::string& path) -> ReadResult {
                auto read = read_value<typename Traits::Type>(value, path);
                // The error already carries the full key path from the innermost reader, so it is
                // passed on unchanged.
                if (!read) return std::unexpected(std::move(read.error()));
                record.*Member = std::move(*read);
                return {};
            }};
}

// Works in three steps: locate the node of each field, convert those that are present, then look
// for absent ones. The first failure ends the reading, and no partly filled record is returned.
// `name` appears only in shape errors, while `path` is the prefix for errors of the members.
template <typename Record, std::size_t Count>
std::expected<Record, std::string> read_record(const toml::node& node, std::string_view name,
                                               const std::array<Field<Record>, Count>& fields,
                                               const std::string& path) {
    Record record{};
    // A null entry means that the key is absent. The pointers refer into the parsed document,
    // which has to outlive this call.
    std::array<const toml::node*, Count> values{};
    if (const auto* table = node.as_table()) {
        // Only the listed keys are looked up, so unknown keys in a table are ignored without an
        // error.
        for (std::size_t i = 0; i < Count; ++i) values[i] = table->get(fields[i].key);
    } else if (const auto* array = node.as_array()) {
        // Checked before indexing, so an array that passes has a node for each field and cannot
        // produce a missing field at this level. For example, epub = [true] fails with "invalid
        // length 1, expected struct EpubConfig with 2 elements".
        if (array->size() < Count) {
            return std::unexpected(fmt::format("invalid length {}, expected struct {} with {} element{}",
                                               array->size(), name, Count, Count == 1 ? "" : "s"));
        }
        for (std::size_t i = 0; i < Count; ++i) values[i] = array->get(i);  // extra values are ignored
    } else {
        return std::unexpected(fmt::format("invalid type: {}, expected struct {}", describe(node), name));
    }

    // Absent fields are skipped here so that a wrong value is reported first. This includes
    // failures inside nested records: when epub is absent and the pdf table lacks ocr_bridge_url,
    // the message names ocr_bridge_url, because reading pdf fails in this loop. Array values use
    // the field's key as well, so epub = [true, 300] is reported for `epub.toc_depth`.
    for (std::size_t i = 0; i < Count; ++i) {
        if (values[i] == nullptr) continue;
        if (auto read = fields[i].read(*values[i], record, join_key(path, fields[i].key)); !read) {
            return std::unexpected(std::move(read.error()));
        }
    }
    // Reached only when the present values were valid. The message has the bare key without its
    // path, and the first absent one in declaration order is named.
    for (std::size_t i = 0; i < Count; ++i) {
        if (values[i] == nullptr) return std::unexpected(fmt::format("missing field `{}`", fields[i].key));
    }
    return record;
}

// Defines read_value for one record. #Record puts the type's name into the shape errors, and
// std::array deduces the field type and the count from the arguments, so a new member needs just
// one more field entry.
#define QUIREVANE_RECORD_READER(Record, ...)                                         \
    template <>                                                                      \
    std::expected<Record, std::string> read_value<Record>(const toml::node& value,   \
                                                          const std::string& path) { \
        static constexpr std::array fields{__VA_ARGS__};                             \
        return read_record<Record>(value, #Record, fields, path);                    \
    }

// A record must come after the records it contains: the specialisation for PostProcessorConfig has
// to be declared before PdfConfig uses it, and AppConfig comes last. The order of the fields
// within an entry decides which error is reported first and which array position a member takes,
// so it should follow the struct.
QUIREVANE_RECORD_READER(EpubConfig, field<&EpubConfig::include_toc>("include_toc"),
                        field<&EpubConfig::toc_depth>("toc_depth"))
QUIREVANE_RECORD_READER(StorageConfig, field<&StorageConfig::temp_dir>("temp_dir"))
QUIREVANE_RECORD_READER(LoggingConfig, field<&LoggingConfig::level>("level"))
QUIREVANE_RECORD_READER(TimeoutConfig, field<&TimeoutConfig::http_request_timeout>("http_request_timeout"),
                        field<&TimeoutConfig::url_fetch_timeout>("url_fetch_timeout"),
                        field<&TimeoutConfig::file_upload_timeout>("file_upload_timeout"),
                        field<&TimeoutConfig::file_download_timeout>("file_download_timeout"))
QUIREVANE_RECORD_READER(DebugConfig, field<&DebugConfig::keep_temp_files>("keep_temp_files"))
QUIREVANE_RECORD_READER(AuthConfig, field<&AuthConfig::landing_root>("landing_root"))
QUIREVANE_RECORD_READER(PostProcessorConfig,
                        field<&PostProcessorConfig::llm_api_endpoint>("llm_api_endpoint"),
                        field<&PostProcessorConfig::max_tokens>("max_tokens"),
                        field<&PostProcessorConfig::temperature>("temperature"),
                        field<&PostProcessorConfig::enable_content_cleaning>("enable_content_cleaning"),
                        field<&PostProcessorConfig::enable_heading_correction>("enable_heading_correction"))
QUIREVANE_RECORD_READER(PdfConfig, field<&PdfConfig::post_processor>("post_processor"),
                        field<&PdfConfig::ocr_bridge_url>("ocr_bridge_url"),
                        field<&PdfConfig::include_images>("include_images"))
QUIREVANE_RECORD_READER(PresignedUrlConfig,
                        field<&PresignedUrlConfig::upload_expires_seconds>("upload_expires_seconds"),
                        field<&PresignedUrlConfig::download_expires_seconds>("download_expires_seconds"))
QUIREVANE_RECORD_READER(AppConfig, field<&AppConfig::epub>("epub"), field<&AppConfig::storage>("storage"),
                        field<&AppConfig::logging>("logging"), field<&AppConfig::timeouts>("timeouts"),
                        field<&AppConfig::debug>("debug"), field<&AppConfig::auth>("auth"),
                        field<&AppConfig::pdf>("pdf"), field<&AppConfig::presigned_url>("presigned_url"))

#undef QUIREVANE_RECORD_READER

}  // namespace

// Syntax errors and mapping errors both come back as text; a parse_error does not leave this
// function. An empty text is valid TOML and gives an empty table, so it fails in the mapping with
// "missing field `epub`".
std::expected<AppConfig, ConfigLoadError> parse_app_config(std::string_view toml_text,
                                                           std::string_view source) {
    toml::table document;
    try {
        document = toml::parse(toml_text, source);
    } catch (const toml::parse_error& error) {
        const auto& begin = error.source().begin;
        return std::unexpected(fmt::format("TOML parse error: {} at line {} column {}", error.description(),
                                           begin.line, begin.column));
    }
    // The empty path marks the root. The strings are copied into the record, so nothing in the
    // result refers to `document` once it is destroyed.
    return read_value<AppConfig>(document, "");
}

}  // namespace quirevane::infrastructure
