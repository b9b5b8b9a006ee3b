/*
 * Drives the HTTP relay against a fake doer that scripts the daemon's answers. The tests check
 * which requests go out, with which URL and Authorization header, and how failures become bridge
 * errors. Each test builds a relay from the fixture. The fixture's doer calls whatever `answer`
 * holds at request time, so a test reassigns `answer` to script a case and then reads the recorded
 * requests back from the doer.
 */
#include "internal/sdkcore/http_relay.h"

#include <gtest/gtest.h>

#include "internal/sdkcore/errors.h"
#include "support/fake_http.h"

namespace trelm::sdkcore {
namespace {

using testing::FakeDoer;
using testing::MakeResponse;

// Renders an error as code/text, with " retryable" appended when the bridge error says so, e.g.
// "unavailable/Bad Gateway (HTTP 502) retryable"; a success renders as "no error", and an error
// that is not a bridge Error is marked as such so a mismatch shows in the expectation.
std::string CodeAndMessage(const rt::Error& e) {
  if (!e) return "no error";
  const auto* b = dynamic_cast<const Error*>(e.node());
  if (!b) return "not a bridge error: " + e.Text();
  return b->Code + "/" + e.Text() + (b->Retryable ? " retryable" : "");
}

const char kBootstrap[] = R"({"bundle_id":"b","capabilities":[],"web_contract":{"current":2,"max_client":3,"min_client":1}})";
const char kSnapshot[] = R"({"epoch":"e","machines":[],"sequence":1})";

// A relay over a fake daemon that answers every request with `answer`.
struct RelayFixture : ::testing::Test {
  // Default script: bootstrap and snapshot get the minimal documents above, any messages path gets
  // an empty list, and anything else (the ask) gets an event stream holding one successful done
  // frame.
  std::function<rt::Result<rt::Response>(const rt::Request&)> answer = [](const rt::Request& r) {
    if (r.url.ends_with("/api/bootstrap")) return rt::Result<rt::Response>(MakeResponse(200, "application/json", kBootstrap));
    if (r.url.ends_with("/snapshot")) return rt::Result<rt::Response>(MakeResponse(200, "application/json", kSnapshot));
    if (r.url.find("/messages") != std::string::npos)
      return rt::Result<rt::Response>(MakeResponse(200, "application/json", "[]"));
    return rt::Result<rt::Response>(
        MakeResponse(200, "text/event-stream", "data: {\"type\":\"done\",\"success\":true,\"text\":\"\"}\n"));
  };
  // The lambda captures `this` and calls `answer` on each request, so a later reassignment of
  // `answer` takes effect without rebuilding the doer.
  std::shared_ptr<FakeDoer> doer = std::make_shared<FakeDoer>(
      [this](const rt::Context&, const rt::Request& r) -> rt::Result<rt::Response> { return answer(r); });

