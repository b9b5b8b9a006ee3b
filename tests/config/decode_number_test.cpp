#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "internal/lifecycle/config/decode.h"

namespace trelm::config {
namespace {

// A number field takes a decimal text with an optional sign; a text that is
// no number, has more after it, or lies outside a double's range (too large,
// or too small to be told from zero) cannot be parsed, and the field keeps
// what it held.
TEST(DecodeNumber, TextsAndRange) {
  const struct {
    const char* text;
    double want;  // when it parses
    bool parses;
  } cases[] = {
      {"1.5", 1.5, true},
      {"+2", 2, true},
      {"-0.25", -0.25, true},
      {"3e2", 300, true},
      {"1.7976931348623157e308", std::numeric_limits<double>::max(), true},
      {"4.9406564584124654e-324", std::numeric_limits<double>::denorm_min(), true},
      {"1e400", 0, false},
      {"-1e400", 0, false},
      {"1e-400", 0, false},
      {"", 0, false},
      {"1.5x", 0, false},
      {"0x10", 0, false},
      {" 1", 0, false},
      {"++1", 0, false},
  };
  for (const auto& c : cases) {
    double got = 7;
    const rt::Error e = decode::Into(Value::Scalar(c.text), "daemon.reconnect.multiplier", got);
    if (c.parses) {
      EXPECT_FALSE(e) << c.text << ": " << e.Text();
      EXPECT_EQ(got, c.want) << c.text;
    } else {
      EXPECT_EQ(e.Text(), "decoding \"daemon.reconnect.multiplier\": cannot parse \"" + std::string(c.text) +
                              "\" as a number");
      EXPECT_EQ(got, 7) << c.text;
    }
  }
}

}  // namespace
}  // namespace trelm::config
