// The three generated operations through the operation template, against an
// in-memory doer: what is sent, how the credential is applied, which result
// or error each answer gives, and what telemetry records.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "pkg/api/generated/client.gen.h"
#include "pkg/api/generated/machines.gen.h"
#include "pkg/api/generated/system.gen.h"
#include "support/fake_http.h"
#include "support/telemetry_recorder.h"

namespace trelm::generated {
namespace {

using testing::FakeDoer;
using testing::MakeResponse;

// Bootstrap answer with the required bundle_id and web_contract keys and no "update" key, so
// ResultVariants can check that Update stays unset while Version is present.
constexpr char kBootstrapBody[] =
    R"({"bundle_id":"b","capabilities":["x"],"version":"1.2","web_contract":{"current":3,"max_client":5,"min_client":1}})";
// Snapshot answer holding one machine whose optional cpu_percent is set to 12.5; the string is
// split in two literals only for length, and the halves join into one JSON object.
constexpr char kSnapshotBody[] =
    R"({"epoch":"e1","machines":[{"connected":true,"display_name":"Mac","fleet_id":"f","last_seen_at":"t",)"
    R"("machine_id":"m1","portable_name":"mac","requires_pin":false,"unread":2,"cpu_percent":12.5}],"sequence":7})";
// A problem body whose own status field says 404 whatever status the answer carries; it has no
// "type" key, so the decoder's default of "about:blank" is what ResultVariants sees.
constexpr char kProblem404[] = R"({"status":404,"title":"Not Found"})";

// Security source that returns the same BearerAuth result on every call and records the operation
// name of each call, so tests can check which operations asked for a credential and how often.
class StaticSource final : public SecuritySource {
 public:
  explicit StaticSource(rt::Result<generated::BearerAuth> answer) : answer_(std::move(answer)) {}
  rt::Result<generated::BearerAuth> BearerAuth(const rt::Context&, std::string_view op) override {
    // Recorded before answering, so a failing answer still shows up in asked.
    asked.push_back(std::string(op));
    return answer_;
  }
  std::vector<std::string> asked;

 private:
  rt::Result<generated::BearerAuth> answer_;
};

// A source that always yields a bearer token; the second member of BearerAuth is left empty.
std::shared_ptr<StaticSource> Token(std::string token) {
  return std::make_shared<StaticSource>(generated::BearerAuth{std::move(token), {}});
}

// A client on `url` whose doer answers every request with `answer`.
struct Fixture {
  std::shared_ptr<FakeDoer> doer;
  std::shared_ptr<StaticSource> source;
  // Optional so the client can be built in the constructor body, after doer and source exist, from
  // the result of NewClient.
  std::optional<Client> client;

