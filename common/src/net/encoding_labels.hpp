#pragma once

// The Encoding Standard's labels: the names by which pages and HTTP answers declare an encoding.

#include <optional>
#include <span>
#include <string_view>

namespace quirevane::common {

struct EncodingLabel {
    std::string_view label;     // lower case, as the standard lists it
    std::string_view encoding;  // the standard's name of the encoding, such as "windows-1252"
};

// Every label of the standard, sorted by label.
std::span<const EncodingLabel> standard_encoding_labels();

// The encoding a label stands for, with surrounding ASCII white space dropped and letters of any
// case; nothing for a text that is not one of the standard's labels.
std::optional<std::string_view> encoding_for_label(std::string_view label);

}  // namespace quirevane::common
