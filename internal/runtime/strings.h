// Text helpers with Go's strings semantics: Unicode white space and
// Unicode lower-casing, byte-exact on everything else.
#pragma once

#include <string>
#include <string_view>

namespace trelm::rt {

// Go's unicode.IsSpace: '\t' '\n' '\v' '\f' '\r' ' ', U+0085, U+00A0 and the
// Unicode space separators (U+1680, U+2000..U+200A, U+2028, U+2029, U+202F,
// U+205F, U+3000).
bool IsSpace(char32_t r);

// Go's strings.TrimSpace: `s` without leading and trailing Unicode white
// space. Invalid UTF-8 bytes are not white space and stay.
std::string_view TrimSpace(std::string_view s);

// Go's strings.ToLower: every character mapped to its simple lower case;
// invalid UTF-8 bytes become U+FFFD. ASCII-only input is only ASCII-folded.
std::string ToLower(std::string_view s);

// Go's strings.EqualFold: equal under Unicode simple case folding; invalid
// UTF-8 bytes compare as U+FFFD.
bool EqualFold(std::string_view a, std::string_view b);

}  // namespace trelm::rt
