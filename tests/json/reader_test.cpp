#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "internal/runtime/json.h"

namespace trelm::rt::json {
namespace {

// The value read by `read`, or the error text; "" when neither applies.
template <class T, class F>
std::string Outcome(std::string_view in, F read) {
  Reader r(in);
  Result<T> v = read(r);
  if (!v.ok()) return "error: " + v.error().Text();
  if constexpr (std::is_same_v<T, std::string>) {
    return *v;
  } else if constexpr (std::is_same_v<T, bool>) {
    return *v ? "true" : "false";
  } else {
    return std::to_string(*v);
  }
}

struct Case {
  const char* name;
  std::string in;
  std::string want;  // the value's text, or "error: <text>"
};

// The two ways of reading a string: a new string, and into one that holds
// text already (plain text takes a shortcut there).
const std::pair<const char*, std::function<Result<std::string>(Reader&)>> kStringReads[] = {
    {"Str", [](Reader& r) { return r.Str(); }},
    {"StrInto", [](Reader& r) -> Result<std::string> {
       std::string s = "previous text, longer than any inline string";
       if (Error e = r.StrInto(s)) return e;
       return s;
     }},
};

TEST(JsonReader, Integers) {
  Case int32Cases[] = {
      {"zero", "0", "0"},
      {"negative zero", "-0", "0"},
      {"leading space", " \t\r\n42", "42"},
      {"max", "2147483647", "2147483647"},
      {"min", "-2147483648", "-2147483648"},
      {"above max", "2147483648", "error: int32 value 2147483648 out of range"},
      {"below min", "-2147483649", "error: int32 value -2147483649 out of range"},
      {"fraction", "1.0", "error: number 1.0 at offset 0 is not an integer"},
      {"exponent", "1e2", "error: number 1e2 at offset 0 is not an integer"},
      {"leading zero", "01", "error: invalid number \"01\" at offset 0"},
      {"plus sign", "+1", "error: unexpected byte '+' at offset 0, want number"},
      {"minus alone", "-", "error: invalid number \"-\" at offset 0"},
      {"negative leading zero", "-01", "error: invalid number \"-01\" at offset 0"},
      {"sign inside", "1-2", "error: invalid number \"1-2\" at offset 0"},
      {"two points", "1.5.5", "error: invalid number \"1.5.5\" at offset 0"},
      {"point then exponent", "1.e5", "error: invalid number \"1.e5\" at offset 0"},
      {"fraction of zeros", "0.000", "error: number 0.000 at offset 0 is not an integer"},
      {"ends at a bracket", "12]", "12"},
      {"string", "\"1\"", "error: unexpected string at offset 0, want number"},
      {"null", "null", "error: unexpected null at offset 0, want number"},
      {"empty", "  ", "error: unexpected end of input at offset 2, want number"},
  };
  for (const auto& c : int32Cases) {
    EXPECT_EQ(Outcome<int32_t>(c.in, [](Reader& r) { return r.Int32(); }), c.want) << c.name;
  }
  // "0x10": the number is "0"; the 'x' is left and fails the next read.
  Reader hex("0x10");
  ASSERT_TRUE(hex.Int32().ok());
  EXPECT_FALSE(hex.AtEnd());

  Case int64Cases[] = {
      {"max", "9223372036854775807", "9223372036854775807"},
      {"19 digits", "-1234567890123456789", "-1234567890123456789"},
      {"20 digits, leading zeros refused", "00000000000000000001", "error: invalid number \"00000000000000000001\" at offset 0"},
      {"min", "-9223372036854775808", "-9223372036854775808"},
      {"above max", "9223372036854775808",
       "error: int64 value 9223372036854775808 out of range"},
      {"huge", "123456789012345678901234567890",
       "error: int64 value 123456789012345678901234567890 out of range"},
  };
  for (const auto& c : int64Cases) {
    EXPECT_EQ(Outcome<int64_t>(c.in, [](Reader& r) { return r.Int64(); }), c.want) << c.name;
  }

  Case uint64Cases[] = {
      {"max", "18446744073709551615", "18446744073709551615"},
      {"negative zero", "-0", "0"},
      {"negative", "-1", "error: uint64 value -1 out of range"},
      {"above max", "18446744073709551616",
       "error: uint64 value 18446744073709551616 out of range"},
  };
  for (const auto& c : uint64Cases) {
    EXPECT_EQ(Outcome<uint64_t>(c.in, [](Reader& r) { return r.UInt64(); }), c.want) << c.name;
  }
}

TEST(JsonReader, Floats) {
  struct FloatCase {
    const char* name;
    std::string in;
    double want;  // compared at the width read
    std::string err;
  };
  FloatCase f64[] = {
      {"integer", "3", 3, ""},
      {"fraction", "-0.5", -0.5, ""},
      {"exponent", "1.5E+3", 1500, ""},
      {"long fraction", "0.1000000000000000055511151231257827", 0.1, ""},
      {"max", "1.7976931348623157e308", std::numeric_limits<double>::max(), ""},
      {"underflow reads as zero", "1e-400", 0, ""},
      {"overflow", "1e309", 0, "float64 value 1e309 out of range"},
      {"negative overflow", "-1e309", 0, "float64 value -1e309 out of range"},
      {"trailing dot", "1.", 0, "invalid number \"1.\" at offset 0"},
      {"leading dot", ".5", 0, "unexpected byte '.' at offset 0, want number"},
      {"bare exponent", "1e", 0, "invalid number \"1e\" at offset 0"},
      {"NaN", "NaN", 0, "unexpected byte 'N' at offset 0, want number"},
      {"Infinity", "-Infinity", 0, "invalid number \"-\" at offset 0"},
  };
  for (const auto& c : f64) {
    Reader r(c.in);
    auto v = r.Float64();
    if (c.err.empty()) {
      ASSERT_TRUE(v.ok()) << c.name << ": " << v.error().Text();
      EXPECT_EQ(*v, c.want) << c.name;
    } else {
      ASSERT_FALSE(v.ok()) << c.name;
      EXPECT_EQ(v.error().Text(), c.err) << c.name;
    }
  }

  FloatCase f32[] = {
      {"single precision", "0.1", 0.1f, ""},
      {"max", "3.4028235e38", std::numeric_limits<float>::max(), ""},
      {"beyond float range", "3.5e38", 0, "float32 value 3.5e38 out of range"},
      {"fine for double, not float", "1e39", 0, "float32 value 1e39 out of range"},
      {"underflow reads as zero", "1e-50", 0, ""},
      {"smallest subnormal", "1.4e-45", std::numeric_limits<float>::denorm_min(), ""},
  };
  for (const auto& c : f32) {
    Reader r(c.in);
    auto v = r.Float32();
    if (c.err.empty()) {
      ASSERT_TRUE(v.ok()) << c.name << ": " << v.error().Text();
      EXPECT_EQ(*v, static_cast<float>(c.want)) << c.name;
    } else {
      ASSERT_FALSE(v.ok()) << c.name;
      EXPECT_EQ(v.error().Text(), c.err) << c.name;
    }
  }

  // A float32 property is read at single precision directly: parsing as a
  // double first and narrowing would round this value twice and land one
  // step off.
  Reader twice("1.00000005960464477550");
  auto v = twice.Float32();
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(*v, std::nextafter(1.0f, 2.0f));

  Reader negZero("-1e-400");
  auto nz = negZero.Float64();
  ASSERT_TRUE(nz.ok());
  EXPECT_TRUE(std::signbit(*nz));
}

// A full conversion of the number `t` at T's precision, correctly rounded,
// by the C library (the tests keep the "C" locale), apart from the reader's.
template <class T>
T FullConversion(std::string_view t) {
  const std::string s(t);
  if constexpr (sizeof(T) == sizeof(float)) {
    return std::strtof(s.c_str(), nullptr);
  } else {
    return std::strtod(s.c_str(), nullptr);
  }
}

// Short numbers take a shortcut (mantissa and power of ten at the width);
// around its limits the value must be the correctly rounded one that a full
// conversion gives, bit for bit, at both widths.
TEST(JsonReader, FloatShortcutMatchesFullConversion) {
  const char* texts[] = {
      "16777216",    "16777217",      "16777218",   "1677721.7",  "-16777217e-3", "9007199254740992",
      "9007199254740993", "900719925474099.3", "0.1",  "0.3",        "42.125",       "61.5",
      "1e10",        "1e11",          "3e-10",      "3e-11",      "123456e22",    "123456e23",
      "1e-22",       "1e-23",         "-0.0",       "0e5",        "4.7e-7",       "9999999999999999999",
      "99999999999999999999", "0.00000000000000000001234", "7.038531e-26", "2.2250738585072014e-308",
      "1234567890123456789", "12345678901234567890", "1234567890.123456789", "1234567890.1234567891",
      "0.000000000000000001", "0.0000000000000000001", "-0", "0.1e1", "16777217.0",
  };
  for (const char* text : texts) {
    const std::string_view t = text;
    const float f = FullConversion<float>(t);
    const double d = FullConversion<double>(t);
    Reader r32(t);
    auto v32 = r32.Float32();
    ASSERT_TRUE(v32.ok()) << text;
    EXPECT_EQ(std::bit_cast<uint32_t>(*v32), std::bit_cast<uint32_t>(f)) << text;
    Reader r64(t);
    auto v64 = r64.Float64();
    ASSERT_TRUE(v64.ok()) << text;
    EXPECT_EQ(std::bit_cast<uint64_t>(*v64), std::bit_cast<uint64_t>(d)) << text;
  }
}

// What a read into a field gives: the value's text, or the error text with
// the field left as it was. A value is followed by the offset where the
// reader stands after it.
template <class T>
std::string IntoOutcome(std::string_view in, Error (Reader::*into)(T&)) {
  Reader r(in);
  const T before = static_cast<T>(7);
  T v = before;
  if (Error e = (r.*into)(v)) {
    if (v != before) return "field changed by a failed read";
    return "error: " + e.Text();
  }
  std::string text;
  if constexpr (std::is_same_v<T, bool>) {
    text = v ? "true" : "false";
  } else if constexpr (std::is_floating_point_v<T>) {
    text = std::to_string(std::bit_cast<std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>(v));
  } else {
    text = std::to_string(v);
  }
  return text + " @" + std::to_string(r.Offset());
}

// The bits of a full conversion of `t` at T's precision, in IntoOutcome's
// form for a value that ends at `end`.
template <class T>
std::string Converted(std::string_view t, size_t end) {
  const T v = FullConversion<T>(t);
  return std::to_string(std::bit_cast<std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>(v)) + " @" +
         std::to_string(end);
}

// A number right at the read position is read on a short road, and on the
// general one when it is longer than 19 digits, has an exponent or is not
// a number after all. Every number is read with each kind of byte after it
// (none at all included) and must come out the same: the value a full
// conversion gives, bit for bit, or the same error.
TEST(JsonReader, NumbersReadAlikeWhateverFollows) {
  struct Row {
    const char* name;
    std::string in;
    std::string int64;    // the value, or "error: <text>"
    std::string float64;  // "" for the full conversion's value, or "error: <text>"
  };
  const Row rows[] = {
      {"one digit", "7", "7", ""},
      {"seven digits", "1234567", "1234567", ""},
      {"eight digits", "12345678", "12345678", ""},
      {"nine digits", "123456789", "123456789", ""},
      {"sixteen digits", "1234567890123456", "1234567890123456", ""},
      {"seventeen digits", "12345678901234567", "12345678901234567", ""},
      {"nineteen digits", "-1234567890123456789", "-1234567890123456789", ""},
      {"int64 max", "9223372036854775807", "9223372036854775807", ""},
      {"nineteen digits past int64", "9223372036854775808",
       "error: int64 value 9223372036854775808 out of range", ""},
      {"int64 min", "-9223372036854775808", "-9223372036854775808", ""},
      {"below int64 min", "-9223372036854775809", "error: int64 value -9223372036854775809 out of range", ""},
      {"twenty digits", "12345678901234567890", "error: int64 value 12345678901234567890 out of range", ""},
      {"twenty-three digits", "99999999999999999999999",
       "error: int64 value 99999999999999999999999 out of range", ""},
      {"zero", "0", "0", ""},
      {"negative zero", "-0", "0", ""},
      {"two zeros", "00", "error: invalid number \"00\" at offset 0", "error: invalid number \"00\" at offset 0"},
      {"leading zero", "01", "error: invalid number \"01\" at offset 0", "error: invalid number \"01\" at offset 0"},
      {"negative leading zero", "-01", "error: invalid number \"-01\" at offset 0",
       "error: invalid number \"-01\" at offset 0"},
      {"minus alone", "-", "error: invalid number \"-\" at offset 0", "error: invalid number \"-\" at offset 0"},
      {"minus then point", "-.5", "error: invalid number \"-.5\" at offset 0",
       "error: invalid number \"-.5\" at offset 0"},
      {"trailing point", "1.", "error: invalid number \"1.\" at offset 0", "error: invalid number \"1.\" at offset 0"},
      {"leading point", ".5", "error: unexpected byte '.' at offset 0, want number",
       "error: unexpected byte '.' at offset 0, want number"},
      {"point then exponent", "1.e5", "error: invalid number \"1.e5\" at offset 0",
       "error: invalid number \"1.e5\" at offset 0"},
      {"exponent", "1e5", "error: number 1e5 at offset 0 is not an integer", ""},
      {"signed exponent", "-2.5E+3", "error: number -2.5E+3 at offset 0 is not an integer", ""},
      {"fraction", "61.5", "error: number 61.5 at offset 0 is not an integer", ""},
      {"negative fraction", "-42.125", "error: number -42.125 at offset 0 is not an integer", ""},
      {"zero fraction", "-0.0", "error: number -0.0 at offset 0 is not an integer", ""},
      {"fraction with leading zero", "00.5", "error: invalid number \"00.5\" at offset 0",
       "error: invalid number \"00.5\" at offset 0"},
      {"nineteen digits around a point", "1234567890.123456789",
       "error: number 1234567890.123456789 at offset 0 is not an integer", ""},
      {"twenty digits around a point", "1234567890.1234567891",
       "error: number 1234567890.1234567891 at offset 0 is not an integer", ""},
      {"twenty digits that a 64-bit mantissa wraps to 5", "1844674407.3709551621",
       "error: number 1844674407.3709551621 at offset 0 is not an integer", ""},
      {"twenty digits after a zero", "0.0000000000000000001",
       "error: number 0.0000000000000000001 at offset 0 is not an integer", ""},
      {"two points", "1.5.5", "error: invalid number \"1.5.5\" at offset 0",
       "error: invalid number \"1.5.5\" at offset 0"},
      {"sign inside", "12-3", "error: invalid number \"12-3\" at offset 0",
       "error: invalid number \"12-3\" at offset 0"},
  };
  // What may follow a value, and a long rest after a separator.
  const std::string endings[] = {"", ",", "}", "]", " ", "\n", ":", "\"", "x", ",\"uptime_seconds\":2592000}"};
  for (const Row& row : rows) {
    for (const std::string& ending : endings) {
      const std::string in = row.in + ending;
      const std::string where = std::string(row.name) + " + '" + ending + "'";
      const size_t end = row.in.size();
      const std::string int64 = row.int64.starts_with("error") ? row.int64 : row.int64 + " @" + std::to_string(end);
      EXPECT_EQ(IntoOutcome<int64_t>(in, &Reader::Int64Into), int64) << where;
      EXPECT_EQ(IntoOutcome<double>(in, &Reader::Float64Into),
                row.float64.empty() ? Converted<double>(row.in, end) : row.float64)
          << where;
      EXPECT_EQ(IntoOutcome<float>(in, &Reader::Float32Into),
                row.float64.empty() ? Converted<float>(row.in, end) : row.float64)
          << where;
    }
  }
}

TEST(JsonReader, Strings) {
  Case cases[] = {
      {"plain", R"("hello")", "hello"},
      {"empty", R"("")", ""},
      {"short escapes", R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {"unicode escape", R"("\u00e9\u4e2D")", "\xC3\xA9\xE4\xB8\xAD"},
      {"nul escape", R"("a\u0000b")", std::string("a\0b", 3)},
      {"surrogate pair", R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {"raw utf-8", "\"h\xC3\xA9 \xF0\x9F\x98\x80\"", "h\xC3\xA9 \xF0\x9F\x98\x80"},
      {"lone high surrogate", R"("\ud800")",
       "error: lone surrogate \\ud800 at offset 1 in string"},
      {"high surrogate then letter", R"("\ud800x")",
       "error: lone surrogate \\ud800 at offset 1 in string"},
      {"lone low surrogate", R"("a\udc00")",
       "error: lone surrogate \\udc00 at offset 2 in string"},
      {"two high surrogates", R"("\ud800\ud800")",
       "error: lone surrogate \\ud800 at offset 1 in string"},
      {"unknown escape", R"("\x41")",
       "error: invalid escape character 'x' at offset 1 in string"},
      {"short unicode escape", R"("\u12")", "error: invalid \\u escape at offset 1 in string"},
      {"raw newline", "\"a\nb\"", "error: control character 0x0a in string at offset 2"},
      {"raw tab", "\"\t\"", "error: control character 0x09 in string at offset 1"},
      {"invalid byte", "\"a\xFF\"", "error: invalid UTF-8 in string at offset 2"},
      {"overlong", "\"\xC0\xAF\"", "error: invalid UTF-8 in string at offset 1"},
      {"encoded surrogate", "\"\xED\xA0\x80\"", "error: invalid UTF-8 in string at offset 1"},
      {"truncated sequence", "\"\xE2\x9C\"", "error: invalid UTF-8 in string at offset 1"},
      {"unterminated", R"("abc)", "error: unexpected end of input at offset 4 in string"},
      {"ends in escape", R"("ab\)", "error: unexpected end of input at offset 4 in string"},
      {"number", "12", "error: unexpected number at offset 0, want string"},
      {"single quotes", "'a'", "error: unexpected byte '\\'' at offset 0, want string"},
  };
  for (const auto& [how, read] : kStringReads) {
    for (const auto& c : cases) EXPECT_EQ(Outcome<std::string>(c.in, read), c.want) << how << ": " << c.name;
  }
}

// Long strings are scanned in blocks of bytes: a byte that ends the plain
// text must be found wherever it falls in a block, at the last block's edge
// and in the bytes after the last whole block.
TEST(JsonReader, StringsFindEveryStopByteAtAnyPosition) {
  struct Stop {
    const char* name;
    std::string bytes;    // placed inside the string
    std::string decoded;  // what it reads as, or the error text with %d for its offset
  };
  const Stop stops[] = {
      {"quote ends early", "\"", ""},
      {"escape", "\\n", "\n"},
      {"two-byte character", "\xC3\xA9", "\xC3\xA9"},
      {"four-byte character", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"control character", "\x01", "error: control character 0x01 in string at offset %d"},
      {"invalid byte", "\xFF", "error: invalid UTF-8 in string at offset %d"},
      {"delete stays plain", "\x7F", "\x7F"},
  };
  for (const Stop& s : stops) {
    for (size_t before = 0; before <= 40; ++before) {
      const std::string head(before, 'a');
      const std::string in = "\"" + head + s.bytes + std::string(40 - before, 'b') + "\"";
      std::string want;
      if (s.name == std::string("quote ends early")) {
        want = head;
      } else if (s.decoded.starts_with("error: ")) {
        want = s.decoded;
        want.replace(want.find("%d"), 2, std::to_string(before + 1));
      } else {
        want = head + s.decoded + std::string(40 - before, 'b');
      }
      for (const auto& [how, read] : kStringReads) {
        EXPECT_EQ(Outcome<std::string>(in, read), want) << how << ": " << s.name << " after " << before;
      }
    }
  }
}

// Text with escapes is decoded run by run, the runs scanned in blocks: an
// escape, and the plain runs around it, must come through whole wherever
// they fall and however long the text grows.
TEST(JsonReader, EscapedTextOfAnyLengthComesThroughWhole) {
  const std::pair<std::string, std::string> escapes[] = {
      {"\\n", "\n"},
      {"\\u00e9", "\xC3\xA9"},
      {"\\u4e2d", "\xE4\xB8\xAD"},
      {"\\ud83d\\ude00", "\xF0\x9F\x98\x80"},
  };
  for (const auto& [escape, decoded] : escapes) {
    for (size_t before : {0, 1, 253, 254, 255, 256, 257, 511, 512, 700}) {
      for (size_t after : {0, 255, 256, 600}) {
        const std::string head(before, 'a'), tail(after, 'b');
        const std::string in = "\"" + head + escape + tail + "\\tc\xC3\xA9\"";
        const std::string want = head + decoded + tail + "\tc\xC3\xA9";
        for (const auto& [how, read] : kStringReads) {
          EXPECT_EQ(Outcome<std::string>(in, read), want)
              << how << ": " << escape << " after " << before << ", then " << after;
        }
      }
    }
  }
}

TEST(JsonReader, StrViewPointsIntoInputUnlessEscaped) {
  std::string in = R"(["plain","esc\naped"])";
  Reader r(in);
  ASSERT_FALSE(r.ArrStart());
  ASSERT_TRUE(*r.ArrNext());
  auto plain = r.StrView();
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(*plain, "plain");
  EXPECT_EQ(plain->data(), in.data() + 2);
  ASSERT_TRUE(*r.ArrNext());
  std::string out = "old contents";
  ASSERT_FALSE(r.StrInto(out));
  EXPECT_EQ(out, "esc\naped");
  EXPECT_FALSE(*r.ArrNext());
  EXPECT_TRUE(r.AtEnd());
}

TEST(JsonReader, BoolAndNull) {
  Case cases[] = {
      {"true", "true", "true"},
      {"false", " false", "false"},
      {"truncated", "tru", "error: invalid literal at offset 0, want true"},
      {"glued", "truex", "error: invalid literal at offset 0, want true"},
      {"capital", "True", "error: unexpected byte 'T' at offset 0, want bool"},
      {"number", "1", "error: unexpected number at offset 0, want bool"},
      {"null", "null", "error: unexpected null at offset 0, want bool"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Outcome<bool>(c.in, [](Reader& r) { return r.Bool(); }), c.want) << c.name;
  }
  // A literal right at the read position with a byte after it is compared
  // in one go, and on the general road at the end of the input: both end
  // the literal at the same bytes.
  Case endings[] = {
      {"true at the end", "true", "true @4"},
      {"false at the end", "false", "false @5"},
      {"true, comma", "true,", "true @4"},
      {"false, brace", "false}", "false @5"},
      {"true, bracket", "true]", "true @4"},
      {"false, space", "false ", "false @5"},
      {"true, quote", "true\"x", "true @4"},
      {"true, underscore", "true_", "true @4"},
      {"false, long rest", "false,\"virtual\":true}", "false @5"},
      {"true, letter", "truey,", "error: invalid literal at offset 0, want true"},
      {"false, digit", "false1,", "error: invalid literal at offset 0, want false"},
      {"false, capital", "falseX", "error: invalid literal at offset 0, want false"},
      {"misspelt", "trve,  ", "error: invalid literal at offset 0, want true"},
      {"cut short", "fals", "error: invalid literal at offset 0, want false"},
      {"cut short before a comma", "fals,  ", "error: invalid literal at offset 0, want false"},
      {"space first", " true,", "true @5"},
  };
  for (const auto& c : endings) EXPECT_EQ(IntoOutcome<bool>(c.in, &Reader::BoolInto), c.want) << c.name;
  EXPECT_FALSE(Reader("null").Null());
  EXPECT_EQ(Reader("nul").Null().Text(), "invalid literal at offset 0, want null");
  EXPECT_EQ(Reader("0").Null().Text(), "unexpected number at offset 0, want null");
}

TEST(JsonReader, NextReportsTypeWithoutConsuming) {
  struct {
    const char* in;
    Type want;
  } cases[] = {
      {" \"x\"", Type::String}, {"-1", Type::Number}, {"7", Type::Number},
      {"null", Type::Null},     {"true", Type::Bool}, {"false", Type::Bool},
      {"[]", Type::Array},      {"{}", Type::Object}, {"", Type::Invalid},
      {"  ", Type::Invalid},    {"x", Type::Invalid}, {"]", Type::Invalid},
  };
  for (const auto& c : cases) {
    Reader r(c.in);
    EXPECT_EQ(r.Next(), c.want) << c.in;
    EXPECT_EQ(r.Next(), c.want) << c.in;  // nothing consumed
  }
}

// Reads an object of string members into (key, value) pairs in order.
Error ReadPairs(std::string_view in, std::vector<std::pair<std::string, std::string>>& out) {
  Reader r(in);
  return r.Obj([&](Reader& rr, std::string_view key) -> Error {
    auto v = rr.Str();
    if (!v.ok()) return v.error();
    out.emplace_back(std::string(key), *v);
    return {};
  });
}

TEST(JsonReader, ObjectsReportMembersInOrderWithDuplicates) {
  std::vector<std::pair<std::string, std::string>> got;
  ASSERT_FALSE(ReadPairs(R"( { "b" : "1" , "a":"2","b":"3", "k\u00e9y":"4" } )", got));
  std::vector<std::pair<std::string, std::string>> want = {
      {"b", "1"}, {"a", "2"}, {"b", "3"}, {"k\xC3\xA9y", "4"}};
  EXPECT_EQ(got, want);
}

// Keys in the compact form `"key":` are taken with one scan of the key's
// text; every other form must read the same keys, or fail the same way.
TEST(JsonReader, ObjectKeysInEveryForm) {
  const std::string k16(16, 'k');
  const std::string k15(15, 'k');
  const std::string k40(40, 'k');
  Case cases[] = {
      {"compact", R"({"a":"1","bc":"2"})", "a=1 bc=2"},
      {"empty key", R"({"":"1"})", "=1"},
      {"key of 15 bytes", "{\"" + k15 + "\":\"1\"}", k15 + "=1"},
      {"key of exactly 16 bytes", "{\"" + k16 + "\":\"1\",\"" + k16 + "\":\"2\"}", k16 + "=1 " + k16 + "=2"},
      {"key of 40 bytes", "{\"" + k40 + "\":\"1\"}", k40 + "=1"},
      {"escape in key", R"({"a\"b":"1","\u0063":"2"})", "a\"b=1 c=2"},
      {"escape at byte 16 of key", "{\"" + k16 + "\\n\":\"1\"}", k16 + "\n=1"},
      {"non-ASCII key", "{\"k\xC3\xA9y\":\"1\"}", "k\xC3\xA9y=1"},
      {"DEL in key", "{\"a\x7F\":\"1\"}", "a\x7F=1"},
      {"space before colon", R"({"a" :"1","b"	:"2"})", "a=1 b=2"},
      {"space after comma", "{\"a\":\"1\",\n \"b\":\"2\"}", "a=1 b=2"},
      {"space before comma", R"({"a":"1" ,"b":"2"})", "a=1 b=2"},
      {"space after brace", R"({ "a":"1"})", "a=1"},
      {"duplicate keys", R"({"a":"1","a":"2"})", "a=1 a=2"},
      {"key at end of input", R"({"a")", "error: unexpected end of input at offset 4, want ':'"},
      {"colon at end of input", R"({"a":)", "error: callback: unexpected end of input at offset 5, want string"},
      {"key unterminated", R"({"ab)", "error: unexpected end of input at offset 4 in string"},
      {"second key at end of input", R"({"a":"1","b")", "error: unexpected end of input at offset 12, want ':'"},
      {"wrong separator", R"({"a":"1";"b":"2"})", "error: unexpected byte ';' at offset 8, want ',' or '}'"},
      {"wrong byte after key", R"({"a";"1"})", "error: unexpected byte ';' at offset 4, want ':'"},
      {"control character in key", "{\"a\x01\":\"1\"}", "error: control character 0x01 in string at offset 3"},
      {"invalid UTF-8 in key", "{\"a\xFF\":\"1\"}", "error: invalid UTF-8 in string at offset 3"},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::string, std::string>> got;
    Error err = ReadPairs(c.in, got);
    std::string text;
    for (const auto& [k, v] : got) text += (text.empty() ? "" : " ") + k + "=" + v;
    EXPECT_EQ(err ? "error: " + err.Text() : text, c.want) << c.name;
  }
}

// Reads an object member by member, each key first offered to TakeKnownKey
// (the first member) or TakeNextKnownKey (the others) as a decoder does:
// "key=value" for a key taken in place, "~key=value" for one that ObjNext
// read; "error: <text>" on failure.
std::string ReadKnownKeys(std::string_view in, const std::vector<KnownKey>& keys) {
  Reader r(in);
  std::string text;
  auto fail = [&](const Error& e) { return text + (text.empty() ? "" : " ") + "error: " + e.Text(); };
  if (Error e = r.ObjStart()) return fail(e);
  for (bool first = true;; first = false) {
    std::string name;
    const size_t i = first ? r.TakeKnownKey(keys.data(), keys.size()) : r.TakeNextKnownKey(keys.data(), keys.size());
    if (i < keys.size()) {
      name = std::string(keys[i].text());
    } else {
      std::string_view key;
      auto more = r.ObjNext(key);
      if (!more.ok()) return fail(more.error());
      if (!*more) return text;
      name = "~" + std::string(key);
    }
    auto v = r.Str();
    if (!v.ok()) return fail(v.error());
    text += (text.empty() ? "" : " ") + name + "=" + *v;
  }
}

// A declared key is taken in place only where the input holds exactly that
// key in compact form; everything else is left to ObjNext, unconsumed, and
// reads or fails as it would without the declared keys.
TEST(JsonReader, KnownKeysTakenOnlyWhenExact) {
  const std::string k8(8, 'k');
  const std::string k9(9, 'k');
  const std::string k17(17, 'k');
  std::vector<KnownKey> keys;
  for (std::string_view k : {std::string_view(), std::string_view("a"), std::string_view("ab"), std::string_view(k8),
                             std::string_view(k9), std::string_view(k17), std::string_view("a\"b"),
                             std::string_view("k\xC3\xA9y")}) {
    keys.emplace_back(k);
  }
  const std::string pad = R"(,"padding to keep the end of input far":"")";
  Case cases[] = {
      {"compact, first and later", R"({"a":"1","ab":"2"})", "a=1 ab=2"},
      {"empty key", R"({"":"1"})", "=1"},
      {"keys around the word size", "{\"" + k8 + "\":\"1\",\"" + k9 + "\":\"2\",\"" + k17 + "\":\"3\"}" + pad,
       k8 + "=1 " + k9 + "=2 " + k17 + "=3"},
      {"longer than a declared key", R"({"abc":"1","a ":"2"})", "~abc=1 ~a =2"},
      {"shorter than a declared key", "{\"" + std::string(16, 'k') + "\":\"1\"}" + pad, "~" + std::string(16, 'k') + "=1"},
      {"escaped form of a declared key", R"({"\u0061":"1","a\"b":"2"})", "~a=1 ~a\"b=2"},
      {"declared key with UTF-8", "{\"k\xC3\xA9y\":\"1\"}", "~k\xC3\xA9y=1"},
      {"white space around", R"({ "a":"1" ,"ab" :"2", "a":"3"})", "~a=1 ~ab=2 ~a=3"},
      {"declared key unescaped quote", R"({"a"b":"1"})", "error: unexpected byte 'b' at offset 4, want ':'"},
      {"no colon", R"({"a"})", "error: unexpected byte '}' at offset 4, want ':'"},
      {"no comma", R"({"a":"1""ab":"2"})", "a=1 error: unexpected string at offset 8, want ',' or '}'"},
      {"space for a comma", R"({"a":"1" "ab":"2"})" + pad, "a=1 error: unexpected string at offset 9, want ',' or '}'"},
      {"key after the closing brace", R"({"a":"1"}"ab":"2")" + pad, "a=1"},
      {"end of input after colon", R"({"ab":)", "error: unexpected end of input at offset 6, want string"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadKnownKeys(c.in, keys), c.want) << c.name;
}

