/*
 * Tests the network-address helpers: classing a target as loopback, dialable loopback or private;
 * pulling out the host and port; building address strings; probing whether a port can be bound;
 * and parsing URL authorities. A target may be a full URL, a bare host:port, a bracketed or bare
 * IPv6 address or a hostname, with blanks around it. HeldPort holds real listening sockets, so
 * PortFree is checked against ports the kernel really has in use.
 */
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "internal/foundation/netaddr/netaddr.h"
#include "internal/foundation/netaddr/urlhost.h"
#include "internal/foundation/netports/netports.h"

namespace trelm::foundation {
namespace {

TEST(NetAddr, LoopbackTable) {
  struct Case {
    const char* target;
    bool loopback;  // IsLoopbackTarget
    bool dial;      // IsLoopbackDialAddr
  } cases[] = {
      {"http://127.0.0.1:63141", true, true},
      {"http://[::1]:8080", true, true},
      {"127.0.0.2", true, true},
      {"::1", true, true},
      {"[::1]", true, true},
      {"localhost:9000", true, true},
      {"LOCALHOST", true, true},
      {"  localhost  ", true, true},
      {"::ffff:127.0.0.1", true, true},
      {"0.0.0.0:63142", true, false},
      {"[::]:80", true, false},
      {"0:0:0:0:0:0:0:0", true, false},
      {"http://[0:0::0]:1", true, false},
      {"localhost.localdomain", false, false},
      {"localhost.", false, false},
      {"", false, false},
      {"   ", false, false},
      {"http://user@/path", false, false},
      {"ftp://127.0.0.1", true, true},
      {"http://user:pw@127.0.0.1:80/x", true, true},
      {"http://:8080", false, false},
      {"fe80::1%lo0", false, false},
      {"127.0.0.1.nip.io", false, false},
      {"10.0.0.1", false, false},
      {"not a url://127.0.0.1", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(netaddr::IsLoopbackTarget(c.target), c.loopback) << c.target;
    EXPECT_EQ(netaddr::IsLoopbackDialAddr(c.target), c.dial) << c.target;
  }
}

TEST(NetAddr, PrivateTable) {
  struct Case {
    const char* target;
    bool want;
  } cases[] = {
      {"10.1.2.3", true},       {"172.31.0.1", true},         {"192.168.1.10:443", true},
      {"fd00::1", true},        {"fe80::1", true},            {"169.254.0.9", true},
      {"printer.local", true},  {"PRINTER.LOCAL:631", true},  {"https://nas.local/x", true},
      {"127.0.0.1", true},      {"0.0.0.0", true},            {"[::]:80", true},
      {"localhost", true},      {"172.32.0.1", false},        {"172.15.255.255", false},
      {"8.8.8.8", false},       {"example.com", false},       {"local", false},
      {"printer.localhost", false}, {"fe00::1", false},       {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(netaddr::IsPrivateTarget(c.target), c.want) << c.target;
}

// HostOf lowercases and drops the scheme, userinfo, brackets, path, query and fragment. Without a
// scheme the text after the colon is returned unchecked ("abc"). A URL whose port fails to parse
// gives empty host and port. An unbracketed name with several colons is kept whole as the host.
TEST(NetAddr, HostAndPortOf) {
  struct Case {
    const char* target;
    const char* host;
    const char* port;
  } cases[] = {
      {"https://host:63141/path", "host", "63141"},
      {"https://host", "host", ""},
      {"https://HOST:443", "host", "443"},
      {"127.0.0.1", "127.0.0.1", ""},
      {"host:abc", "host", "abc"},
      {"[::1]:80", "::1", "80"},
      {"[::1]", "::1", ""},
      {"http://127.0.0.1:63141/x", "127.0.0.1", "63141"},
      {"http://[::1]:8080", "::1", "8080"},
      {"http://user:pw@Host.Example:9/x?y#z", "host.example", "9"},
      {"http://host:/", "host", ""},
      {"  Relay.LAN:7  ", "relay.lan", "7"},
      {"a:b:c", "a:b:c", ""},
      {"http://:8080", "", "8080"},
      {"https://host:abc", "", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(netaddr::HostOf(c.target), c.host) << c.target;
    EXPECT_EQ(netaddr::PortOf(c.target), c.port) << c.target;
  }
}

// HostPort adds brackets when the host has a colon, so an already bracketed host gets a second
// pair. The port is printed as given, even -1. The relay defaults are 63141 for HTTP and 63142 for
// gRPC.
TEST(NetAddr, Builders) {
  EXPECT_EQ(netaddr::HostPort("::1", 80), "[::1]:80");
  EXPECT_EQ(netaddr::HostPort("127.0.0.1", 80), "127.0.0.1:80");
  EXPECT_EQ(netaddr::HostPort("[::1]", 80), "[[::1]]:80");
  EXPECT_EQ(netaddr::HostPort("h", -1), "h:-1");
  EXPECT_EQ(netaddr::HTTPURL("::1", 80, true), "https://[::1]:80");
  EXPECT_EQ(netaddr::HTTPURL("relay.lan", 8080, false), "http://relay.lan:8080");
  EXPECT_EQ(netaddr::LoopbackHTTP(5), "http://127.0.0.1:5");
  EXPECT_EQ(netaddr::LoopbackAddr(5), "127.0.0.1:5");
  EXPECT_EQ(netaddr::WildcardBind(63141), "0.0.0.0:63141");
  EXPECT_EQ(netaddr::RelayHTTPURL(), "http://127.0.0.1:63141");
  EXPECT_EQ(netaddr::RelayGRPCAddr(), "127.0.0.1:63142");
}

// A listener on an ephemeral loopback port (IPv4 or IPv6), held by the test.
class HeldPort {
 public:
  // Binding port 0 lets the kernel choose a port, and getsockname reads it back into ss. On any
  // failure the socket is released and port_ stays 0, which tests use to skip, for example when
  // there is no IPv6.
  explicit HeldPort(int family) {
    fd_ = ::socket(family, SOCK_STREAM, 0);
    sockaddr_storage ss{};
    // Set by each branch to its address size, then updated in place by getsockname.
    socklen_t len;
    if (family == AF_INET6) {
      auto* sa = reinterpret_cast<sockaddr_in6*>(&ss);
      sa->sin6_family = AF_INET6;
      sa->sin6_addr = in6addr_loopback;
      len = sizeof *sa;
    } else {
      auto* sa = reinterpret_cast<sockaddr_in*>(&ss);
      sa->sin_family = AF_INET;
      sa->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      len = sizeof *sa;
    }
    auto* sa = reinterpret_cast<sockaddr*>(&ss);
    if (fd_ < 0 || ::bind(fd_, sa, len) != 0 || ::listen(fd_, 1) != 0 ||
        ::getsockname(fd_, sa, &len) != 0) {
      Release();
      return;
    }
    port_ = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port
                                     : reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
  }
  ~HeldPort() { Release(); }
  // fd_ is set to -1 so that a later Release or the destructor closes nothing.
  void Release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int port() const { return port_; }  // 0 when nothing is held

 private:
  int fd_ = -1;
  int port_ = 0;
};

// While held, the port reads as busy in loopback, wildcard, empty-host and localhost forms. After
// release, both the loopback and wildcard forms read as free.
TEST(NetPorts, PortFreeWhileHeldAndAfter) {
  HeldPort held(AF_INET);
  const int port = held.port();
  ASSERT_NE(port, 0);
  EXPECT_FALSE(netports::PortFree(netaddr::LoopbackAddr(port)));
  EXPECT_FALSE(netports::PortFree(netaddr::WildcardBind(port)));
  EXPECT_FALSE(netports::PortFree(":" + std::to_string(port)));
  EXPECT_FALSE(netports::PortFree("localhost:" + std::to_string(port)));
  held.Release();
  EXPECT_TRUE(netports::PortFree(netaddr::LoopbackAddr(port)));
  EXPECT_TRUE(netports::PortFree(netaddr::WildcardBind(port)));
  // Nothing stays open: probing twice in a row still finds it free.
  EXPECT_TRUE(netports::PortFree(netaddr::WildcardBind(port)));
}

// A wildcard probe must report the port busy even when only an IPv6 loopback listener holds it.
TEST(NetPorts, WildcardSeesAnIPv6Listener) {
  HeldPort held(AF_INET6);
  if (held.port() == 0) GTEST_SKIP() << "no IPv6 loopback here";
  EXPECT_FALSE(netports::PortFree(netaddr::WildcardBind(held.port())));
  EXPECT_FALSE(netports::PortFree(netaddr::HostPort("::1", held.port())));
}

// A missing, out-of-range or non-numeric port, an address not assigned here, a broken bracket, too
// many colons and the empty string all read as not free. Port 0 on loopback reads as free, since
// the kernel picks any port.
TEST(NetPorts, UnusableAddresses) {
  for (const char* addr : {"127.0.0.1", "127.0.0.1:99999", "127.0.0.1:x", "192.0.2.1:0",
                           "[::1:0", "a:b:c", ""}) {
    EXPECT_FALSE(netports::PortFree(addr)) << addr;
  }
  EXPECT_TRUE(netports::PortFree("127.0.0.1:0"));
}

}  // namespace
}  // namespace trelm::foundation

namespace trelm::foundation {
namespace {

// The scheme is lowercased but the hostname keeps its case, unlike HostOf. hostport keeps the
// brackets and hostname drops them. Escapes in a zone or a non-ASCII host are decoded, while an
// escape of an ASCII character in the host is refused. Userinfo is dropped, opaque forms give an
// empty host and a scheme-relative form gives an empty scheme. Any failure returns nullopt.
TEST(URLHost, ReadsAuthorityLikeTheDaemon) {
  struct Case {
    const char* name;
    const char* in;
    bool ok;
    const char* scheme;
    const char* hostport;
    const char* hostname;
    const char* port;
  } cases[] = {
      {"plain", "HTTP://Host:80/p", true, "http", "Host:80", "Host", "80"},
      {"ipv6", "http://[::1]:8080", true, "http", "[::1]:8080", "::1", "8080"},
      {"ipv6 no port", "http://[::1]", true, "http", "[::1]", "::1", ""},
      {"zone", "http://[fe80::1%25en0]:1", true, "http", "[fe80::1%en0]:1", "fe80::1%en0", "1"},
      {"userinfo", "http://u:p%40@h:1", true, "http", "h:1", "h", "1"},
      {"empty port", "http://h:/", true, "http", "h:", "h", ""},
      {"no host", "http://:8080", true, "http", ":8080", "", "8080"},
      {"user no host", "http://user@/p", true, "http", "", "", ""},
      {"space in path", "http://h/a b?c d#e f", true, "http", "h", "h", ""},
      {"non-ascii host", "http://b\xC3\xBC" "cher.de", true, "http", "b\xC3\xBC" "cher.de",
       "b\xC3\xBC" "cher.de", ""},
      {"escaped host", "http://h%C3%BC", true, "http", "h\xC3\xBC", "h\xC3\xBC", ""},
      {"opaque", "mailto:x@y", true, "mailto", "", "", ""},
      {"relative", "//h:1/x", true, "", "h:1", "h", "1"},
      {"bad port", "https://host:abc", false, "", "", "", ""},
      {"space in host", "http://a b/", false, "", "", "", ""},
      {"ascii escape in host", "http://h%41st/", false, "", "", "", ""},
      {"bad escape in path", "http://h/%zz", false, "", "", "", ""},
      {"bad userinfo", "http://a b@h/", false, "", "", "", ""},
      {"control", "http://h/\x01", false, "", "", "", ""},
      {"missing scheme", "://h", false, "", "", "", ""},
      {"colon in first segment", "a b://h", false, "", "", "", ""},
      {"unclosed bracket", "http://[::1:80", false, "", "", "", ""},
  };
  for (const auto& c : cases) {
    auto got = netaddr::ParseURLHost(c.in);
    ASSERT_EQ(got.has_value(), c.ok) << c.name;
    if (!got) continue;
    EXPECT_EQ(got->scheme, c.scheme) << c.name;
    EXPECT_EQ(got->hostport, c.hostport) << c.name;
    EXPECT_EQ(got->hostname, c.hostname) << c.name;
    EXPECT_EQ(got->port, c.port) << c.name;
  }
}

}  // namespace
}  // namespace trelm::foundation