  // The doer lambda calls answer() for every request, so each request gets a fresh response and
  // one fixture can serve several calls, as the server URL test does with two.
  Fixture(std::function<rt::Response()> answer, std::shared_ptr<StaticSource> src = Token("tok"),
          std::string url = "http://127.0.0.1:63141")
      : doer(std::make_shared<FakeDoer>([answer](const rt::Context&, const rt::Request&) -> rt::Result<rt::Response> {
          return answer();
        })),
        source(std::move(src)) {
    // WithClient routes every request of this client through the fake doer, which records them for
    // sent().
    auto c = NewClient(url, source, {WithClient(doer)});
    EXPECT_TRUE(c.ok()) << c.error().Text();
    client.emplace(std::move(c).value());
  }
  // Returns the doer's recorded requests in sending order, so index 0 is the first call.
  std::vector<rt::Request> sent() const { return doer->requests(); }
};

// The factory builds a new response on each call, so a body is never shared between two requests.
std::function<rt::Response()> Answer(int status, std::string ct, std::string body) {
  return [=] { return MakeResponse(status, ct, body); };
}

// Checks URL building for the path parameter id and the optional session and limit queries: query
// keys come out sorted (limit before session), an empty but set value is still sent, unset values
// are omitted, the id is percent-escaped as one segment, and the base loses trailing slashes,
// query and fragment but keeps user information and an empty query mark.
TEST(Operations, MachinesMessagesRequestTargets) {
  struct Case {
    const char* name;
    std::string base;
    // Brace order in the cases is id, session, limit.
    MachinesMessagesParams params;
    std::string want;
  } cases[] = {
      {"no query", "http://127.0.0.1:63141", {"m1", {}, {}}, "http://127.0.0.1:63141/api/admin/machines/m1/messages"},
      {"sorted query", "http://127.0.0.1:63141", {"m1", OptString("s1"), OptInt64(50)},
       "http://127.0.0.1:63141/api/admin/machines/m1/messages?limit=50&session=s1"},
      {"form-encoded session", "http://h", {"m1", OptString("a b&c"), {}},
       "http://h/api/admin/machines/m1/messages?session=a+b%26c"},
      {"empty session still sent", "http://h", {"m1", OptString(""), {}},
       "http://h/api/admin/machines/m1/messages?session="},
      {"zero and negative limits", "http://h", {"m1", {}, OptInt64(-3)},
       "http://h/api/admin/machines/m1/messages?limit=-3"},
      {"slash and blank escaped in the id", "http://h", {"a/b c", {}, {}},
       "http://h/api/admin/machines/a%2Fb%20c/messages"},
      {"sub-delimiters kept", "http://h", {"x:y@z$&+=", {}, {}}, "http://h/api/admin/machines/x:y@z$&+=/messages"},
      {"percent, semicolon, comma, question mark", "http://h", {"1%;,?", {}, {}},
       "http://h/api/admin/machines/1%25%3B%2C%3F/messages"},
      {"non-ASCII bytes", "http://h", {"é", {}, {}}, "http://h/api/admin/machines/%C3%A9/messages"},
      {"empty id", "http://h", {"", {}, {}}, "http://h/api/admin/machines//messages"},
      {"dots inside a segment", "http://h", {"...", {}, {}}, "http://h/api/admin/machines/.../messages"},
      {"base path kept, its trailing slash dropped", "http://h/daemon/", {"m", {}, {}},
       "http://h/daemon/api/admin/machines/m/messages"},
      {"base query and fragment dropped", "http://h/d?x=1#f", {"m", {}, {}}, "http://h/d/api/admin/machines/m/messages"},
      {"a base ending in an empty query keeps the mark", "http://h/d?", {"m", {}, {}},
       "http://h/d/api/admin/machines/m/messages?"},
      {"user information kept", "https://u:p@h:8443", {"m", {}, {}}, "https://u:p@h:8443/api/admin/machines/m/messages"},
  };
  // Each case gets its own fixture, so sent() holds exactly that case's one request.
  for (const auto& c : cases) {
    // "[]" is a valid messages answer, so every case succeeds and only the request itself is
    // compared.
    Fixture f(Answer(200, "application/json", "[]"), Token("tok"), c.base);
    auto res = f.client->MachinesMessages(rt::Context::Background(), c.params);
    ASSERT_TRUE(res.ok()) << c.name << ": " << res.error().Text();
    ASSERT_EQ(f.sent().size(), 1u) << c.name;
    EXPECT_EQ(f.sent()[0].url, c.want) << c.name;
    EXPECT_EQ(f.sent()[0].method, "GET") << c.name;
    EXPECT_FALSE(f.sent()[0].has_body) << c.name;
  }
}

// An id of "." or ".." would be resolved away as a dot segment, so the call fails before the doer
// is reached; "..." in the previous test is accepted because it is not a dot segment.
TEST(Operations, DotSegmentsAreRefusedBeforeSending) {
  for (const char* id : {".", ".."}) {
    // A fresh recorder per iteration, installed before the call, so exactly this call's one span
    // is captured; its status description names the stage that failed.
    testing::TelemetryRecorder rec;
    rec.Install();
    Fixture f(Answer(200, "application/json", "[]"));
    auto res = f.client->MachinesMessages(rt::Context::Background(), {id, {}, {}});
    ASSERT_FALSE(res.ok());
    EXPECT_EQ(res.error().Text(), std::string("encode path: path parameter \"id\": \"") + id +
                                      "\" would address another resource");
    EXPECT_TRUE(f.sent().empty());
    ASSERT_EQ(rec.spans().size(), 1u);
    EXPECT_EQ(rec.spans()[0].status_description, "BuildURL");
  }
}

// Operations without path parameters: all trailing slashes of the base are trimmed ("base//" gives
// "base"), and a root base "/" yields no double slash before "api".
TEST(Operations, FixedPaths) {
  Fixture f(Answer(200, "application/json", kSnapshotBody), Token("tok"), "http://h/base//");
  ASSERT_TRUE(f.client->MachinesSnapshot(rt::Context::Background()).ok());
  Fixture g(Answer(200, "application/json", kBootstrapBody), Token("tok"), "http://h/");
  ASSERT_TRUE(g.client->BootstrapInfo(rt::Context::Background()).ok());
  EXPECT_EQ(f.sent().at(0).url, "http://h/base/api/admin/machines/snapshot");
  EXPECT_EQ(g.sent().at(0).url, "http://h/api/bootstrap");
}

// A ServerURL stored in the context under serverURLKey replaces the client's base for that call
// only; the next call without it goes back to the client's own URL.
TEST(Operations, ServerURLFromTheContextReplacesTheClientsForOneCall) {
  Fixture f(Answer(200, "application/json", kSnapshotBody), Token("tok"), "http://h/base");
  auto other = ServerURL::Parse("http://other:1/x/");
  ASSERT_TRUE(other.ok());
  auto ctx = rt::Context::Background().WithValue(&serverURLKey, *other);
  ASSERT_TRUE(f.client->MachinesSnapshot(ctx).ok());
  ASSERT_TRUE(f.client->MachinesSnapshot(rt::Context::Background()).ok());
  // The context URL is used as given, without the trimming applied to the client's base, so its
  // trailing slash produces "x//api".
  EXPECT_EQ(f.sent().at(0).url, "http://other:1/x//api/admin/machines/snapshot");
  EXPECT_EQ(f.sent().at(1).url, "http://h/base/api/admin/machines/snapshot");
}

// The Authorization header is "Bearer " followed by the token, even when the token is empty, sent
// as exactly one value, and the source is asked once with the operation name.
TEST(Operations, Authorization) {
  struct Case {
    const char* name;
    std::shared_ptr<StaticSource> source;
    std::string want_header;  // "" for none
  } cases[] = {
      {"token", Token("tok"), "Bearer tok"},
      {"empty token", Token(""), "Bearer "},
  };
  for (const auto& c : cases) {
    Fixture f(Answer(200, "application/json", kSnapshotBody), c.source);
    ASSERT_TRUE(f.client->MachinesSnapshot(rt::Context::Background()).ok()) << c.name;
    EXPECT_EQ(f.sent().at(0).header.Values("Authorization"), std::vector<std::string>{c.want_header}) << c.name;
    // Each case has its own source, so asked holds only this fixture's one call.
    EXPECT_EQ(c.source->asked, std::vector<std::string>{"MachinesSnapshot"}) << c.name;
  }
}

// BootstrapInfo needs no credential: even a source that would fail is never consulted and no
// Authorization header is sent.
TEST(Operations, BootstrapInfoCarriesNoCredentialAndNeverAsksTheSource) {
  auto failing = std::make_shared<StaticSource>(rt::Error::New("keychain locked"));
  Fixture f(Answer(200, "application/json", kBootstrapBody), failing);
  auto res = f.client->BootstrapInfo(rt::Context::Background());
  ASSERT_TRUE(res.ok()) << res.error().Text();
  EXPECT_FALSE(f.sent().at(0).header.Has("Authorization"));
  EXPECT_TRUE(failing->asked.empty());
}

// Every credential failure stops the call before anything is sent; the span's stage is
// "Security:BearerAuth", and both the request count and the error count record one.
TEST(Operations, CredentialFailures) {
  struct Case {
    const char* name;
    rt::Result<BearerAuth> answer;
    std::string want;
  } cases[] = {
      {"source fails", rt::Error::New("keychain locked"),
       "security \"BearerAuth\": security source \"BearerAuth\": keychain locked"},
      {"source declines", ErrSkipCredential(), "security requirement is not satisfied"},
      {"source declines, wrapped", rt::Wrap("no token yet", ErrSkipCredential()),
       "security requirement is not satisfied"},
      {"token a header cannot carry", BearerAuth{"a\r\nX-Evil: 1", {}},
       "security \"BearerAuth\": invalid header field value for \"Authorization\""},
  };
  for (const auto& c : cases) {
    testing::TelemetryRecorder rec;
    rec.Install();
    Fixture f(Answer(200, "application/json", kSnapshotBody), std::make_shared<StaticSource>(c.answer));
    auto res = f.client->MachinesSnapshot(rt::Context::Background());
    ASSERT_FALSE(res.ok()) << c.name;
    EXPECT_EQ(res.error().Text(), c.want) << c.name;
    EXPECT_TRUE(f.sent().empty()) << c.name;
    ASSERT_EQ(rec.spans().size(), 1u) << c.name;
    EXPECT_EQ(rec.spans()[0].status_description, "Security:BearerAuth") << c.name;
    // The request is counted even though nothing reached the doer.
    EXPECT_EQ(rec.Total(std::string(kRequestCountName)), 1) << c.name;
    EXPECT_EQ(rec.Total(std::string(kErrorsCountName)), 1) << c.name;
  }
  // A separate fixture because this compares the error by equality with the sentinel rather than
  // by its text.
  Fixture declined(Answer(200, "application/json", kSnapshotBody),
                   std::make_shared<StaticSource>(ErrSkipCredential()));
  auto res = declined.client->MachinesSnapshot(rt::Context::Background());
  EXPECT_EQ(res.error(), ErrCredentialNotSatisfied()) << "declining gives the sentinel itself, unwrapped";
}

// Each success picks its own alternative of the result variant, read with std::get; media type
// parameters and letter case in Content-Type do not change the choice.
TEST(Operations, ResultVariants) {
  {
    Fixture f(Answer(200, "application/json; charset=utf-8", kBootstrapBody));
    auto res = f.client->BootstrapInfo(rt::Context::Background());
    ASSERT_TRUE(res.ok()) << res.error().Text();
    const auto& info = std::get<generated::BootstrapInfo>(*res);
    EXPECT_EQ(info.BundleID, "b");
    // Get returns the value with a flag telling whether it was present.
    EXPECT_EQ(info.Version.Get(), (std::pair<std::string, bool>{"1.2", true}));
    EXPECT_FALSE(info.Update.IsSet());
    EXPECT_EQ(info.WebContract.Current, 3);
    EXPECT_EQ(info.WebContract.MaxClient, 5);
    EXPECT_EQ(info.WebContract.MinClient, 1);
  }
  {
    Fixture f(Answer(200, "Application/JSON", kSnapshotBody));
    auto res = f.client->MachinesSnapshot(rt::Context::Background());
    ASSERT_TRUE(res.ok()) << res.error().Text();
    const auto& snap = std::get<MachineListSnapshot>(*res);
    EXPECT_EQ(snap.Epoch, "e1");
    EXPECT_EQ(snap.Sequence, 7);
    ASSERT_TRUE(snap.Machines.has_value());
    ASSERT_EQ(snap.Machines->size(), 1u);
    EXPECT_EQ((*snap.Machines)[0].MachineID, "m1");
    EXPECT_EQ((*snap.Machines)[0].CPUPercent.Get(), (std::pair<float, bool>{12.5f, true}));
  }
  // "null" decodes to a list with no value, "[]" to a present but empty list.
  for (const char* body : {"null", "[]"}) {
    Fixture f(Answer(200, "application/json", body));
    auto res = f.client->MachinesMessages(rt::Context::Background(), {"m1", {}, {}});
    ASSERT_TRUE(res.ok()) << res.error().Text();
    const auto& list = std::get<MachinesMessagesOKApplicationJSON>(*res);
    EXPECT_EQ(list.has_value(), std::string(body) == "[]");
  }
  // Any non-success status with a problem body, 204 included (written as 200 + 4), lands in the
  // ErrorModelStatusCode alternative; its status code comes from the answer, while the body's
  // status stays 404.
  for (int status : {404, 503, 200 + 4}) {
    testing::TelemetryRecorder rec;
    rec.Install();
    Fixture f(Answer(status, "application/problem+json", kProblem404));
    auto res = f.client->MachinesSnapshot(rt::Context::Background());
    ASSERT_TRUE(res.ok()) << res.error().Text();
    const auto& p = std::get<ErrorModelStatusCode>(*res);
    EXPECT_EQ(p.GetStatusCode(), status);
    EXPECT_EQ(p.Response.Status.Value, 404);
    EXPECT_EQ(p.Response.Title.Value, "Not Found");
    EXPECT_EQ(p.Response.Type.Value.String(), "about:blank");
    ASSERT_EQ(rec.spans().size(), 1u);
    // A documented error answer is a successful result, so the span keeps an unset status and no
    // error is counted.
    EXPECT_EQ(rec.spans()[0].status, rt::telemetry::StatusCode::Unset) << "a documented result is no error";
    EXPECT_EQ(rec.Total(std::string(kErrorsCountName)), 0);
  }
}

// Each decoding failure yields one error text naming its stages, "decode response", then "default
// (code N)" for non-success answers, then media type, type and field; the span records that same
// text and "DecodeResponse" as its stage.
TEST(Operations, ErrorChains) {
  // Sixty-five blocks, one over the limit of 64; event_type 8 is a value the validator accepts, as
  // the last case shows.
  std::string blocks65 = "[";
  for (int i = 0; i < 65; ++i) blocks65 += std::string(i ? "," : "") + R"({"event_type":8,"payload":{}})";
  blocks65 += "]";
  // msg lacks its closing brace so each case can append "blocks" before closing it, or close it at
  // once.
  const std::string msg = R"({"author_id":"a","author_kind":"user","content":"c","created_at":1,"id":"i","role":"r","seq":1)";
  struct Case {
    const char* name;
    int op;  // 0 bootstrap, 1 snapshot, 2 messages
    int status;
    std::string ct, body, want;
  } cases[] = {
      {"default branch, wrong media type", 0, 404, "text/plain", "nope",
       "decode response: default (code 404): unexpected Content-Type: text/plain"},
      {"unexpected field", 1, 200, "application/json", R"({"epoch":"e","machines":null,"sequence":1,"extra":1})",
       "decode response: decode application/json: decode MachineListSnapshot: callback: unexpected field \"extra\""},
      {"success in HTML", 0, 200, "text/html", "<p>", "decode response: unexpected Content-Type: text/html"},
      {"problem media type for a success", 1, 200, "application/problem+json", kSnapshotBody,
       "decode response: unexpected Content-Type: application/problem+json"},
      {"no Content-Type", 0, 200, "", kBootstrapBody, "decode response: parse media type: mime: no media type"},
      {"bad parameter", 1, 200, "application/json; charset", kSnapshotBody,
       "decode response: parse media type: mime: invalid media parameter"},
      {"204 goes to the default branch", 1, 204, "", "",
       "decode response: default (code 204): parse media type: mime: no media type"},
      {"trailing value", 0, 200, "application/json", std::string(kBootstrapBody) + "{}",
       "decode response: decode application/json: unexpected trailing data"},
      {"problem body with an extension member", 1, 500, "application/problem+json", R"({"title":"x","trace":"1"})",
       "decode response: default (code 500): decode application/problem+json: decode ErrorModel: callback: "
       "unexpected field \"trace\""},
      {"problem body with a relative instance", 1, 500, "application/problem+json", R"({"instance":"m1"})",
       "decode response: default (code 500): decode application/problem+json: decode ErrorModel: callback: "
       "decode field \"instance\": parse \"m1\": invalid URI for request"},
      {"missing required keys", 0, 200, "application/json", R"({"capabilities":null})",
       "decode response: decode application/json: invalid: bundle_id (field required), web_contract (field required)"},
      {"too many blocks", 2, 200, "application/json", "[" + msg + R"(,"blocks":)" + blocks65 + "}]",
       "decode response: validate: invalid: [0] (invalid: blocks (array: len 65 greater than maximum 64))"},
      {"block event type outside the list", 2, 200, "application/json",
       "[" + msg + R"(},)" + msg + R"(,"blocks":[{"event_type":8,"payload":{}},{"event_type":7,"payload":{}}]}])",
       "decode response: validate: invalid: [1] (invalid: blocks (invalid: [1] (invalid: event_type (invalid value: "
       "7))))"},
  };
  for (const auto& c : cases) {
    testing::TelemetryRecorder rec;
    rec.Install();
    Fixture f(Answer(c.status, c.ct, c.body));
    rt::Error err;
    // Exactly one of these three calls runs, chosen by op.
    if (c.op == 0) err = f.client->BootstrapInfo(rt::Context::Background()).error();
    if (c.op == 1) err = f.client->MachinesSnapshot(rt::Context::Background()).error();
    if (c.op == 2) err = f.client->MachinesMessages(rt::Context::Background(), {"m", {}, {}}).error();
    EXPECT_EQ(err.Text(), c.want) << c.name;
    ASSERT_EQ(rec.spans().size(), 1u) << c.name;
    EXPECT_EQ(rec.spans()[0].status_description, "DecodeResponse") << c.name;
    EXPECT_EQ(rec.spans()[0].errors, std::vector<std::string>{c.want}) << c.name;
  }
}

// A decoding failure keeps the media type and the whole raw body for the caller, and stays
// matchable as trailing data, since " 1" follows the object.
TEST(Operations, DecodeBodyErrorKeepsTheBody) {
  const std::string body = std::string(kBootstrapBody) + " 1";
  Fixture f(Answer(200, "application/json", body));
  auto err = f.client->BootstrapInfo(rt::Context::Background()).error();
  const auto* dbe = err.As<DecodeBodyError>();
  ASSERT_NE(dbe, nullptr);
  EXPECT_EQ(dbe->ContentType, "application/json");
  EXPECT_EQ(dbe->Body, body);
  EXPECT_TRUE(err.Is(ErrUnexpectedTrailingData()));
}

// The context is cancelled before the call, yet the client still passes the request on, and the
// error comes from the doer; the client prefixes "do request", keeps the chain so Is(ErrCanceled)
// holds, and marks the span at the SendRequest stage.
TEST(Operations, SendingFailuresKeepTheirCause) {
  auto [ctx, cancel] = rt::WithCancel(rt::Context::Background());
  cancel();
  testing::TelemetryRecorder rec;
  rec.Install();
  auto doer = std::make_shared<FakeDoer>([](const rt::Context& c, const rt::Request&) -> rt::Result<rt::Response> {
    return rt::Wrap("Get \"http://h/api/bootstrap\"", c.Err());
  });
  auto client = NewClient("http://h", Token("t"), {WithClient(doer)});
  ASSERT_TRUE(client.ok());
  auto res = client->BootstrapInfo(ctx);
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error().Text(), "do request: Get \"http://h/api/bootstrap\": context canceled");
  EXPECT_TRUE(res.error().Is(rt::ErrCanceled()));
  EXPECT_EQ(rec.spans().at(0).status_description, "SendRequest");
}

// The answer body is closed exactly once whether decoding succeeds, the media type is refused
// before reading a 100000-byte body, or decoding fails half-way; the shared counter is incremented
// by ScriptedBody on close.
TEST(Operations, AnswerBodiesAreDrainedAndClosed) {
  struct Case {
    const char* name;
    int status;
    std::string ct, body;
    bool ok;
  } cases[] = {
      {"success", 200, "application/json", kSnapshotBody, true},
      {"media type refused, body unread", 200, "text/html", "<html>" + std::string(100000, 'x'), false},
      {"decoding failed half-way", 200, "application/json", R"({"epoch":1,"machines":[)" + std::string(50000, ' '),
       false},
  };
  for (const auto& c : cases) {
    auto closed = std::make_shared<std::atomic<int>>(0);
    auto body = std::make_shared<testing::ScriptedBody*>(nullptr);
    auto doer = std::make_shared<FakeDoer>([&](const rt::Context&, const rt::Request&) -> rt::Result<rt::Response> {
      auto b = std::make_unique<testing::ScriptedBody>(std::vector<std::string>{c.body}, rt::Error(), closed);
      *body = b.get();
      return MakeResponse(c.status, c.ct, std::move(b));
    });
    auto client = NewClient("http://h", Token("t"), {WithClient(doer)});
    ASSERT_TRUE(client.ok());
    auto res = client->MachinesSnapshot(rt::Context::Background());
    EXPECT_EQ(res.ok(), c.ok) << c.name;
    EXPECT_EQ(closed->load(), 1) << c.name;
  }
}

// EndlessBody never ends, so this shows that reading stops at 64 MiB and reports a decoding error
// instead of reading forever.
TEST(Operations, AnswersBeyond64MiBFailAsDecodingErrors) {
  auto doer = std::make_shared<FakeDoer>([](const rt::Context&, const rt::Request&) -> rt::Result<rt::Response> {
    return MakeResponse(200, "application/json",
                        std::make_unique<testing::EndlessBody>(std::make_shared<testing::EndlessBody::Tally>()));
  });
  auto client = NewClient("http://h", Token("t"), {WithClient(doer)});
  ASSERT_TRUE(client.ok());
  auto res = client->MachinesSnapshot(rt::Context::Background());
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error().Text(), "decode response: decode application/json: answer body larger than 64 MiB");
}