// Declared keys are compared in blocks of bytes: a difference must be seen at
// every position of keys of every length around the block sizes (8, 16 and
// the 32 bytes of `,"key":` after the first member), as the first member and
// a later one, both far from the end of the input and right before it.
TEST(JsonReader, KnownKeysSeeADifferenceAnywhere) {
  const std::string far = R"(,"padding to keep the end of input far, past one block":""})";
  for (size_t n = 0; n <= 40; ++n) {
    const std::string key(n, 'k');
    const std::vector<KnownKey> keys = {KnownKey(key)};
    for (const std::string head : {"", R"("z":"0",)"}) {
      for (const std::string& tail : {std::string("}"), far}) {
        auto doc = [&](const std::string& k) { return "{" + head + "\"" + k + "\":\"v\"" + tail; };
        const std::string before = head.empty() ? "" : "~z=0 ";
        const std::string after = tail == "}" ? "" : " ~padding to keep the end of input far, past one block=";
        EXPECT_EQ(ReadKnownKeys(doc(key), keys), before + key + "=v" + after) << n << head << tail;
        EXPECT_EQ(ReadKnownKeys(doc(key + "k"), keys), before + "~" + key + "k=v" + after) << n << head << tail;
        for (size_t at = 0; at < n; ++at) {
          std::string other = key;
          other[at] = 'K';
          EXPECT_EQ(ReadKnownKeys(doc(other), keys), before + "~" + other + "=v" + after)
              << n << " at " << at << head << tail;
        }
      }
    }
  }
}

