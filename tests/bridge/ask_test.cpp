// The ask end to end: the request the daemon receives, the stream of frames
// forwarded as envelopes while it runs, and every way it can fail.
#include <gtest/gtest.h>

#include <csignal>

#include "support/bridge.h"

namespace trelm::testing {
namespace {

const std::string kDone = R"(data: {"type":"done","success":true,"text":"fin","input_tokens":3})" "\n\n";

TEST(BridgeAsk, SendsTheExactRequest) {
  StubDaemon stub;
  stub.On("POST", "/api/admin/machines/m%201%2F%C3%A9/ask", SSEReply(kDone));
  Bridge b(StubEnv(stub));
  corev2::Envelope env = AskRequest(7, "m 1/\xC3\xA9", "hi \"you\"");
  auto* opts = env.mutable_ask_machine_req()->mutable_options();
  opts->set_pin("0042");
  opts->set_session("s1");
  opts->add_attachment_ids("a1");
  opts->add_attachment_ids("a2");
  opts->set_engine("");  // set but empty: not sent
  opts->set_working_dir("/w");
  opts->set_model("m");
  ASSERT_TRUE(b.Send(env));
  auto done = b.Next();
  ASSERT_TRUE(done);
  EXPECT_EQ(done->id(), 7u);
  EXPECT_EQ(done->kind(), corev2::Envelope::KIND_DONE);
  EXPECT_EQ(b.Finish(), 0);

  auto reqs = stub.requests();
  ASSERT_EQ(reqs.size(), 1u);
  const RecordedRequest& r = reqs[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/api/admin/machines/m%201%2F%C3%A9/ask");
  EXPECT_EQ(r.body, R"({"prompt":"hi \"you\"","session":"s1","attachment_ids":["a1","a2"],"working_dir":"/w","model":"m"})");
  EXPECT_EQ(r.Header("Content-Type"), "application/json");
  EXPECT_EQ(r.Header("Accept"), "text/event-stream");
  EXPECT_EQ(r.Header("X-Machine-Pin"), "0042");
  EXPECT_EQ(r.Header("Authorization"), "Bearer tok");
}

TEST(BridgeAsk, NoPinHeaderWithoutPinAndNoBearerWithoutToken) {
  StubDaemon stub;
  stub.On("POST", "/api/auth/loopback", JSONReply(200, R"({"access_token":"minted"})"));
  stub.On("POST", "/api/admin/machines/m/ask", SSEReply(kDone));
  Bridge b(StubEnv(stub, ""));
  corev2::Envelope env = AskRequest(1, "m", "");
  env.mutable_ask_machine_req()->mutable_options()->set_pin("");
  env.mutable_ask_machine_req()->mutable_options()->add_attachment_ids("att");
  ASSERT_TRUE(b.Send(env));
  ASSERT_TRUE(b.Next());
  EXPECT_EQ(b.Finish(), 0);
  auto reqs = stub.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[1].body, R"({"prompt":"","attachment_ids":["att"]})");
  EXPECT_FALSE(reqs[1].HasHeader("X-Machine-Pin"));
}

TEST(BridgeAsk, FramesAreForwardedAsTheyArrive) {
  StubDaemon stub;
  auto stream = stub.NewStream();
  stub.On("POST", "/api/admin/machines/m/ask",
          Reply{200, {{"Content-Type", "text/event-stream; charset=utf-8"}}, "", stream, nullptr});
  stub.On("POST", "/api/admin/machines/other/ask", SSEReply(kDone));
  Bridge b(StubEnv(stub));
  ASSERT_TRUE(b.Send(AskRequest(5, "m", "go")));
  ASSERT_TRUE(stub.WaitRequests(1, kWait));

  // Each frame comes out before the next one is written.
  stream->Push("event: message\nid: 1\ndata: {\"type\":\"event\",\"event_type\":1,\"payload\":{\"t\": \"a\"},\"machine_id\":\"m\"}\n\n");
  auto ev = b.Next();
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->id(), 5u);
  EXPECT_EQ(ev->kind(), corev2::Envelope::KIND_EVENT);
  EXPECT_EQ(ev->ask_event().event_type(), corev2::AGENT_EVENT_TYPE_TOKEN);
  EXPECT_EQ(ev->ask_event().payload_json(), R"({"t": "a"})");
  EXPECT_EQ(ev->ask_event().machine_id(), "m");

  stream->Push("data: {\"type\":\"error\",\"code\":\"machine_offline\",\"message\":\"gone\"}\n");
  auto se = b.Next();
  ASSERT_TRUE(se);
  EXPECT_EQ(se->kind(), corev2::Envelope::KIND_EVENT);
  EXPECT_EQ(se->ask_stream_error().code(), corev2::ASK_STREAM_ERROR_CODE_MACHINE_OFFLINE);
  EXPECT_EQ(se->ask_stream_error().message(), "gone");

  // The first done frame ends the request; what follows it is never read.
  stream->Push(kDone + "data: {\"type\":\"event\",\"event_type\":2}\n" + kDone);
  auto done = b.Next();
  ASSERT_TRUE(done);
  EXPECT_EQ(done->kind(), corev2::Envelope::KIND_DONE);
  EXPECT_TRUE(done->ask_done().success());
  EXPECT_EQ(done->ask_done().text(), "fin");
  EXPECT_EQ(done->ask_done().input_tokens(), 3);

  ASSERT_TRUE(b.Send(AskRequest(6, "other", "next")));
  auto next = b.Next();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->id(), 6u);
  stream->Close();
  EXPECT_EQ(b.Finish(), 0);
}