// A successful call leaves one ended client span named after the operation, with the operation id,
// the method and the URL template with {id} left unfilled as attributes.
TEST(Operations, Telemetry) {
  testing::TelemetryRecorder rec;
  rec.Install();
  Fixture f(Answer(200, "application/json", "[]"));
  ASSERT_TRUE(f.client->MachinesMessages(rt::Context::Background(), {"m1", {}, {}}).ok());
  using KV = rt::telemetry::KeyValue;
  const std::vector<KV> attrs = {{"oas.operation", "machines_messages"},
                                 {"http.request.method", "GET"},
                                 {"url.template", "/api/admin/machines/{id}/messages"}};
  const auto spans = rec.spans();
  ASSERT_EQ(spans.size(), 1u);
  const auto& span = spans[0];
  EXPECT_EQ(span.name, "MachinesMessages");
  EXPECT_EQ(span.kind, rt::telemetry::SpanKind::Client);
  EXPECT_EQ(span.attributes, attrs);
  EXPECT_TRUE(span.ended);
  EXPECT_TRUE(span.errors.empty());

  const auto ms = rec.measurements();
  // Measurements come in order: request count, then duration; the error count instrument exists
  // but records nothing on success.
  ASSERT_EQ(ms.size(), 2u) << "one request count and one duration, no error count";
  EXPECT_EQ(ms[0].instrument, kRequestCountName);
  EXPECT_EQ(ms[0].value, 1);
  EXPECT_EQ(ms[0].attributes, attrs);
  EXPECT_EQ(ms[1].instrument, kDurationName);
  // Only non-negative, since the elapsed time varies from run to run.
  EXPECT_GE(ms[1].value, 0);
  EXPECT_EQ(ms[1].attributes, attrs);

  // All three instruments are listed in registration order: request count, error count, duration.
  const auto inst = rec.instruments();
  ASSERT_EQ(inst.size(), 3u);
  EXPECT_EQ(inst[0].name, kRequestCountName);
  EXPECT_EQ(inst[0].description, "Outgoing request count total");
  EXPECT_EQ(inst[0].unit, "{count}");
  EXPECT_EQ(inst[1].name, kErrorsCountName);
  EXPECT_EQ(inst[1].description, "Outgoing errors total");
  EXPECT_EQ(inst[2].name, kDurationName);
  EXPECT_EQ(inst[2].description, "Outgoing end to end duration");
  EXPECT_EQ(inst[2].unit, "ms");
  EXPECT_EQ(inst[2].version, "semver:0.2.0");
}