TEST(JsonReader, MalformedContainers) {
  Case cases[] = {
      {"empty object", "{}", ""},
      {"trailing comma", R"({"a":"1",})", "unexpected byte '}' at offset 9, want '\"'"},
      {"leading comma", R"({,"a":"1"})", "unexpected byte ',' at offset 1, want '\"' or '}'"},
      {"missing colon", R"({"a" "1"})", "unexpected string at offset 5, want ':'"},
      {"missing comma", R"({"a":"1" "b":"2"})", "unexpected string at offset 9, want ',' or '}'"},
      {"unquoted key", R"({a:"1"})", "unexpected byte 'a' at offset 1, want '\"' or '}'"},
      {"unterminated", R"({"a":"1")", "unexpected end of input at offset 8, want ',' or '}'"},
      {"not an object", "[]", "unexpected array at offset 0, want object"},
      {"value fails", R"({"a":1})", "callback: unexpected number at offset 5, want string"},
      {"bad key", "{\"\x01\":\"1\"}", "control character 0x01 in string at offset 2"},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::string, std::string>> got;
    EXPECT_EQ(ReadPairs(c.in, got).Text(), c.want) << c.name;
  }

  Case arrays[] = {
      {"empty", "[ ]", ""},
      {"values", "[1, 2 ,3]", ""},
      {"trailing comma", "[1,]", "unexpected byte ']' at offset 3, want value"},
      {"leading comma", "[,1]", "unexpected byte ',' at offset 1, want value or ']'"},
      {"missing comma", "[1 2]", "unexpected number at offset 3, want ',' or ']'"},
      {"unterminated", "[1", "unexpected end of input at offset 2, want ',' or ']'"},
      {"element fails", "[1,\"x\"]", "callback: unexpected string at offset 3, want number"},
  };
  for (const auto& c : arrays) {
    Reader r(c.in);
    Error e = r.Arr([](Reader& rr) { return rr.Int64().error(); });
    EXPECT_EQ(e.Text(), c.want) << c.name;
  }
}

