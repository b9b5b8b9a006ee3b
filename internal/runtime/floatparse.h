// The decimal reading of std::from_chars for float and double, for standard
// libraries that lack it (libc++ has no floating-point from_chars).
#pragma once

#include <charconv>

namespace trelm::rt {

// Exactly std::from_chars(first, last, value, std::chars_format::general):
// an optional '-', then decimal digits with an optional point and exponent,
// or "inf", "infinity", "nan", "nan(chars)" in any case; no white space, no
// '+', no hexadecimal. The value is correctly rounded to nearest. A number
// too large or too small (not zero but rounding to zero) is
// result_out_of_range, text that starts no number invalid_argument; either
// leaves `value` as it was.
std::from_chars_result FromChars(const char* first, const char* last, float& value);
std::from_chars_result FromChars(const char* first, const char* last, double& value);

}  // namespace trelm::rt
