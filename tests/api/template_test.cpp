// The operation template with operation descriptions of its own: the steps
// that the three bridge operations do not pass (header parameter, request
// body, an operation without a default answer, a 101 answer).
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <variant>

#include "pkg/api/runtime/client.h"
#include "pkg/api/runtime/response.h"
#include "support/fake_http.h"
#include "support/telemetry_recorder.h"

namespace trelm::generated {
namespace {

struct Empty {};
using Res = std::variant<Empty>;

// A client whose operations are described by the test.
class TemplateClient : public baseClient {
 public:
  explicit TemplateClient(baseClient b) : baseClient(std::move(b)) {}
  rt::Result<Res> Call(const Operation& op, const CallParams& call, rt::Result<Res> (*decode)(rt::Response&)) const {
    return invoke<Res>(*this, rt::Context::Background(), op, call, decode);
  }
};

rt::Result<Res> NoBody(rt::Response&) { return Res(Empty{}); }
rt::Result<Res> OnlyUnexpected(rt::Response& resp) { return UnexpectedStatus(resp); }

constexpr Operation kPinned{"MachinesAsk", "machines_ask", "POST", "/api/admin/machines/{id}/ask",
                            /*HasQuery=*/false, /*HasHeader=*/true, /*Security=*/false};

struct Harness {
  std::shared_ptr<testing::FakeDoer> doer;
  std::optional<TemplateClient> client;
  explicit Harness(std::function<rt::Response()> answer) {
    doer = std::make_shared<testing::FakeDoer>(
        [answer](const rt::Context&, const rt::Request&) -> rt::Result<rt::Response> { return answer(); });
    auto b = newBaseClient("http://h", nullptr, {WithClient(doer)});
    EXPECT_TRUE(b.ok());
    client.emplace(std::move(b).value());
  }
};

TEST(Template, HeaderParameter) {
  struct {
    const char* name;
    Opt<std::string> pin;
    std::string want_err;  // "" when sent
  } cases[] = {
      {"unset: no header", {}, ""},
      {"set: sent unchanged", Opt<std::string>(" 12 34 "), ""},
      {"carriage return", Opt<std::string>("12\r34"), "encode header: invalid header field value for \"X-Machine-Pin\""},
      {"line feed", Opt<std::string>("12\n"), "encode header: invalid header field value for \"X-Machine-Pin\""},
      {"NUL", Opt<std::string>(std::string("1\0002", 3)),
       "encode header: invalid header field value for \"X-Machine-Pin\""},
  };
  for (const auto& c : cases) {
    testing::TelemetryRecorder rec;
    rec.Install();
    Harness h([] { return testing::MakeResponse(200, "", ""); });
    CallParams call;
    call.Path = {"m1"};
    AddHeader(call, "X-Machine-Pin", c.pin);
    auto res = h.client->Call(kPinned, call, NoBody);
    if (c.want_err.empty()) {
      ASSERT_TRUE(res.ok()) << c.name << ": " << res.error().Text();
      const auto sent = h.doer->requests().at(0);
      EXPECT_EQ(sent.header.Has("X-Machine-Pin"), c.pin.Set) << c.name;
      if (c.pin.Set) {
        EXPECT_EQ(sent.header.Get("X-Machine-Pin"), c.pin.Value) << c.name;
      }
      EXPECT_FALSE(sent.header.Has("Authorization")) << c.name;
    } else {
      EXPECT_EQ(res.error().Text(), c.want_err) << c.name;
      EXPECT_TRUE(h.doer->requests().empty()) << c.name;
      EXPECT_EQ(rec.spans().at(0).status_description, "EncodeHeaderParams") << c.name;
    }
  }
}

TEST(Template, RequestBody) {
  Harness h([] { return testing::MakeResponse(200, "", ""); });
  CallParams call;
  call.Path = {"m1"};
  call.Body = [](rt::Request& req) {
    SetJSONBody(req, R"({"prompt":"hi"})");
    return rt::Error();
  };
  ASSERT_TRUE(h.client->Call(kPinned, call, NoBody).ok());
  const auto sent = h.doer->requests().at(0);
  EXPECT_EQ(sent.method, "POST");
  EXPECT_TRUE(sent.has_body);
  EXPECT_EQ(sent.body, R"({"prompt":"hi"})");
  EXPECT_EQ(sent.header.Get("Content-Type"), "application/json");

  CallParams failing;
  failing.Path = {"m1"};
  failing.Body = [](rt::Request&) { return rt::Error::New("no encoder today"); };
  EXPECT_EQ(h.client->Call(kPinned, failing, NoBody).error().Text(), "encode request: no encoder today");
  EXPECT_EQ(h.doer->requests().size(), 1u) << "nothing is sent when the body fails";

  CallParams bodiless;
  bodiless.Path = {"m1"};
  ASSERT_TRUE(h.client->Call(kPinned, bodiless, NoBody).ok());
  EXPECT_FALSE(h.doer->requests().at(1).has_body);
  EXPECT_FALSE(h.doer->requests().at(1).header.Has("Content-Type")) << "a POST without body has no Content-Type";
}

TEST(Template, UndeclaredStatusWithoutDefaultKeepsTheAnswer) {
  Harness h([] { return testing::MakeResponse(503, "text/plain", "busy"); });
  CallParams call;
  call.Path = {"m1"};
  auto res = h.client->Call(kPinned, call, OnlyUnexpected);
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error().Text(), "decode response: unexpected status code: 503");
  const auto* use = res.error().As<UnexpectedStatusCodeError>();
  ASSERT_NE(use, nullptr);
  auto body = rt::ReadAll(*use->Payload->body);
  ASSERT_TRUE(body.ok());
  EXPECT_EQ(body->data, "busy") << "the body stays readable after the call closed the connection's";
}

TEST(Template, SwitchingProtocolsIsClosedWithoutDraining) {
  auto tally = std::make_shared<testing::EndlessBody::Tally>();
  Harness h([tally] { return testing::MakeResponse(101, "", std::make_unique<testing::EndlessBody>(tally)); });
  CallParams call;
  call.Path = {"m1"};
  ASSERT_TRUE(h.client->Call(kPinned, call, NoBody).ok());
  EXPECT_EQ(tally->closed.load(), 1);
  EXPECT_EQ(tally->read.load(), 0u);
}

rt::Result<Res> JSONAnswer(rt::Response& resp) {
  auto body = ReadAnswerBody(resp, kApplicationJSON);
  if (!body.ok()) return body.error();
  return Res(Empty{});
}

// A daemon that never ends an answer cannot hold the call: whatever the
// decoder left unread is drained only up to the limit, then closed.
TEST(Template, EndlessAnswerBodiesEndTheCall) {
  struct {
    const char* name;
    int status;
    const char* content_type;
    rt::Result<Res> (*decode)(rt::Response&);
    size_t decoder_reads;  // at most, before the drain
    std::string want_err;  // "" when the call succeeds
  } cases[] = {
      {"after a decoded answer", 200, "application/json", NoBody, 0, ""},
      {"after a wrong media type", 200, "text/html", JSONAnswer, 0, "decode response: unexpected Content-Type: text/html"},
      {"after the cap", 200, "application/json", JSONAnswer, kMaxAnswerBody + 1,
       "decode response: decode application/json: answer body larger than 64 MiB"},
      {"after an undeclared status", 503, "text/plain", OnlyUnexpected, kMaxAnswerBody + 16384,
       "decode response: unexpected status code: 503\nanswer body larger than 64 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto tally = std::make_shared<testing::EndlessBody::Tally>();
    Harness h([&] {
      return testing::MakeResponse(c.status, c.content_type, std::make_unique<testing::EndlessBody>(tally));
    });
    CallParams call;
    call.Path = {"m1"};
    auto res = h.client->Call(kPinned, call, c.decode);
    if (c.want_err.empty()) {
      EXPECT_TRUE(res.ok()) << res.error().Text();
    } else {
      ASSERT_FALSE(res.ok());
      EXPECT_EQ(res.error().Text(), c.want_err);
    }
    EXPECT_LE(tally->read.load(), c.decoder_reads + rt::kDrainLimit);
    EXPECT_EQ(tally->closed.load(), 1);
  }
}

}  // namespace
}  // namespace trelm::generated