TEST(BridgeAsk, Failures) {
  struct Case {
    const char* name;
    Reply reply;
    std::string want;
    int events_before = 0;
  } cases[] = {
      {"201", Reply{201, {{"Content-Type", "text/event-stream"}}, kDone, nullptr, nullptr}, "ERROR_CODE_INTERNAL Created 201"},
      {"redirect is the answer, not followed", Reply{302, {{"Location", "http://127.0.0.1:1/steal"}}, "", nullptr, nullptr},
       "ERROR_CODE_INTERNAL Found 302"},
      {"502 plain text", Reply{502, {{"Content-Type", "text/plain"}}, "bad gateway", nullptr, nullptr},
       "ERROR_CODE_UNAVAILABLE Bad Gateway 502 retryable"},
      {"404 problem", Reply{404, {{"Content-Type", "application/problem+json"}}, R"({"title":"x"})", nullptr, nullptr},
       "ERROR_CODE_NOT_FOUND Not Found 404"},
      {"not a stream", JSONReply(200, "{}"), "ERROR_CODE_PROTOCOL ask response is not an SSE stream -"},
      {"not JSON", SSEReply("data: [event]\n"), "ERROR_CODE_PROTOCOL ask stream contains invalid JSON -"},
      {"null frame", SSEReply("data: null\n"), "ERROR_CODE_PROTOCOL unsupported ask frame type \"\" -"},
      {"type in other case", SSEReply("data: {\"type\":\"Event\"}\n"),
       "ERROR_CODE_PROTOCOL unsupported ask frame type \"Event\" -"},
      {"bad event frame", SSEReply("data: {\"type\":\"event\",\"event_type\":\"x\"}\n"),
       "ERROR_CODE_PROTOCOL ask event frame is invalid -"},
      {"bad error frame", SSEReply("data: {\"type\":\"error\",\"message\":1}\n"),
       "ERROR_CODE_PROTOCOL ask error frame is invalid -"},
      {"bad done frame", SSEReply("data: {\"type\":\"done\",\"text\":false}\n"),
       "ERROR_CODE_PROTOCOL ask done frame is invalid -"},
      {"no done frame after events", SSEReply("data: {\"type\":\"event\"}\ndata: {\"type\":\"event\"}\n"),
       "ERROR_CODE_PROTOCOL ask stream ended without a done frame -", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StubDaemon stub;
    stub.On("POST", "/api/admin/machines/m/ask", c.reply);
    Bridge b(StubEnv(stub));
    ASSERT_TRUE(b.Send(AskRequest(9, "m", "p")));
    for (int i = 0; i < c.events_before; ++i) {
      auto ev = b.Next();
      ASSERT_TRUE(ev);
      EXPECT_EQ(ev->kind(), corev2::Envelope::KIND_EVENT);
    }
    auto err = b.Next();
    ASSERT_TRUE(err);
    EXPECT_EQ(err->id(), 9u);
    EXPECT_EQ(ErrorLine(*err), c.want);
    EXPECT_EQ(b.Finish(), 0);
  }
}

TEST(BridgeAsk, RefusedBeforeAnythingIsSent) {
  StubDaemon stub;
  Bridge b(StubEnv(stub));
  corev2::Envelope pin = AskRequest(3, "m", "p");
  pin.mutable_ask_machine_req()->mutable_options()->set_pin("1\r\nX-Evil: 1");
  ASSERT_TRUE(b.Send(AskRequest(1, " ", "p")));
  ASSERT_TRUE(b.Send(AskRequest(2, "m", "")));
  ASSERT_TRUE(b.Send(pin));
  auto got = ErrorLinesById(b, 3);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[1], "ERROR_CODE_INVALID_ARGUMENT machine_id is required -");
  EXPECT_EQ(got[2], "ERROR_CODE_INVALID_ARGUMENT prompt or attachment_ids is required -");
  EXPECT_EQ(got[3], "ERROR_CODE_INTERNAL could not create ask request -");
  EXPECT_EQ(b.Finish(), 0);
  EXPECT_TRUE(stub.requests().empty());
}

TEST(BridgeAsk, SignalStopsARunningAskAndTheBridgeKeepsServing) {
  StubDaemon stub;
  auto stream = stub.NewStream();
  stub.On("POST", "/api/admin/machines/m/ask", Reply{200, {{"Content-Type", "text/event-stream"}}, "", stream, nullptr});
  Bridge b(StubEnv(stub));
  ASSERT_TRUE(b.Send(AskRequest(1, "m", "p")));
  ASSERT_TRUE(stub.WaitRequests(1, kWait));
  stream->Push("data: {\"type\":\"event\"}\n");
  ASSERT_TRUE(b.Next());
  b.proc().Signal(SIGINT);
  auto err = b.Next();
  ASSERT_TRUE(err);
  EXPECT_EQ(ErrorLine(*err), "ERROR_CODE_TRANSPORT ask stream read failed -");
  stream->Close();
  EXPECT_EQ(b.Finish(), 0);
  EXPECT_EQ(b.proc().Stderr(), "");
}

TEST(BridgeSignals, InterruptWhileIdleDoesNotEndTheBridge) {
  StubDaemon stub;
  stub.On("POST", "/api/admin/machines/m/ask", SSEReply(kDone));
  Bridge b(StubEnv(stub));
  ASSERT_TRUE(b.Send(AskRequest(1, "m", "p")));
  ASSERT_TRUE(b.Next());
  b.proc().Signal(SIGINT);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(b.Finish(), 0);
  EXPECT_EQ(b.proc().Stderr(), "");
}

}  // namespace
}  // namespace trelm::testing
