#include <gtest/gtest.h>

#include "internal/runtime/strings.h"

namespace trelm::rt {
namespace {

TEST(EqualFold, SimpleCaseFolding) {
  struct Case {
    const char* a;
    const char* b;
    bool want;
  };
  const Case cases[] = {
      {"Relay.Example.COM", "relay.example.com", true},
      {"", "", true},
      {"abc", "abcd", false},
      {"ÄÖÜ", "äöü", true},
      {"\u212A", "k", true},     // Kelvin sign folds to k
      {"σ", "ς", true},          // final sigma
      {"ß", "ss", false},        // full folding is not simple folding
      {"a\xff", "A\xfe", true},  // invalid bytes are all U+FFFD
  };
  for (const Case& c : cases) EXPECT_EQ(EqualFold(c.a, c.b), c.want) << c.a << " vs " << c.b;
}

}  // namespace
}  // namespace trelm::rt
