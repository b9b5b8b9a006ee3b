#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

#include "internal/runtime/floatparse.h"

namespace trelm::rt {
namespace {

enum class Want { Ok, Range, Invalid };

struct Row {
  const char* name;
  std::string text;
  std::string unread;  // what the read leaves of `text`
  Want f64;
  Want f32;
};

using enum Want;

const Row kRows[] = {
    {"zero", "0", "", Ok, Ok},
    {"negative zero", "-0", "", Ok, Ok},
    {"zero with a huge exponent", "0e999999999", "", Ok, Ok},
    {"zeros with a tiny exponent", "0.000e-999999999", "", Ok, Ok},
    {"fraction without integer part", ".5", "", Ok, Ok},
    {"point without fraction", "5.", "", Ok, Ok},
    {"upper-case exponent with sign", "-2.5E+3", "", Ok, Ok},
    {"exponent without digits is left", "1e", "e", Ok, Ok},
    {"exponent sign without digits is left", "1e+", "e+", Ok, Ok},
    {"text after the number", "12abc", "abc", Ok, Ok},
    {"hexadecimal reads as its zero", "0x1p3", "x1p3", Ok, Ok},

    {"largest double", "1.7976931348623157e308", "", Ok, Range},
    {"rounds down to the largest double", "1.7976931348623158e308", "", Ok, Range},
    {"rounds up past the largest double", "1.7976931348623159e308", "", Range, Range},
    {"far past either range", "-1e400", "", Range, Range},
    {"largest float", "3.4028235e38", "", Ok, Ok},
    {"just under halfway past the largest float", "3.4028235677973366e38", "", Ok, Ok},
    {"halfway past the largest float, 39 digits", "340282356779733661637539395458142568448", "", Ok, Range},
    {"rounds up past the largest float", "3.4028236e38", "", Ok, Range},

    {"smallest normal double", "2.2250738585072014e-308", "", Ok, Range},
    {"smallest double", "4.9406564584124654e-324", "", Ok, Range},
    {"just over half the smallest double", "2.4703282292062328e-324", "", Ok, Range},
    {"just under half the smallest double", "2.4703282292062327e-324", "", Range, Range},
    {"negative underflow", "-1e-400", "", Range, Range},
    {"underflow after leading zeros", "000000000000000000000000000001e-400", "", Range, Range},
    {"smallest float", "1.401298464324817e-45", "", Ok, Ok},
    {"just over half the smallest float", "7.1e-46", "", Ok, Ok},
    {"under half the smallest float", "7e-46", "", Ok, Range},

    {"double halfway rounds to even", "9007199254740993", "", Ok, Ok},
    {"a 36th digit breaks the tie", "9007199254740993.00000000000000000001", "", Ok, Ok},
    {"float halfway rounds to even", "16777217", "", Ok, Ok},
    {"thirty digits", "123456789012345678901234567890", "", Ok, Ok},
    {"long zero fraction", "0.00000000000000000000000000000000", "", Ok, Ok},

    {"inf", "inf", "", Ok, Ok},
    {"upper-case infinity", "INFINITY", "", Ok, Ok},
    {"negative infinity", "-Infinity", "", Ok, Ok},
    {"part of infinity reads inf", "infinit", "init", Ok, Ok},
    {"nan", "nan", "", Ok, Ok},
    {"negative nan", "-NaN", "", Ok, Ok},
    {"nan with characters", "nan(abc_123)", "", Ok, Ok},
    {"nan with empty parentheses", "nan()", "", Ok, Ok},
    {"nan with unclosed parentheses", "nan(12", "(12", Ok, Ok},
    {"nan with a stray character", "nan(a-b)", "(a-b)", Ok, Ok},

    {"empty", "", "", Invalid, Invalid},
    {"minus alone", "-", "-", Invalid, Invalid},
    {"point alone", ".", ".", Invalid, Invalid},
    {"minus and point", "-.", "-.", Invalid, Invalid},
    {"plus sign", "+1", "+1", Invalid, Invalid},
    {"leading space", " 1", " 1", Invalid, Invalid},
    {"exponent alone", "e5", "e5", Invalid, Invalid},
    {"part of inf", "in", "in", Invalid, Invalid},
    {"minus and a letter", "-x", "-x", Invalid, Invalid},
};

// A value exactly, sign of zero and of NaN included: %a of a float is exact
// too, since a float widens to a double without rounding.
std::string ValueText(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%a", v);
  return buf;
}

// What a read of `text` into a value that held 7 gives: how much it read,
// then the error or the value, and whether a failure changed the value.
template <class T, class Read>
std::string Outcome(const std::string& text, Read read) {
  T v = 7;
  const auto [ptr, ec] = read(text.data(), text.data() + text.size(), v);
  std::string out = "read " + std::to_string(ptr - text.data()) + ": ";
  if (ec == std::errc()) return out + ValueText(v);
  out += ec == std::errc::result_out_of_range ? "out of range" : ec == std::errc::invalid_argument ? "invalid" : "?";
  return v == 7 ? out : out + ", value changed";
}

// The outcome `want` for `row` at T's precision; a value is the C library's
// correctly rounded conversion of the text read (the tests keep the "C"
// locale).
template <class T>
std::string Expected(const Row& row, Want want) {
  const size_t read = row.text.size() - row.unread.size();
  const std::string out = "read " + std::to_string(read) + ": ";
  if (want == Range) return out + "out of range";
  if (want == Invalid) return out + "invalid";
  const std::string prefix = row.text.substr(0, read);
  if constexpr (sizeof(T) == sizeof(float)) {
    return out + ValueText(std::strtof(prefix.c_str(), nullptr));
  } else {
    return out + ValueText(std::strtod(prefix.c_str(), nullptr));
  }
}

const auto kFromChars = [](const char* first, const char* last, auto& v) { return FromChars(first, last, v); };

TEST(FromChars, ReadsAsStdFromCharsDoes) {
  for (const Row& row : kRows) {
    ASSERT_TRUE(row.text.ends_with(row.unread)) << row.name;
    EXPECT_EQ(Outcome<double>(row.text, kFromChars), Expected<double>(row, row.f64)) << row.name;
    EXPECT_EQ(Outcome<float>(row.text, kFromChars), Expected<float>(row, row.f32)) << row.name;
  }
}

#if defined(__cpp_lib_to_chars)
// Where the standard library has a floating-point from_chars, the two agree
// on every row, value bits and what was read included.
TEST(FromChars, SameAsStandardLibrary) {
  const auto standard = [](const char* first, const char* last, auto& v) { return std::from_chars(first, last, v); };
  for (const Row& row : kRows) {
    EXPECT_EQ(Outcome<double>(row.text, kFromChars), Outcome<double>(row.text, standard)) << row.name;
    EXPECT_EQ(Outcome<float>(row.text, kFromChars), Outcome<float>(row.text, standard)) << row.name;
  }
}
#endif

}  // namespace
}  // namespace trelm::rt
