#include "internal/sdkcore/ask.h"

#include <gtest/gtest.h>

#include "internal/sdkcore/errors.h"
#include "support/fake_http.h"

namespace trelm::sdkcore {
namespace {

using testing::FakeDoer;
using testing::MakeResponse;
using testing::ScriptedBody;

// Records the frames it is given, one line each, and fails the call numbered
// `fail_at` (1-based) with `failure`.
class RecordingSink final : public AskSink {
 public:
  rt::Error Done(const frames::DoneFrame& f) override {
    return record("done " + std::string(f.Success ? "ok " : "failed ") + f.Text);
  }
  rt::Error Event(const frames::EventFrame& f) override {
    return record("event " + std::to_string(f.EventType) + " " + f.Payload);
  }
  rt::Error StreamError(const frames::ErrorFrameSSE& f) override { return record("error " + f.Code + " " + f.Message); }

  std::vector<std::string> got;
  int fail_at = 0;
  rt::Error failure = rt::Error::New("write failed");

 private:
  rt::Error record(std::string s) {
    got.push_back(std::move(s));
    return static_cast<int>(got.size()) == fail_at ? failure : rt::Error();
  }
};

// "code/message" of a bridge error, or its plain text when it is none.
std::string CodeAndMessage(const rt::Error& e) {
  if (!e) return "no error";
  const auto* b = dynamic_cast<const Error*>(e.node());
  if (!b) return "not a bridge error: " + e.Text();
  return b->Code + "/" + b->Message;
}

const std::string kDone = R"(data: {"type":"done","success":true,"text":"fin"})";

TEST(ConsumeSSE, Streams) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> want;
    std::string err = "no error";
  } cases[] = {
      {"event names, ids and blank lines around data lines",
       {"event: message\nid: 1\ndata: {\"type\":\"event\",\"event_type\":1,\"payload\":{\"a\":1}}\n\n",
        ": comment\nretry: 10\n" + kDone + "\n\n"},
       {"event 1 {\"a\":1}", "done ok fin"}},
      {"two data lines without a blank line are two frames",
       {"data: {\"type\":\"event\",\"event_type\":2}\ndata:{\"type\":\"error\",\"code\":\"pin_denied\",\"message\":\"m\"}\n" +
        kDone + "\n"},
       {"event 2 ", "error pin_denied m", "done ok fin"}},
      {"empty and blank data lines are skipped", {"data:\ndata:   \t\n" + kDone}, {"done ok fin"}},
      {"CRLF line ends", {"data: {\"type\":\"event\",\"payload\":null}\r\n" + kDone + "\r\n"}, {"event 0 null", "done ok fin"}},
      {"frame split across reads", {"da", "ta: {\"type\":\"ev", "ent\"}\n", kDone.substr(0, 9), kDone.substr(9)},
       {"event 0 ", "done ok fin"}},
      {"only lower-case data: at the line start counts",
       {"Data: {\"type\":\"x\"}\n data: {\"type\":\"x\"}\ndata {\"type\":\"x\"}\n" + kDone}, {"done ok fin"}},
      {"nothing after the first done frame is read",
       {kDone + "\n", "data: {\"type\":\"event\"}\n", "data: not json\n"}, {"done ok fin"}},
      {"done frame reporting failure still ends the stream",
       {R"(data: {"type":"done","success":false,"text":"","error":"boom"})"}, {"done failed "}},
      {"no done frame", {"data: {\"type\":\"event\"}\n\n"}, {"event 0 "}, "protocol/ask stream ended without a done frame"},
      {"empty body", {}, {}, "protocol/ask stream ended without a done frame"},
      {"not JSON", {"data: [event]\n"}, {}, "protocol/ask stream contains invalid JSON"},
      {"JSON of another kind", {"data: 5\n"}, {}, "protocol/ask stream contains invalid JSON"},
      {"type of another kind", {"data: {\"type\":true}\n"}, {}, "protocol/ask stream contains invalid JSON"},
      {"null frame", {"data: null\n"}, {}, "protocol/unsupported ask frame type \"\""},
      {"missing type", {"data: {}\n"}, {}, "protocol/unsupported ask frame type \"\""},
      {"type compared exactly", {"data: {\"type\":\"Event\"}\n"}, {}, "protocol/unsupported ask frame type \"Event\""},
      {"type quoted with escapes", {"data: {\"type\":\"a\\\"\\n\"}\n"}, {}, R"(protocol/unsupported ask frame type "a\"\n")"},
      {"bad event frame", {"data: {\"type\":\"event\",\"event_type\":1.5}\n"}, {}, "protocol/ask event frame is invalid"},
      {"bad error frame", {"data: {\"type\":\"error\",\"code\":3}\n"}, {}, "protocol/ask error frame is invalid"},
      {"bad done frame", {"data: {\"type\":\"done\",\"success\":\"yes\"}\n"}, {}, "protocol/ask done frame is invalid"},
      {"an event frame that names another type later is that type",
       {"data: {\"type\":\"event\",\"event_type\":1,\"type\":\"done\",\"success\":true,\"text\":\"x\"}\n"},
       {"done ok x"}},
      {"an event frame followed by more is invalid JSON", {"data: {\"type\":\"event\",\"event_type\":1} {}\n"}, {},
       "protocol/ask stream contains invalid JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedBody body(c.chunks);
    RecordingSink sink;
    EXPECT_EQ(CodeAndMessage(consumeSSE(body, sink)), c.err);
    EXPECT_EQ(sink.got, c.want);
  }
}

TEST(ConsumeSSE, StopsReadingAtTheFirstDoneFrame) {
  // A failure waits behind the done frame: reading on would meet it.
  ScriptedBody body({kDone + "\n"}, rt::Error::New("connection reset"));
  RecordingSink sink;
  EXPECT_FALSE(consumeSSE(body, sink));
}

TEST(ConsumeSSE, ReadFailureAfterDeliveredEvents) {
  ScriptedBody body({"data: {\"type\":\"event\",\"event_type\":4}\n"}, rt::Error::New("connection reset"));
  RecordingSink sink;
  rt::Error err = consumeSSE(body, sink);
  EXPECT_EQ(CodeAndMessage(err), "transport/ask stream read failed");
  EXPECT_EQ(err.Unwrap().Text(), "connection reset");
  EXPECT_EQ(sink.got, std::vector<std::string>{"event 4 "});
}

TEST(ConsumeSSE, SinkFailureComesBackUnchanged) {
  for (int at : {1, 2, 3}) {
    ScriptedBody body({"data: {\"type\":\"event\"}\ndata: {\"type\":\"error\"}\n" + kDone + "\n"});
    RecordingSink sink;
    sink.fail_at = at;
    EXPECT_EQ(consumeSSE(body, sink), sink.failure) << at;
    EXPECT_EQ(sink.got.size(), static_cast<size_t>(at));
  }
}

TEST(ConsumeSSE, LineLimitIsFourMiBWithItsLineEnd) {
  // A done frame padded with blanks to exactly `len` bytes before its line end.
  auto paddedDone = [](size_t len) {
    std::string line = kDone;
    line.append(len - line.size(), ' ');
    return line;
  };
  const size_t kMax = 4 * 1024 * 1024;
  for (auto [len, ok] : {std::pair{kMax - 1, true}, std::pair{kMax, false}}) {
    SCOPED_TRACE(len);
    ScriptedBody body({paddedDone(len) + "\n"});
    RecordingSink sink;
    rt::Error err = consumeSSE(body, sink);
    EXPECT_EQ(CodeAndMessage(err), ok ? "no error" : "transport/ask stream read failed");
  }
  // The last line may end without a line feed, under the same limit.
  ScriptedBody last({paddedDone(kMax - 1)});
  RecordingSink sink;
  EXPECT_FALSE(consumeSSE(last, sink));
}

struct AskFixture : ::testing::Test {
  // Answers every request with `answer`, built afresh per call.
  std::function<rt::Response()> answer = [] {
    return MakeResponse(200, "text/event-stream", "data: {\"type\":\"done\",\"success\":true,\"text\":\"t\"}\n");
  };
  FakeDoer doer{[this](const rt::Context&, const rt::Request&) -> rt::Result<rt::Response> { return answer(); }};
  RecordingSink sink;