TEST(JsonReader, RawReturnsExactBytesOfOneValidatedValue) {
  struct {
    const char* name;
    std::string in;
    std::string raw;  // "" when an error is wanted
    std::string err;
    std::string rest;  // what follows the value
  } cases[] = {
      {"null", "null", "null", "", ""},
      {"object with spacing", " { \"a\" : [ 1 , {\"b\":null} ] }  , 5",
       "{ \"a\" : [ 1 , {\"b\":null} ] }", "", "  , 5"},
      {"escaped string kept escaped", R"("a\u00e9\n")", R"("a\u00e9\n")", "", ""},
      {"number", "-1.5e+3]", "-1.5e+3", "", "]"},
      {"nested empties", "[[],{},[[]]]", "[[],{},[[]]]", "", ""},
      {"bad nested literal", "[1,nul]", "", "invalid literal at offset 3, want null", ""},
      {"bad nested number", R"({"a":[01]})", "", "invalid number \"01\" at offset 6", ""},
      {"bad nested escape", R"(["\q"])", "", "invalid escape character 'q' at offset 2 in string",
       ""},
      {"unclosed", R"({"a":[1,2)", "", "unexpected end of input at offset 9, want ',' or ']'", ""},
      {"nothing", "", "", "unexpected end of input at offset 0, want value", ""},
      {"stray close", "}", "", "unexpected byte '}' at offset 0, want value", ""},
  };
  for (const auto& c : cases) {
    Reader r(c.in);
    auto raw = r.Raw();
    if (c.err.empty()) {
      ASSERT_TRUE(raw.ok()) << c.name << ": " << raw.error().Text();
      EXPECT_EQ(*raw, c.raw) << c.name;
      EXPECT_EQ(c.in.substr(r.Offset()), c.rest) << c.name;
    } else {
      ASSERT_FALSE(raw.ok()) << c.name;
      EXPECT_EQ(raw.error().Text(), c.err) << c.name;
    }
  }
}

