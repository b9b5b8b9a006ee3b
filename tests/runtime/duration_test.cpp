/*
 * Checks ParseDuration against a table of accepted texts with their nanosecond values and a table
 * of refused texts with their exact messages. The cases cover signs, fractions with no leading or
 * trailing digits, both microsecond spellings and the limits of int64 nanoseconds.
 */
#include <gtest/gtest.h>

#include "internal/runtime/duration.h"

namespace trelm::rt {
namespace {

using namespace std::chrono_literals;

// 2562047h47m16.854775807s is exactly the int64 maximum in nanoseconds. The negative form reaches
// one nanosecond further, to the minimum, because the negative int64 range is one larger.
TEST(ParseDuration, Valid) {
  const std::pair<const char*, std::chrono::nanoseconds> cases[] = {
      {"0", 0ns},          {"30s", 30s},        {"1h0m0s", 1h},       {"100ms", 100ms},
      {"-1.5h", -90min},   {"+2h45m", 165min},  {"1µs", 1us},         {"1us", 1us},
      {".5s", 500ms},      {"1.s", 1s},         {"3ns", 3ns},         {"0.000000001s", 1ns},
      {"2562047h47m16.854775807s", std::chrono::nanoseconds(INT64_MAX)},
      {"-2562047h47m16.854775808s", std::chrono::nanoseconds(INT64_MIN)},
      {"-9223372036854775808ns", std::chrono::nanoseconds(INT64_MIN)},
  };
  for (const auto& [text, want] : cases) {
    auto got = ParseDuration(text);
    ASSERT_TRUE(got.ok()) << text << ": " << got.error().Text();
    EXPECT_EQ(*got, want) << text;
  }
}

// These cases fail: an empty text, a number without a unit, a unit without a number, a bare sign,
// and any value one step past either int64 limit. Overflow reports "invalid duration", not a range
// message.
TEST(ParseDuration, Invalid) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "time: invalid duration \"\""},
      {"1", "time: missing unit in duration \"1\""},
      {"1x", "time: unknown unit \"x\" in duration \"1x\""},
      {"s", "time: invalid duration \"s\""},
      {".s", "time: invalid duration \".s\""},
      {"-", "time: invalid duration \"-\""},
      {"9223372036854775808ns", "time: invalid duration \"9223372036854775808ns\""},
      {"-9223372036854775809ns", "time: invalid duration \"-9223372036854775809ns\""},
      {"99999999999999999999ns", "time: invalid duration \"99999999999999999999ns\""},
      {"2562048h", "time: invalid duration \"2562048h\""},
  };
  for (const auto& [text, err] : cases) {
    auto got = ParseDuration(text);
    ASSERT_FALSE(got.ok()) << text;
    EXPECT_EQ(got.error().Text(), err);
  }
}

}  // namespace
}  // namespace trelm::rt