  rt::Error ask(const AskRequest& req) {
    return sendAsk(rt::Context::Background(), doer, "http://127.0.0.1:1/base", req, &sink);
  }
};

TEST_F(AskFixture, SendsTheExactRequest) {
  AskRequest req;
  req.MachineID = " m/1 \xC3\xA9";
  req.Prompt = "hi \"there\"";
  req.Pin = " 1234 ";
  req.Session = "s";
  req.AttachmentIDs = {"a1", "a2"};
  req.Engine = "e";
  req.WorkingDir = "/w";
  req.ProjectRootID = "p";
  req.Model = "m";
  ASSERT_FALSE(ask(req));
  const auto requests = doer.requests();
  ASSERT_EQ(requests.size(), 1u);
  const rt::Request& sent = requests[0];
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.url, "http://127.0.0.1:1/base/api/admin/machines/%20m%2F1%20%C3%A9/ask");
  EXPECT_EQ(sent.body,
            R"({"prompt":"hi \"there\"","session":"s","attachment_ids":["a1","a2"],"engine":"e",)"
            R"("working_dir":"/w","project_root_id":"p","model":"m"})");
  EXPECT_TRUE(sent.has_body);
  EXPECT_EQ(sent.header.Get("Content-Type"), "application/json");
  EXPECT_EQ(sent.header.Get("Accept"), "text/event-stream");
  EXPECT_EQ(sent.header.Get("X-Machine-Pin"), " 1234 ");
  EXPECT_EQ(sent.header.fields().size(), 3u);
  EXPECT_EQ(sink.got, std::vector<std::string>{"done ok t"});
}