TEST(JsonReader, SkipInsideObjectLeavesReaderInStep) {
  Reader r(R"({"skip":{"x":[1,{"y":"z"}]},"keep":7})");
  int64_t kept = 0;
  Error e = r.Obj([&](Reader& rr, std::string_view key) -> Error {
    if (key != "keep") return rr.Skip();
    auto v = rr.Int64();
    if (!v.ok()) return v.error();
    kept = *v;
    return {};
  });
  ASSERT_FALSE(e) << e.Text();
  EXPECT_EQ(kept, 7);
  EXPECT_TRUE(r.AtEnd());
}

TEST(JsonReader, KeyStaysIntactWhileItsValueIsRead) {
  // Decoders name the member after its value was read ("decode field %q"), so
  // the keys of nested objects, escaped or not, must not overwrite it.
  const std::string longInner = "an inner key long enough to need its own buffer \\u0041";
  const std::string doc = R"({"k\u00e9y":{")" + longInner + R"(":[{"x\u0042":1}]},"plain":{"y\u0043":2}})";
  std::vector<std::string> keys;
  Reader r(doc);
  Error e = r.Obj([&](Reader& rr, std::string_view key) -> Error {
    if (Error s = rr.Skip()) return s;
    keys.emplace_back(key);
    return {};
  });
  ASSERT_FALSE(e) << e.Text();
  EXPECT_EQ(keys, (std::vector<std::string>{"k\xC3\xA9y", "plain"}));
}