// NewClient accepts an empty server URL; the request URL is then the bare path, and the failure
// surfaces only from the doer, behind "do request".
TEST(Operations, EmptyServerURLFailsWhenSending) {
  auto doer = std::make_shared<FakeDoer>([](const rt::Context&, const rt::Request& req) -> rt::Result<rt::Response> {
    return rt::Error::New("unsupported protocol scheme in " + req.url);
  });
  auto client = NewClient("", Token("t"), {WithClient(doer)});
  ASSERT_TRUE(client.ok()) << client.error().Text();
  auto res = client->BootstrapInfo(rt::Context::Background());
  EXPECT_EQ(res.error().Text(), "do request: unsupported protocol scheme in /api/bootstrap");
}

// Options apply in order: the second WithClient replaces the first, and WithClient(nullptr) does
// not clear it, so "second" serves the call; a null security source is enough for BootstrapInfo.
TEST(NewClient, Options) {
  std::vector<std::string> used;
  auto doer = [&](std::string name) {
    return std::make_shared<FakeDoer>([&used, name](const rt::Context&, const rt::Request&) -> rt::Result<rt::Response> {
      used.push_back(name);
      return MakeResponse(200, "application/json", kBootstrapBody);
    });
  };
  auto c = NewClient("http://h", nullptr, {WithClient(doer("first")), WithClient(doer("second")), WithClient(nullptr)});
  ASSERT_TRUE(c.ok());
  ASSERT_TRUE(c->BootstrapInfo(rt::Context::Background()).ok());
  EXPECT_EQ(used, std::vector<std::string>{"second"});
}

// An unparsable base fails in NewClient itself; only the quoted prefix is checked, not the
// parser's own wording after it.
TEST(NewClient, UnparsableURL) {
  auto c = NewClient("http://[::1", nullptr);
  ASSERT_FALSE(c.ok());
  EXPECT_NE(c.error().Text().find("parse \"http://[::1\": "), std::string::npos) << c.error().Text();
}

}  // namespace
}  // namespace trelm::generated
