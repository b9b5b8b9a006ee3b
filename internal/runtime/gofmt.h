// Texts formatted the way the daemon and the client libraries expect them:
// Go's %q quoting, %f and %v for floats, and duration texts.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace trelm::rt {

// `s` in double quotes with Go's escaping: \" \\ \a \b \f \n \r \t \v, \xHH
// for bytes that are not valid UTF-8 and for ASCII controls, \uHHHH or
// \UHHHHHHHH for other characters that are not printable; printable
// characters, non-ASCII ones included, stand as they are.
std::string Quote(std::string_view s);

// One code point in single quotes with the same escaping (Go's %q of a rune).
std::string QuoteRune(char32_t r);

// Go's %f: six decimals; "NaN", "+Inf", "-Inf".
std::string FormatF(double v);

// Go's %v of a float64 (shortest form, exponent form below 1e-4 and from 1e6).
std::string FormatV(double v);
// Go's %v of a float32.
std::string FormatV32(float v);

// Go's time.Duration text: "0s", "1.5s", "30s", "1h0m0s", "2ms", "1µs".
std::string FormatDuration(std::chrono::nanoseconds d);

// Decodes one UTF-8 sequence at the start of `s` the way Go does: returns the
// code point and its length, or U+FFFD with length 1 for an invalid byte
// (length 0 only for empty input).
struct DecodedRune {
  char32_t rune;
  size_t size;
  bool valid;
};
DecodedRune DecodeRune(std::string_view s);

// Appends the UTF-8 form of `r` (U+FFFD for surrogates and values past U+10FFFF).
void AppendUTF8(std::string& out, char32_t r);

// Whether `s` is entirely valid UTF-8.
bool ValidUTF8(std::string_view s);

// Go's unicode.IsPrint: letters, marks, numbers, punctuation, symbols and the
// ASCII space.
bool IsPrint(char32_t r);

}  // namespace trelm::rt
