/*
 * Table-driven tests fix how ParseServerURL turns a typed server address into a canonical REST
 * URL, a gRPC host:port, a TLS flag and an ordered list of notes, and which inputs it rejects with
 * which exact text. Two more tests cover grpcAddrFromURL, which derives a gRPC address from a URL
 * string, and grpcAddrFromEntry, which chooses between a ServerEntry's URL and its stored gRPC
 * address. Notes are compared as whole vectors, so both their wording and their order are checked.
 */
#include <gtest/gtest.h>

#include "internal/lifecycle/config/server_url.h"

namespace trelm::config {
namespace {

// One expected parse: the input and the URL, gRPC address, TLS flag and notes ParseServerURL must
// return; name only labels the case in failure output.
struct ParseCase {
  const char* name;
  const char* input;
  const char* url;
  const char* grpc;
  bool tls;
  std::vector<std::string> notes;
};

// Note texts shared by several cases; EXPECT_EQ compares them exactly, dash characters included.
const std::string kHTTPOnHost =
    "http:// on a host — unencrypted; fine on a LAN, use https:// for public servers";
const std::string kSelfHosted = "assuming self-hosted trelm server on :63141 (REST) / :63142 (gRPC)";
const std::string kPiPair = "π-pair: :63142 is the relay's gRPC port — canonicalizing REST to :63141";

// Defaults shown here: with no scheme, a private host gets http and a public one https. A bare
// private IPv4 gains :63141 for REST and :63142 for gRPC, and a public https name without a port
// maps gRPC to :443. An http URL on :63142 is rewritten to :63141 for REST and keeps :63142 for
// gRPC. Loopback hosts get no unencrypted-host note. User info, path, query, fragment, surrounding
// spaces and a capitalised scheme are all normalised away.
TEST(ParseServerURL, Forms) {
  const ParseCase cases[] = {
      {"private IPv4 alone", "192.168.1.20", "http://192.168.1.20:63141", "192.168.1.20:63142",
       false,
       {"no scheme — assuming http://192.168.1.20 (private address: self-hosted relay)", kHTTPOnHost,
        kSelfHosted}},
      {"private address with a port", "10.0.0.5:8080", "http://10.0.0.5:8080", "10.0.0.5:63142",
       false,
       {"no scheme — assuming http://10.0.0.5:8080 (private address: self-hosted relay)",
        kHTTPOnHost}},
      {"private http on the gRPC port", "http://10.0.0.5:63142", "http://10.0.0.5:63141",
       "10.0.0.5:63142", false, {kHTTPOnHost, kPiPair}},
      {"public name alone", "relay.example.net", "https://relay.example.net",
       "relay.example.net:443", true,
       {"no scheme — assuming https://relay.example.net (public address)"}},
      {"localhost on the gRPC port", "http://localhost:63142", "http://localhost:63141",
       "localhost:63142", false, {kPiPair}},
      {"https localhost", "https://localhost", "https://localhost", "localhost:63142", true,
       {"https:// on localhost is unusual — did you mean http://127.0.0.1?"}},
      {"public https on the relay port", "https://relay.example.net:63141",
       "https://relay.example.net:63141", "relay.example.net:63141", true,
       {":63141 is the LOCAL relay port — a public https edge serves :443; did you mean "
        "https://relay.example.net (no port)?"}},
      {"public http without port", "http://relay.example.net", "http://relay.example.net",
       "relay.example.net:63142", false, {kHTTPOnHost}},
      {"loopback other port", "http://127.0.0.1:9000", "http://127.0.0.1:9000", "127.0.0.1:9000",
       false, {}},
      {"IPv6 loopback", "http://[::1]:63141", "http://[::1]:63141", "[::1]:63142", false, {}},
      {"path, query and user dropped", " http://user:pw@127.0.0.1:8080/api?x=1#f ",
       "http://127.0.0.1:8080", "127.0.0.1:8080", false, {}},
      {"scheme in capitals", "HTTPS://relay.example.net/", "https://relay.example.net",
       "relay.example.net:443", true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = ParseServerURL(c.input);
    // ASSERT ends the whole test on failure, so the dereferences below run only on a successful
    // result; the error text shows why parsing failed.
    ASSERT_TRUE(got.ok()) << got.error().Text();
    EXPECT_EQ(got->URL, c.url);
    EXPECT_EQ(got->GRPCAddr, c.grpc);
    EXPECT_EQ(got->TLS, c.tls);
    EXPECT_EQ(got->Notes, c.notes);
  }
}

// Blank input is treated as empty after trimming, only http and https pass, an empty host is named
// in the message, and an unclosed IPv6 bracket gets the generic malformed-URL text.
TEST(ParseServerURL, Errors) {
  const std::pair<const char*, const char*> cases[] = {
      {"  ", "server URL is required"},
      {"ftp://host", "unsupported scheme \"ftp\" — use http:// or https://"},
      {"http://", "missing host in \"http://\""},
      {"http://[::1", "invalid URL \"http://[::1\": malformed URL"},
  };
  for (const auto& [input, text] : cases) {
    SCOPED_TRACE(input);
    auto got = ParseServerURL(input);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().Text(), text);
  }
}

// Without a port, https maps to :443 and http to :63142. http on :63141 moves to :63142, other
// explicit ports are kept, and IPv6 hosts keep their brackets. Unparsable or host-less input
// yields an empty string, not an error.
TEST(GRPCAddr, FromURL) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://h.example", "h.example:443"},
      {"https://h.example:8443", "h.example:8443"},
      {"http://10.0.0.5", "10.0.0.5:63142"},
      {"http://10.0.0.5:63141", "10.0.0.5:63142"},
      {"http://10.0.0.5:9000", "10.0.0.5:9000"},
      {"http://[fd00::1]:63141", "[fd00::1]:63142"},
      {"not a url", ""},
      {"http://", ""},
  };
  for (const auto& [url, addr] : cases) EXPECT_EQ(grpcAddrFromURL(url), addr) << url;
}

// Priority order: a null entry gives an empty address. An https URL, trimmed and with its scheme
// case ignored, wins over the stored GRPCURL. With an http URL, the stored GRPCURL wins unless it
// is blank, and then the address is derived from the URL.
TEST(GRPCAddr, FromEntry) {
  EXPECT_EQ(grpcAddrFromEntry(nullptr), "");
  ServerEntry e;
  e.URL = " HTTPS://relay.example.net ";
  e.GRPCURL = "grpc.example.net:9";
  EXPECT_EQ(grpcAddrFromEntry(&e), "relay.example.net:443") << "an https URL wins";
  e.URL = "http://10.0.0.5:63141";
  EXPECT_EQ(grpcAddrFromEntry(&e), "grpc.example.net:9") << "the stored address wins over http";
  e.GRPCURL = "  ";
  EXPECT_EQ(grpcAddrFromEntry(&e), "10.0.0.5:63142");
}

}  // namespace
}  // namespace trelm::config
