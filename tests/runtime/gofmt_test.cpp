#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "internal/runtime/gofmt.h"

namespace trelm::rt {
namespace {

TEST(Quote, GoEscapingTable) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  } cases[] = {
      {"empty", "", R"("")"},
      {"plain", "--stdio", R"("--stdio")"},
      {"quote and backslash", "a\"b\\c", R"("a\"b\\c")"},
      {"named controls", "\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {"other control", std::string("\x01\x7f", 2), R"("\x01\x7f")"},
      {"nul", std::string("\0", 1), R"("\x00")"},
      {"printable non-ascii", "h\xC3\xA9llo \xE2\x9C\x93", "\"h\xC3\xA9llo \xE2\x9C\x93\""},
      {"invalid byte", "a\xff", R"("a\xff")"},
      {"truncated sequence", "\xE2\x9C", R"("\xe2\x9c")"},
      {"encoded surrogate", "\xED\xA0\x80", R"("\xed\xa0\x80")"},
      {"no-break space", "\xC2\xA0", R"("\u00a0")"},
      {"zero width joiner", "\xE2\x80\x8D", R"("\u200d")"},
      {"non-bmp unassigned", "\xF3\xA0\x80\x81", R"("\U000e0001")"},
      {"emoji", "\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.name;
}

TEST(Quote, Rune) {
  EXPECT_EQ(QuoteRune('x'), "'x'");
  EXPECT_EQ(QuoteRune('\''), R"('\'')");
  EXPECT_EQ(QuoteRune('"'), "'\"'");
  EXPECT_EQ(QuoteRune(0x200D), R"('\u200d')");
}

TEST(FormatFloat, FAndV) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(FormatF(1.5), "1.500000");
  EXPECT_EQ(FormatF(std::nan("")), "NaN");
  EXPECT_EQ(FormatF(inf), "+Inf");
  EXPECT_EQ(FormatF(-inf), "-Inf");
  struct {
    double in;
    const char* want;
  } v[] = {{0, "0"},       {1, "1"},          {-2.5, "-2.5"},       {0.1, "0.1"},
           {100000, "100000"},   {1e6, "1e+06"},   {1234567, "1.234567e+06"},   {1e21, "1e+21"},      {1e-4, "0.0001"},
           {1e-5, "1e-05"}, {123456.789, "123456.789"}, {1.5e300, "1.5e+300"}};
  for (const auto& c : v) EXPECT_EQ(FormatV(c.in), c.want) << c.want;
  EXPECT_EQ(FormatV32(0.1f), "0.1");
  EXPECT_EQ(FormatV(-inf), "-Inf");
}

TEST(FormatDuration, GoTexts) {
  using namespace std::chrono;
  EXPECT_EQ(FormatDuration(nanoseconds(0)), "0s");
  EXPECT_EQ(FormatDuration(seconds(30)), "30s");
  EXPECT_EQ(FormatDuration(hours(1)), "1h0m0s");
  EXPECT_EQ(FormatDuration(milliseconds(1500)), "1.5s");
  EXPECT_EQ(FormatDuration(milliseconds(2)), "2ms");
  EXPECT_EQ(FormatDuration(microseconds(1)), "1\xC2\xB5s");
  EXPECT_EQ(FormatDuration(nanoseconds(7)), "7ns");
  EXPECT_EQ(FormatDuration(-minutes(90)), "-1h30m0s");
}

}  // namespace
}  // namespace trelm::rt