TEST(JsonReader, AtEndTellsTrailingData) {
  struct {
    const char* in;
    bool atEnd;
  } cases[] = {
      {"{} ", true}, {"{}\n\t\r ", true}, {"{}x", false}, {"{} {}", false}, {"{}\v", false},
  };
  for (const auto& c : cases) {
    Reader r(c.in);
    ASSERT_FALSE(r.Skip()) << c.in;
    EXPECT_EQ(r.AtEnd(), c.atEnd) << c.in;
  }
}

TEST(JsonReader, DeepNestingRefusedWithoutCrashing) {
  const int deep = 1000000;
  for (std::string open : {"[", "{\"a\":"}) {
    std::string in;
    for (int i = 0; i < deep; ++i) in += open;
    Reader r(in);
    Error e = r.Skip();
    ASSERT_TRUE(e) << open;
    EXPECT_EQ(e.Text().rfind("nesting deeper than 512 at offset ", 0), 0u) << e.Text();
  }

  // Exactly at the limit is fine, one more level is not.
  auto nested = [](int n) { return std::string(n, '[') + std::string(n, ']'); };
  EXPECT_FALSE(Reader(nested(Reader::kMaxDepth)).Skip());
  EXPECT_TRUE(Reader(nested(Reader::kMaxDepth + 1)).Skip());

  // The limit covers hand-written recursion through Arr as well.
  std::function<Error(Reader&)> recurse = [&](Reader& r) -> Error { return r.Arr(recurse); };
  const std::string deeper = nested(Reader::kMaxDepth + 1);  // the reader only views its input
  Reader r(deeper);
  EXPECT_TRUE(recurse(r));
}

}  // namespace
}  // namespace trelm::rt::json
