#include <gtest/gtest.h>

#include "internal/runtime/http.h"

namespace trelm::rt {
namespace {

// Every byte on its own inside a value: the control bytes other than HTAB
// are refused, DEL included; everything else, obs-text included, is field
// content.
TEST(ValidHeaderValue, RefusesControlBytesButHTAB) {
  for (int b = 0; b < 256; ++b) {
    const std::string value = std::string("1") + static_cast<char>(b) + "2";
    const bool control = (b < 0x20 && b != '\t') || b == 0x7f;
    EXPECT_EQ(ValidHeaderValue(value), !control) << "byte " << b;
  }
  EXPECT_TRUE(ValidHeaderValue(""));
}

}  // namespace
}  // namespace trelm::rt
