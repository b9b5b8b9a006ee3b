// The decoding procedure's own pieces: media types, the unexpected-status
// error with its replayable body, and the encodings of request URLs.
#include <gtest/gtest.h>

#include <string>

#include "pkg/api/runtime/response.h"
#include "pkg/api/runtime/url.h"
#include "support/fake_http.h"

namespace trelm::generated {
namespace {

// ParseMediaType lowercases and returns only the type and subtype, trims spaces, accepts quoted
// parameters containing semicolons and a bare type without subtype, and refuses parameter names
// that repeat in any letter case.
TEST(MediaType, Parse) {
  struct {
    const char* in;
    const char* want;  // the media type, or the error text
    bool ok;
  } cases[] = {
      {"application/json", "application/json", true},
      {"Application/JSON; Charset=UTF-8", "application/json", true},
      {" application/json ;", "application/json", true},
      {"application/json; a=\"x;y\"; b=1", "application/json", true},
      {"text", "text", true},
      {"", "mime: no media type", false},
      {"/json", "mime: no media type", false},
      {"application/", "mime: expected token after slash", false},
      {"application/json x", "mime: unexpected content after media subtype", false},
      {"application/json; charset", "mime: invalid media parameter", false},
      {"application/json; a=1; A=2", "mime: duplicate parameter name", false},
      {"application/json; a=\"open", "mime: invalid media parameter", false},
  };
  for (const auto& c : cases) {
    auto r = ParseMediaType(c.in);
    EXPECT_EQ(r.ok(), c.ok) << c.in;
    EXPECT_EQ(r.ok() ? *r : r.error().Text(), c.want) << c.in;
  }
}

// Returns the data, or the read error in angle brackets, so a mismatch shows which one happened.
std::string ReadAllOf(rt::Body& b) {
  auto r = rt::ReadAll(b);
  return r.ok() ? r->data : "<" + r.error().Text() + ">";
}

// UnexpectedStatus reads the body into the error's Payload, so the status, headers and body text
// can still be read after the original answer is consumed.
TEST(UnexpectedStatus, KeepsTheAnswerWithAReplayableBody) {
  rt::Response resp = testing::MakeResponse(418, "text/plain", "short and stout");
  rt::Error err = UnexpectedStatus(resp);
  EXPECT_EQ(err.Text(), "unexpected status code: 418");
  const auto* use = err.As<UnexpectedStatusCodeError>();
  ASSERT_NE(use, nullptr);
  EXPECT_EQ(use->StatusCode, 418);
  EXPECT_EQ(use->Payload->header.Get("Content-Type"), "text/plain");
  EXPECT_EQ(ReadAllOf(*use->Payload->body), "short and stout");
}

// A read failure is joined after the status text with a newline, stays matchable with Is, and the
// bytes read before it ("par" and "tial") are kept.
TEST(UnexpectedStatus, ReadFailureIsJoined) {
  const rt::Error reset = rt::Error::New("connection reset");
  rt::Response resp = testing::MakeResponse(
      500, "", std::make_unique<testing::ScriptedBody>(std::vector<std::string>{"par", "tial"}, reset));
  rt::Error err = UnexpectedStatus(resp);
  EXPECT_EQ(err.Text(), "unexpected status code: 500\nconnection reset");
  EXPECT_TRUE(err.Is(reset));
  const auto* use = err.As<UnexpectedStatusCodeError>();
  ASSERT_NE(use, nullptr);
  EXPECT_EQ(ReadAllOf(*use->Payload->body), "partial") << "what arrived before the failure is kept";
}

// For a declared status the read error comes back as the same error, without any wrapping.
TEST(DeclaredStatus, ReadFailureIsReturnedUnchanged) {
  const rt::Error reset = rt::Error::New("connection reset");
  rt::Response resp = testing::MakeResponse(
      200, "application/json", std::make_unique<testing::ScriptedBody>(std::vector<std::string>{"{"}, reset));
  auto r = ReadAnswerBody(resp, kApplicationJSON);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), reset);
}

// Path segments keep unreserved characters and the sub-delimiters $&+:=@ and escape the rest with
// uppercase hex; query components turn a space into "+" and escape a literal "+"; EncodeQuery
// sorts by key and writes an empty value as "a=".
TEST(URLs, Escaping) {
  EXPECT_EQ(EscapePathSegment("AZaz09-_.~$&+:=@"), "AZaz09-_.~$&+:=@");
  EXPECT_EQ(EscapePathSegment("/ ;,?%#[]\"'\x7f\xff"), "%2F%20%3B%2C%3F%25%23%5B%5D%22%27%7F%FF");
  EXPECT_EQ(EscapeQueryComponent("AZaz09-_.~"), "AZaz09-_.~");
  EXPECT_EQ(EscapeQueryComponent("a b&c=d/e+f"), "a+b%26c%3Dd%2Fe%2Bf");
  EXPECT_EQ(EncodeQuery({{"session", "s1"}, {"limit", "50"}, {"a", ""}}), "a=&limit=50&session=s1");
  EXPECT_EQ(EncodeQuery({}), "");
}

// Parse followed by TrimTrailingSlashes, rendered with an empty query: query and fragment are
// dropped, an empty "?" is kept, and empty or path-only inputs parse.
TEST(URLs, ServerURL) {
  struct {
    const char* in;
    const char* want;  // URLText after trimming, with no query
  } cases[] = {
      {"http://127.0.0.1:63141", "http://127.0.0.1:63141"},
      {"http://h/", "http://h"},
      {"http://h/base//", "http://h/base"},
      {"http://h/a%2Fb/", "http://h/a%2Fb"},
      {"http://h/x?", "http://h/x?"},
      {"http://h/x?q=1#f", "http://h/x"},
      {"", ""},
      {"/only/path/", "/only/path"},
  };
  for (const auto& c : cases) {
    auto u = ServerURL::Parse(c.in);
    ASSERT_TRUE(u.ok()) << c.in << ": " << u.error().Text();
    u->TrimTrailingSlashes();
    EXPECT_EQ(URLText(*u, ""), c.want) << c.in;
  }
  // Path holds the decoded form while RawPath keeps the escaping, so "%2F" survives rendering.
  auto u = ServerURL::Parse("http://h/a%2Fb");
  ASSERT_TRUE(u.ok());
  EXPECT_EQ(u->Path, "/a/b");
  EXPECT_EQ(u->RawPath, "/a%2Fb");
  EXPECT_FALSE(ServerURL::Parse("http://[::1").ok());
}

}  // namespace
}  // namespace trelm::generated