  std::shared_ptr<HTTPRelay> relay(const std::string& token) {
    // The base carries a path so the expected URLs show it is kept before each API path; on a
    // construction failure this records a test failure and returns null.
    auto r = NewHTTPRelay("http://127.0.0.1:9/base", token, doer);
    EXPECT_TRUE(r.ok()) << r.error().Text();
    return r.ok() ? *r : nullptr;
  }
  std::string lastURL() { return doer->requests().back().url; }
};

class NullSink final : public AskSink {
 public:
  rt::Error Done(const frames::DoneFrame&) override { return {}; }
  rt::Error Event(const frames::EventFrame&) override { return {}; }
  rt::Error StreamError(const frames::ErrorFrameSSE&) override { return {}; }
};

TEST_F(RelayFixture, ConstructionFailures) {
  EXPECT_EQ(CodeAndMessage(NewHTTPRelay("", "t", doer).error()), "invalid_argument/relay URL is required");
  // An empty URL and one that does not parse are both invalid_argument; the parse failure keeps
  // its cause, which Unwrap exposes.
  auto bad = NewHTTPRelay("http://[::1", "t", doer);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(CodeAndMessage(bad.error()), "invalid_argument/relay URL is invalid");
  EXPECT_TRUE(bad.error().Unwrap());
}

TEST_F(RelayFixture, AuthorizationOfEachRequest) {
  for (const std::string token : {"t0k", ""}) {
    SCOPED_TRACE("token '" + token + "'");
    auto r = relay(token);
    ASSERT_TRUE(r->Bootstrap(rt::Context::Background()).ok());
    ASSERT_TRUE(r->Machines(rt::Context::Background()).ok());
    ASSERT_TRUE(r->Messages(rt::Context::Background(), "m", "", 0).ok());
    AskRequest ask;
    ask.MachineID = "m";
    ask.Prompt = "p";
    NullSink sink;
    // Ask returns an error value, so false means it reported no error against the default event
    // stream.
    ASSERT_FALSE(r->Ask(rt::Context::Background(), ask, &sink));

    // One request per call, in call order: bootstrap, machines, messages, ask.
    const auto reqs = doer->requests();
    ASSERT_EQ(reqs.size(), 4u);
    using V = std::vector<std::string>;
    // Machines and messages always carry "Bearer " plus the token, even an empty one; bootstrap
    // and ask carry the header only when the token is non-empty.
    const V bearer = token.empty() ? V{} : V{"Bearer " + token};
    EXPECT_EQ(reqs[0].header.Values("Authorization"), bearer) << "bootstrap carries no credential of its own";
    EXPECT_EQ(reqs[1].header.Values("Authorization"), V{"Bearer " + token}) << "machines";
    EXPECT_EQ(reqs[2].header.Values("Authorization"), V{"Bearer " + token}) << "messages";
    EXPECT_EQ(reqs[3].header.Values("Authorization"), bearer) << "ask";
    // A fresh doer so the next token's requests are counted from zero.
    doer = std::make_shared<FakeDoer>(
        [this](const rt::Context&, const rt::Request& r) -> rt::Result<rt::Response> { return answer(r); });
  }
}

TEST_F(RelayFixture, ErrorStatusesBecomeHTTPErrors) {
  struct Case {
    const char* name;
    int status;
    std::string contentType;
    std::string body;
    std::string want;
  } cases[] = {
      {"502 plain text", 502, "text/plain", "upstream down", "unavailable/Bad Gateway (HTTP 502) retryable"},
      {"404 problem with another title", 404, "application/problem+json", R"({"status":404,"title":"Gone away"})",
       "not_found/Not Found (HTTP 404)"},
      {"problem with charset passes", 409, "application/problem+json; charset=utf-8", R"({"title":"x"})",
       "conflict/Conflict (HTTP 409)"},
      {"upper-case problem type is rewritten", 403, "APPLICATION/PROBLEM+JSON", "not json",
       "permission_denied/Forbidden (HTTP 403)"},
      {"HTML error page", 500, "text/html", "<h1>oops</h1>", "internal/Internal Server Error (HTTP 500) retryable"},
      {"problem body that does not decode", 404, "application/problem+json", R"({"title":"x","extra":1})",
       "transport/relay request failed"},
      {"success that does not decode", 200, "application/json", R"({"epoch":1})", "transport/relay request failed"},
  };
  // Only the status gives the message; a problem body's title is not used. Statuses 500 and 502
  // come out retryable, 403, 404 and 409 do not. A body that fails to decode, whether a problem
  // document with an unknown key or a success with a wrongly typed field, is reported as a
  // transport failure instead.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    answer = [&](const rt::Request&) -> rt::Result<rt::Response> {
      return MakeResponse(c.status, c.contentType, c.body);
    };
    EXPECT_EQ(CodeAndMessage(relay("t")->Machines(rt::Context::Background()).error()), c.want);
  }
}

TEST_F(RelayFixture, FailuresToSendAreClassified) {
  // A canceled cause, even wrapped, is reported as canceled; any other send failure as a plain
  // failure, both with code transport.
  answer = [](const rt::Request&) -> rt::Result<rt::Response> { return rt::Error::Wrap("dial", rt::ErrCanceled()); };
  EXPECT_EQ(CodeAndMessage(relay("t")->Bootstrap(rt::Context::Background()).error()),
            "transport/relay request canceled");
  answer = [](const rt::Request&) -> rt::Result<rt::Response> { return rt::Error::New("connection refused"); };
  EXPECT_EQ(CodeAndMessage(relay("t")->Bootstrap(rt::Context::Background()).error()),
            "transport/relay request failed");
}

TEST_F(RelayFixture, MessagesParameters) {
  struct Case {
    const char* name;
    std::string machine, session;
    int32_t limit;
    std::string want;  // the URL after the base, or the failure
  } cases[] = {
      {"plain", "m1", "", 0, "/api/admin/machines/m1/messages"},
      {"blanks kept and escaped", " m1 ", "", 0, "/api/admin/machines/%20m1%20/messages"},
      {"session and limit", "m1", "s 1", 5, "/api/admin/machines/m1/messages?limit=5&session=s+1"},
      {"blank machine id", "  ", "", 0, "invalid_argument/machine_id is required"},
      {"machine id checked before limit", "", "", -1, "invalid_argument/machine_id is required"},
      {"negative limit", "m1", "", -1, "invalid_argument/limit must be non-negative"},
  };
  auto r = relay("t");
  // Cases that fail validation must send nothing, so the request count is compared before and
  // after. The machine id is sent untrimmed and path-escaped, yet a blank one is rejected; an
  // empty session and a zero limit add no query, and given ones are encoded with the space as '+'.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = doer->requests().size();
    auto got = r->Messages(rt::Context::Background(), c.machine, c.session, c.limit);
    if (got.ok()) {
      ASSERT_EQ(doer->requests().size(), before + 1);
      EXPECT_EQ(lastURL(), "http://127.0.0.1:9/base" + c.want);
    } else {
      EXPECT_EQ(CodeAndMessage(got.error()), c.want);
      EXPECT_EQ(doer->requests().size(), before);
    }
  }
}

TEST_F(RelayFixture, NullMessageListIsEmpty) {
  // A JSON null body decodes to an empty list, not an error.
  answer = [](const rt::Request&) -> rt::Result<rt::Response> { return MakeResponse(200, "application/json", "null"); };
  auto got = relay("t")->Messages(rt::Context::Background(), "m", "", 0);
  ASSERT_TRUE(got.ok()) << got.error().Text();
  EXPECT_TRUE(got->empty());
}

}  // namespace
}  // namespace trelm::sdkcore