TEST_F(AskFixture, MinimalBodies) {
  AskRequest req;
  req.MachineID = "m";
  req.AttachmentIDs = {"a"};
  ASSERT_FALSE(ask(req));
  req.AttachmentIDs.clear();
  req.Prompt = "  ";  // blanks are a prompt
  ASSERT_FALSE(ask(req));
  ASSERT_EQ(doer.requests().size(), 2u);
  EXPECT_EQ(doer.requests()[0].body, R"({"prompt":"","attachment_ids":["a"]})");
  EXPECT_EQ(doer.requests()[1].body, R"({"prompt":"  "})");
  EXPECT_FALSE(doer.requests()[1].header.Has("X-Machine-Pin"));
}

TEST_F(AskFixture, RefusedBeforeSending) {
  struct Case {
    const char* name;
    std::string machine, prompt, pin;
    std::string err;
  } cases[] = {
      {"empty machine id", "", "p", "", "invalid_argument/machine_id is required"},
      {"blank machine id", " \t\xC2\xA0", "p", "", "invalid_argument/machine_id is required"},
      {"no prompt and no attachments", "m", "", "", "invalid_argument/prompt or attachment_ids is required"},
      {"machine id checked first", "", "", "", "invalid_argument/machine_id is required"},
      {"PIN with line feed", "m", "p", "1\nX-Other: 1", "internal/could not create ask request"},
      {"PIN with NUL", "m", "p", std::string("1\0", 2), "internal/could not create ask request"},
      {"PIN with another control byte", "m", "p", "12\x0b" "34", "internal/could not create ask request"},
      {"dot-dot machine id", "..", "p", "", "internal/could not create ask request"},
      {"dot machine id", ".", "p", "", "internal/could not create ask request"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AskRequest req;
    req.MachineID = c.machine;
    req.Prompt = c.prompt;
    req.Pin = c.pin;
    EXPECT_EQ(CodeAndMessage(ask(req)), c.err);
  }
  AskRequest req;
  req.MachineID = "m";
  req.Prompt = "p";
  EXPECT_EQ(CodeAndMessage(sendAsk(rt::Context::Background(), doer, "http://h", req, nullptr)),
            "invalid_argument/ask sink is required");
  EXPECT_TRUE(doer.requests().empty());
}

TEST_F(AskFixture, AnswersThatFail) {
  auto closed = std::make_shared<std::atomic<int>>(0);
  struct Case {
    const char* name;
    int status;
    std::string contentType;
    std::string err;
    int httpStatus;
  } cases[] = {
      {"201 is an HTTP error", 201, "text/event-stream", "internal/Created", 201},
      {"404", 404, "application/problem+json", "not_found/Not Found", 404},
      {"502", 502, "text/plain", "unavailable/Bad Gateway", 502},
      {"JSON instead of a stream", 200, "application/json", "protocol/ask response is not an SSE stream", 0},
      {"media type prefix is case-sensitive", 200, "Text/event-stream", "protocol/ask response is not an SSE stream", 0},
      {"no content type", 200, "", "protocol/ask response is not an SSE stream", 0},
  };
  AskRequest req;
  req.MachineID = "m";
  req.Prompt = "p";
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    answer = [&] {
      return MakeResponse(c.status, c.contentType,
                          std::make_unique<ScriptedBody>(std::vector<std::string>{"data: x\n"}, rt::Error(), closed));
    };
    rt::Error err = ask(req);
    EXPECT_EQ(CodeAndMessage(err), c.err);
    const auto* b = err.As<Error>();
    EXPECT_EQ(b ? b->HTTPStatus : -1, c.httpStatus);
    EXPECT_EQ(closed->load(), ++n);
  }
  EXPECT_TRUE(sink.got.empty());
}

TEST_F(AskFixture, StreamWithCharsetIsRead) {
  answer = [] { return MakeResponse(200, "text/event-stream; charset=utf-8", kDone + "\n"); };
  AskRequest req;
  req.MachineID = "m";
  req.Prompt = "p";
  EXPECT_FALSE(ask(req));
  EXPECT_EQ(sink.got, std::vector<std::string>{"done ok fin"});
}

TEST_F(AskFixture, SendFailureIsTransport) {
  FakeDoer failing([](const rt::Context&, const rt::Request&) -> rt::Result<rt::Response> {
    return rt::Error::Wrap("dial", rt::ErrCanceled());
  });
  AskRequest req;
  req.MachineID = "m";
  req.Prompt = "p";
  rt::Error err = sendAsk(rt::Context::Background(), failing, "http://h", req, &sink);
  EXPECT_EQ(CodeAndMessage(err), "transport/ask request failed");
  EXPECT_TRUE(err.Is(rt::ErrCanceled()));
}

}  // namespace
}  // namespace trelm::sdkcore
