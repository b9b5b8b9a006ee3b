#include <gtest/gtest.h>

#include "internal/runtime/netip.h"
#include "internal/runtime/strings.h"

namespace trelm::rt {
namespace {

TEST(Strings, TrimSpace) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", ""},
      {" \t\n\v\f\r a b \r\n", "a b"},
      {"\xC2\x85x\xC2\xA0", "x"},                  // NEL, no-break space
      {"\xE3\x80\x80x\xE2\x80\xA8", "x"},          // ideographic space, line separator
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},          // zero width space is not white space
      {"\xFF x \xFF", "\xFF x \xFF"},              // invalid bytes stay
      {" \xC2", "\xC2"},                           // truncated sequence stays
  };
  for (const auto& c : cases) EXPECT_EQ(TrimSpace(c.in), c.want) << c.in;
}

TEST(Strings, ToLower) {
  EXPECT_EQ(ToLower("ABC-xyz.09"), "abc-xyz.09");
  EXPECT_EQ(ToLower("\xC3\x84\xC3\x96"), "\xC3\xA4\xC3\xB6");  // ÄÖ
  EXPECT_EQ(ToLower("\xE2\x84\xAA"), "k");                     // Kelvin sign
  EXPECT_EQ(ToLower("a\xFF"), "a\xEF\xBF\xBD");
}

TEST(NetIP, SplitHostPort) {
  struct Case {
    const char* in;
    bool ok;
    const char* host;
    const char* port;
  } cases[] = {
      {"host:80", true, "host", "80"},
      {"[::1]:80", true, "::1", "80"},
      {"[fe80::1%lo]:1", true, "fe80::1%lo", "1"},
      {":80", true, "", "80"},
      {"host:", true, "host", ""},
      {"host:abc", true, "host", "abc"},
      {"host", false, "", ""},
      {"::1", false, "", ""},
      {"[::1]", false, "", ""},
      {"[::1]x:80", false, "", ""},
      {"[::1]]:80", false, "", ""},
      {"h[ost:80", false, "", ""},
      {"", false, "", ""},
  };
  for (const auto& c : cases) {
    auto got = SplitHostPort(c.in);
    ASSERT_EQ(got.has_value(), c.ok) << c.in;
    if (!got) continue;
    EXPECT_EQ(got->host, c.host) << c.in;
    EXPECT_EQ(got->port, c.port) << c.in;
  }
}

TEST(NetIP, ParseAndClassify) {
  struct Case {
    const char* in;
    bool ok, loopback, unspecified, priv, linkLocal;
  } cases[] = {
      {"127.0.0.1", true, true, false, false, false},
      {"127.255.1.2", true, true, false, false, false},
      {"::1", true, true, false, false, false},
      {"::ffff:127.0.0.1", true, true, false, false, false},
      {"0.0.0.0", true, false, true, false, false},
      {"::", true, false, true, false, false},
      {"10.0.0.1", true, false, false, true, false},
      {"172.16.0.1", true, false, false, true, false},
      {"172.32.0.1", true, false, false, false, false},
      {"192.168.0.1", true, false, false, true, false},
      {"fc00::1", true, false, false, true, false},
      {"169.254.1.1", true, false, false, false, true},
      {"febf::1", true, false, false, false, true},
      {"fec0::1", true, false, false, false, false},
      {"8.8.8.8", true, false, false, false, false},
      {"010.0.0.1", false, false, false, false, false},
      {"1.2.3", false, false, false, false, false},
      {"fe80::1%lo", false, false, false, false, false},
      {"localhost", false, false, false, false, false},
      {"", false, false, false, false, false},
  };
  for (const auto& c : cases) {
    auto ip = ParseIP(c.in);
    ASSERT_EQ(ip.has_value(), c.ok) << c.in;
    if (!ip) continue;
    EXPECT_EQ(ip->IsLoopback(), c.loopback) << c.in;
    EXPECT_EQ(ip->IsUnspecified(), c.unspecified) << c.in;
    EXPECT_EQ(ip->IsPrivate(), c.priv) << c.in;
    EXPECT_EQ(ip->IsLinkLocalUnicast(), c.linkLocal) << c.in;
  }
  EXPECT_FALSE(ParseIP(std::string_view("1.2.3.4\0", 8)));
}

}  // namespace
}  // namespace trelm::rt
