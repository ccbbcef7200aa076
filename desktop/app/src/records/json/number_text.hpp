#pragma once

#include <string>

namespace quirevane::records {

// The shortest decimal text that reads back to the same double, without an exponent; whole values keep ".0"
// (60.0, -0.0, 0.000001, 100000000000000000000.0).
std::string plain_float_text(double value);

// The shortest text that reads back to the same double, as valid JSON: plain form for ordinary magnitudes,
// exponent form for very large or very small ones.
std::string json_float_text(double value);

}  // namespace quirevane::records
